// Takes the README screenshots of the window's guidance in one language: the end of a
// speed test in which no address passed, the question when the chosen address does not
// serve one of the names to pin, the box shown when the administrator's authorisation is
// not granted, and the hosts history dialog. The screenshot script runs
// it on Xvfb with a scratch HOME, in a mount namespace where a scratch file is bound over
// /etc/hosts, so that the window names the system's file as it would on a desktop.
//
// It probes nothing but a loopback TLS server of its own, whose certificate names another
// host. It never writes the hosts file: the write is refused before the file is opened
// (the test seam for a denied open), the administrator helper is a stand-in that reports
// no authentication agent, and the history's versions are kept directly in a scratch
// history folder. It refuses to run unless /etc/hosts is the scratch file.
//
// Usage: guidance_shots LANGUAGE OUTPUT_DIR SUFFIX SCRATCH_HOSTS [MORE_DIR]
//   writes OUTPUT_DIR/all-failed SUFFIX.png, pin-check SUFFIX.png, elevation-refused
//   SUFFIX.png and hosts-history SUFFIX.png (SUFFIX is "" or "-zh"); with MORE_DIR also, there, the
//   account of a stopped run (stopped-run), the checker with a certificate that names
//   another host (checker-certificate) and the question before a restore
//   (restore-question), which the READMEs do not show.

#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "ElidedLabel.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "dlgDebug.h"
#include "dlgHostsHistory.h"
#include "dlgHostsHistoryForm.h"
#include "hosts/ElevatedHostsWrite.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "probe/ProbeEngine.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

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

// Saves the widget as painted, once it has been laid out and painted.
bool save(QWidget* w, const QString& path)
{
    waitUntil([] { return false; }, 400);
    const bool ok = w->grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "Wrote" : "Could not write", qPrintable(path));
    return ok;
}

// Acts on the next modal window of type T once it shows.
template <typename T> void onModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, action = std::move(action)] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

