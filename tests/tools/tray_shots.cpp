// Takes the README screenshots of the keeper's side of the window in one language: the
// pin's health above the run's account, and the tray icon's menu with the desktop's panel
// (the screenshot script runs it on Xvfb with trayer as the tray, a panel 28 pixels high
// along the top edge); also, into MORE_DIR,
// the tray icon's tooltip, which the READMEs do not show.
//
// Nothing is probed and nothing is written but scratch files: the hosts file is a scratch
// file, the keeper's record is written into a scratch folder as the scheduled keeper
// writes it, and the schedule is a scratch systemd root answered by a stand-in systemctl.
// The addresses are documentation addresses.
//
// Usage: tray_shots LANGUAGE OUTPUT_DIR SUFFIX [MORE_DIR]
//   writes OUTPUT_DIR/pin-health SUFFIX.png and tray-menu SUFFIX.png (SUFFIX is "" or "-zh"),
//   and with MORE_DIR, there, tray-tooltip SUFFIX.png.

#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "TestEnv.h"
#include "TrayIcon.h"
#include "hosts/ElevatedHostsWrite.h"
#include "hosts/HostsHistory.h"
#include "keeper/KeeperFolder.h"
#include "keeper/KeeperLog.h"
#include "keeper/KeeperRun.h"
#include "keeper/RepinSchedule.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>

#include <cstdio>
#include <functional>

namespace {

const QString kHost = QStringLiteral("translate.googleapis.com");
// The panel the screenshot script starts along the screen's top edge.
const int kPanelHeight = 28;

bool waitUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable || f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool saved(const QPixmap& pixmap, const QString& path)
{
    const bool ok = !pixmap.isNull() && pixmap.save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "Wrote" : "Could not write", qPrintable(path));
    return ok;
}

// The part of the screen around `area`, as the desktop shows it.
QPixmap screenAround(const QRect& area, int margin)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect part = area.adjusted(-margin, -margin, margin, margin).intersected(screen->geometry());
    return screen->grabWindow(0, part.x(), part.y(), part.width(), part.height());
}

// A systemd root where the keeper's timer is installed and turned on every six hours, and
// a systemctl that answers for it as a running system would.
bool fakeSchedule(const QString& dir)
{
    const QString root = dir + QStringLiteral("/root");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString next = now.addSecs(2 * 3600).toString(QStringLiteral("ddd yyyy-MM-dd HH:00:00 'UTC'"));
    const QString last = now.addSecs(-4 * 3600).toString(QStringLiteral("ddd yyyy-MM-dd HH:00:00 'UTC'"));
    const QString systemctl =
        QStringLiteral("#!/bin/sh\n"
                       "case \"$1\" in\n"
                       "is-enabled) echo enabled ;;\n"
                       "show) echo 'NextElapseUSecRealtime=%1'; echo 'LastTriggerUSec=%2' ;;\n"
                       "esac\n")
            .arg(next, last);
    if (!writeFile(root + QStringLiteral("/usr/lib/systemd/system/pinglark-repin.timer"),
                   "[Timer]\nOnCalendar=daily\n[Install]\nWantedBy=timers.target\n") ||
        !writeFile(root + QStringLiteral("/usr/lib/systemd/system/pinglark-repin.service"),
                   "[Service]\nType=oneshot\nExecStart=/bin/true\n") ||
        !writeFile(root + QStringLiteral("/etc/systemd/system/pinglark-repin.timer.d/pinglark-schedule.conf"),
                   "[Timer]\nOnCalendar=\nOnCalendar=*-*-* 00/6:00:00\n") ||
        !writeFile(root +
                       QStringLiteral("/etc/systemd/system/pinglark-repin.service.d/pinglark-schedule.conf"),
                   (QStringLiteral(
                        "[Service]\nExecStart=\nExecStart=/usr/bin/pinglark-cli repin --scheduled --hosts ") +
                    kHost + u'\n')
                       .toUtf8()) ||
        !writeFile(dir + QStringLiteral("/systemctl"), systemctl.toUtf8(), true))
        return false;
    RepinSchedule::setSystemctlForTesting(dir + QStringLiteral("/systemctl"), root);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: tray_shots LANGUAGE OUTPUT_DIR SUFFIX [MORE_DIR]\n");
        return 2;
    }
    const QString language = args[1];
    const QString out = args[2] + u'/';
    const QString suffix = args[3];
    const QString more = args.size() == 5 ? args[4] + u'/' : QString();

    isolateSettings();
    Q_INIT_RESOURCE(res);
    if (!MainWindow::setupClass())
        return 1;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString hosts = dir.filePath(QStringLiteral("hosts"));
    if (!writeFile(hosts, (QStringLiteral("127.0.0.1 localhost\n198.51.100.20 ") + kHost + u'\n').toUtf8()))
        return 1;
    MainWindow::setHostsPath(hosts);
    KeeperFolder::setOwnForTesting(dir.filePath(QStringLiteral("own")));
    KeeperFolder::setScheduledForTesting(dir.filePath(QStringLiteral("scheduled")));
    const QString none = dir.filePath(QStringLiteral("none"));
    ElevatedHostsWrite::setElevationProgramForTesting(none);
    ElevatedHostsWrite::setCliPathForTesting(none);
    if (!fakeSchedule(dir.path()))
        return 1;

    // The scheduled keeper's last run: the pinned address stopped answering and the best
    // standby took its place.
    KeeperRun run;
    run.time = QDateTime::currentDateTimeUtc().addSecs(-4 * 3600);
    run.hostsFile = HostsHistory::hostsKey(hosts);
    run.hosts = {kHost};
    run.outcome = KeeperRun::Outcome::Switched;
    run.reason = KeeperRun::Reason::PinFailed;
    run.before = KeeperProbe{QStringLiteral("192.0.2.10"), std::nullopt, QStringLiteral("Timeout")};
    run.address = QStringLiteral("198.51.100.20");
    run.mean = 0.048;
    if (const QString error = KeeperLog::append(KeeperFolder::scheduled(), run); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // A plain desktop below the panel, so that the shots show no bare root window.
    QWidget desktop(nullptr, Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    desktop.setGeometry(screen.x(), screen.y() + kPanelHeight, screen.width(),
                        screen.height() - kPanelHeight);
    desktop.setStyleSheet(QStringLiteral("background-color: #3b6e8f;"));
    desktop.show();

    MainWindow w;
    w.settings()->setValue(Settings::kLanguage, language);
    w._update_ui();
    // Said in the language the window had before the switch.
    w.statusBar()->clearMessage();
    w.resize(800, 560);
    w.move(0, kPanelHeight);
    w.show();
    if (!waitUntil([&] { return w.scheduleState().status == RepinScheduleState::Status::On; }, 20000)) {
        std::fprintf(stderr, "The schedule's stand-in did not answer\n");
        return 1;
    }
    // The panel takes its icon once it has drawn.
    if (!waitUntil(
            [&] {
                return w.trayIcon() && w.trayIcon()->isVisible() &&
                       w.trayIcon()->systemTrayIcon()->geometry().isValid();
            },
            20000)) {
        std::fprintf(stderr, "No tray: start a tray (trayer) on this display first\n");
        return 1;
    }
    w._refresh_keeper_health();
    settle(800);
    if (!saved(w.grab(), out + QStringLiteral("pin-health") + suffix + QStringLiteral(".png")))
        return 1;

    const QRect icon = w.trayIcon()->systemTrayIcon()->geometry();
    QMenu* menu = w.trayIcon()->menu();
    menu->popup(icon.bottomLeft() + QPoint(0, 2));
    settle(800);
    // The panel's corner and the menu below it.
    const QRect panel(icon.x() - 160, 0, icon.width() + 160, icon.bottom() + 1);
    if (!saved(screenAround(panel.united(menu->geometry()), 12),
               out + QStringLiteral("tray-menu") + suffix + QStringLiteral(".png")))
        return 1;
    menu->hide();
    settle(300);

    if (!more.isEmpty()) {
        QToolTip::showText(icon.bottomLeft() + QPoint(0, 4), w.trayIcon()->toolTip());
        settle(800);
        QWidget* tip = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = top;
        }
        if (!tip)
            return 1;
        if (!saved(screenAround(panel.united(tip->geometry()), 12),
                   more + QStringLiteral("tray-tooltip") + suffix + QStringLiteral(".png")))
            return 1;
    }
    return 0;
}