void clickNonStandard(QMessageBox* box)
{
    for (QAbstractButton* b : box->buttons()) {
        if (box->standardButton(b) == QMessageBox::NoButton) {
            b->click();
            return;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5 && args.size() != 6) {
        std::fprintf(stderr, "usage: guidance_shots LANGUAGE OUTPUT_DIR SUFFIX SCRATCH_HOSTS [MORE_DIR]\n");
        return 2;
    }
    const QString language = args[1];
    const QString out = args[2] + u'/';
    const QString suffix = args[3];
    const QString scratch = args[4];
    const QString more = args.size() == 6 ? args[5] + u'/' : QString();

    const QString hosts = hostsPath();
    struct stat system = {};
    struct stat own = {};
    if (::stat(QFile::encodeName(hosts).constData(), &system) != 0 ||
        ::stat(QFile::encodeName(scratch).constData(), &own) != 0 || system.st_dev != own.st_dev ||
        system.st_ino != own.st_ino) {
        std::fprintf(stderr,
                     "%s is not the scratch file %s: run this in a mount namespace with it bound there\n",
                     qPrintable(hosts), qPrintable(scratch));
        return 2;
    }
    const QByteArray text("127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n");
    {
        QFile f(scratch);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            return 1;
    }

    isolateSettings();
    Q_INIT_RESOURCE(res);
    if (!MainWindow::setupClass())
        return 1;
    TlsTestServer server;
    if (!server.isValid())
        return 1;
    setExtraTrustedCaFileForTesting(server.caFile());

    QTemporaryDir dir;
    const QString standIn = dir.filePath(QStringLiteral("pkexec"));
    {
        QFile f(standIn);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write("#!/bin/sh\necho 'Error executing command as another user: No authentication agent "
                    "found.' >&2\nexit 127\n") < 0)
            return 1;
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ElevatedHostsWrite::setElevationProgramForTesting(standIn);
    ElevatedHostsWrite::setCliPathForTesting(standIn);

    MainWindow w;
    QSettings* s = w.settings();
    s->setValue(Settings::kLanguage, language);
    s->setValue(Settings::kHost, TlsTestServer::host());
    s->setValue(Settings::kRepeat, 1);
    s->setValue(Settings::kNumWorkers, 8);
    s->setValue(Settings::kTimeout, 1.0);
    w._update_ui();
    w.resize(900, 460);
    w.show();

    // Every address fails: the certificate names another host.
    s->setValue(Settings::kTemplate, server.urlTemplate(TlsTestServer::Endpoint::WrongHost));
    w.ui->ipList->clear();
    for (int i = 2; i <= 7; ++i)
        w.ui->ipList->addItem(QStringLiteral("127.0.0.%1").arg(i));
    w.ui->btnWait_Test->click();
    if (!waitUntil([&] { return !w.isBusy(); }, 30000) ||
        !save(&w, out + QStringLiteral("all-failed") + suffix + QStringLiteral(".png")))
        return 1;

    if (!more.isEmpty()) {
        // The IP checker on the first of those addresses: who answered, with what.
        dlgDebug checker(&w, QStringLiteral("127.0.0.2"), TlsTestServer::host(),
                         server.urlTemplate(TlsTestServer::Endpoint::WrongHost));
        checker.show();
        checker.findChild<QPushButton*>(QStringLiteral("btnDebug"))->click();
        if (!waitUntil([&] { return !checker.isRunning(); }, 30000) ||
            !save(&checker, more + QStringLiteral("checker-certificate") + suffix + QStringLiteral(".png")))
            return 1;
        checker.close();

        // Stopped while the addresses wait for their answers, after one failed.
        s->setValue(Settings::kTemplate, server.urlTemplate(TlsTestServer::Endpoint::Good));
        s->setValue(Settings::kTimeout, 10.0);
        w.ui->ipList->clear();
        for (int i = 2; i <= 9; ++i) {
            const QString ip = QStringLiteral("127.0.1.%1").arg(i);
            w.ui->ipList->addItem(ip);
            if (i > 2)
                server.setAddressDelayMs(ip, 15000);
        }
        server.setDroppedAddresses({QStringLiteral("127.0.1.2")});
        w.ui->btnWait_Test->click();
        if (!waitUntil(
                [&] { return w.logLabel && w.logLabel->fullText().contains(QStringLiteral("127.0.1.2")); },
                10000) ||
            !waitUntil([&] { return server.activeRequests() >= 2; }, 10000))
            return 1;
        w.ui->btnWait_Test->click();
        if (!waitUntil([&] { return !w.isBusy(); }, 5000) ||
            !save(&w, more + QStringLiteral("stopped-run") + suffix + QStringLiteral(".png")))
            return 1;
        server.setDroppedAddresses({});
        s->setValue(Settings::kTimeout, 1.0);
    }

    // Update hosts checks each name on the chosen address, whose certificate does not name
    // the second one; the question is answered with Cancel, so nothing is written.
    s->setValue(Settings::kTemplate, server.urlTemplate(TlsTestServer::Endpoint::Good));
    w.ui->resultTable->setRowCount(0);
    w._add_result(QStringLiteral("127.0.0.2"), 0.042);
    bool asked = false;
    onModal<QMessageBox>([&asked, out, suffix](QMessageBox* box) {
        asked = save(box, out + QStringLiteral("pin-check") + suffix + QStringLiteral(".png"));
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QMessageBox::RejectRole)
                b->click();
        }
    });
    w.ui->btnResult_WriteHosts->click();
    if (!waitUntil([&] { return asked && !w.isCheckingNames(); }, 30000))
        return 1;

    // The window may not write the hosts file, and the administrator's authorisation is
    // not granted. The result row is a documentation address, put in without a probe (the
    // check of the names is off for it).
    {
        const std::unique_ptr<QSettings> preferences(Preferences::open());
        preferences->setValue(Preferences::kCheckHostNames, false);
    }
    w.ui->resultTable->setRowCount(0);
    w._add_result(QStringLiteral("192.0.2.10"), 0.042);
    setHostsFaultsForTesting({HostsFault{HostsStep::Open, EACCES, 0}});
    bool saved = false;
    onModal<QMessageBox>([&saved, out, suffix](QMessageBox* refusal) {
        onModal<QMessageBox>([&saved, out, suffix](QMessageBox* box) {
            saved = save(box, out + QStringLiteral("elevation-refused") + suffix + QStringLiteral(".png"));
            box->done(QMessageBox::Ok);
        });
        clickNonStandard(refusal);
    });
    w.ui->btnResult_WriteHosts->click();
    setHostsFaultsForTesting({});
    if (!saved)
        return 1;

    // Versions of three pins a moment apart, kept as the writer keeps them, the file
    // holding what the last one wrote.
    const QStringList names = Settings::saveHosts(*s);
    QString current = QString::fromUtf8(text);
    const QList<QPair<QString, QStringList>> pins{{QStringLiteral("192.0.2.10"), names},
                                                  {QStringLiteral("198.51.100.20"), names},
                                                  {QStringLiteral("203.0.113.30"), names.mid(0, 1)}};
    for (const auto& [ip, pinned] : pins) {
        QString next = current;
        for (const QString& name : pinned)
            next = pin_hosts_text(next, ip, name).text;
        const QStringList change = QStringList{QStringLiteral("pin"), ip} + pinned;
        if (!HostsHistory::record(hosts, change.join(u' '), current.toUtf8(), next.toUtf8()).ok())
            return 1;
        current = next;
        waitUntil([] { return false; }, 1100);
    }
    {
        QFile f(scratch);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(current.toUtf8()) < 0)
            return 1;
    }
    saved = false;
    asked = more.isEmpty();
    onModal<dlgHostsHistory>([&saved, &asked, out, more, suffix](dlgHostsHistory* d) {
        d->ui->versionTable->selectRow(1);
        saved = save(d, out + QStringLiteral("hosts-history") + suffix + QStringLiteral(".png"));
        if (!more.isEmpty()) {
            onModal<QMessageBox>([&asked, more, suffix](QMessageBox* box) {
                asked =
                    save(box, more + QStringLiteral("restore-question") + suffix + QStringLiteral(".png"));
                box->done(QMessageBox::No);
            });
            d->ui->btnRestore->click();
        }
        d->reject();
    });
    w.ui->actHostsHistory->trigger();
    return saved && asked ? 0 : 1;
}
