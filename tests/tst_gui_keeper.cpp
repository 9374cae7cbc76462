// The keeper in the window: what the health display and the tray say of a run, the
// notifications of new runs (each once), the standby list a finished test leaves, "re-pin
// now" against loopback servers, and the schedule switch of the settings, which asks the
// administrator through a stand-in for pkexec. Records, standby lists and the hosts file are
// the test's own; the schedule is read from a scratch systemd root.
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "GuiTestEnv.h"
#include "KeeperHealth.h"
#include "ModalHelper.h"
#include "PinHealthPanel.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "TrayIcon.h"
#include "dlgSettings.h"
#include "dlgSettingsForm.h"
#include "hosts/ElevatedHostsWrite.h"
#include "hosts/HostsFile.h"
#include "keeper/KeeperFolder.h"
#include "keeper/KeeperLog.h"
#include "keeper/RepinSchedule.h"
#include "keeper/StandbyList.h"
#include "probe/ProbeEngine.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "workers/ScheduleQueryThread.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kHost = u"translate.googleapis.com"_s;

KeeperRun makeRun(KeeperRun::Outcome outcome, const QString& address, std::optional<double> mean,
                  const QDateTime& time)
{
    KeeperRun run;
    run.time = time;
    run.hostsFile = HostsHistory::hostsKey(hostsPath());
    run.hosts = {kHost};
    run.outcome = outcome;
    run.address = address;
    run.mean = mean;
    return run;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestGuiKeeper : public QObject
{
    Q_OBJECT

private:
    TlsTestServer server;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString temp(const QString& name) const { return m_dir->filePath(name); }
    static std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }
    static std::unique_ptr<QSettings> prefs() { return std::unique_ptr<QSettings>(Preferences::open()); }
    static QAction* trayAction(MainWindow& w, const char* name)
    {
        return w.trayIcon()->menu()->findChild<QAction*>(QLatin1String(name));
    }
    // A stand-in for pkexec: records its arguments and answers with `status`, after running
    // `then` (a shell command) when it is given.
    QString makeElevationStandIn(int status, const QString& then = {})
    {
        const QString path = temp(u"pkexec-stand-in"_s);
        const QString script =
            u"#!/bin/sh\nprintf '%s\\0' \"$@\" > '%1'\n%2\nexit %3\n"_s.arg(temp(u"argv"_s), then)
                .arg(status);
        if (!writeAll(path, script.toUtf8()))
            return {};
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QStringList recordedArgs() const
    {
        QStringList args;
        for (const QByteArray& a : readAll(temp(u"argv"_s)).split('\0'))
            args.append(QString::fromUtf8(a));
        if (!args.isEmpty())
            args.removeLast();
        return args;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.isValid());
        setExtraTrustedCaFileForTesting(server.caFile());
        QVERIFY(initGuiTest());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        MainWindow::setHostsPath(temp(u"hosts"_s));
        QVERIFY(writeAll(temp(u"hosts"_s), "127.0.0.1 localhost\n"));
        KeeperFolder::setOwnForTesting(temp(u"own"_s));
        KeeperFolder::setScheduledForTesting(temp(u"scheduled"_s));
        ElevatedHostsWrite::setElevationProgramForTesting(temp(u"no-pkexec"_s));
        ElevatedHostsWrite::setCliPathForTesting(temp(u"no-cli"_s));
#ifndef Q_OS_WIN
        // The schedule as a scratch systemd root holds it: installed, turned off.
        const QString units = temp(u"root/usr/lib/systemd/system"_s);
        QVERIFY(QDir().mkpath(units));
        QVERIFY(writeAll(units + u"/pinglark-repin.timer"_s, "[Timer]\nOnCalendar=daily\n[Install]\n"
                                                             "WantedBy=timers.target\n"));
        QVERIFY(
            writeAll(units + u"/pinglark-repin.service"_s, "[Service]\nType=oneshot\nExecStart=/bin/true\n"));
        RepinSchedule::setSystemctlForTesting({}, temp(u"root"_s));
#endif
        auto s = store();
        Settings::writeDefaults(*s, QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
        s->setValue(Settings::kLanguage, u"zh_CN"_s);
        s->setValue(Settings::kHost, TlsTestServer::host());
        s->setValue(Settings::kTemplate, server.urlTemplate(TlsTestServer::Endpoint::Good));
        s->setValue(Settings::kRepeat, 1);
        s->setValue(Settings::kNumWorkers, 8);
        s->setValue(Settings::kTimeout, 2.0);
        Settings::setSaveHosts(*s, {kHost});
        prefs()->clear();
        TrayIcon::setAvailableForTesting(1);
        server.setDroppedAddresses({});
        server.setAddressDelayMs(u"127.0.0.4"_s, 0);
        server.resetCounters();
    }

    void cleanup()
    {
        cancelModalWatchers();
        TrayIcon::setAvailableForTesting(-1);
        setHostsFaultsForTesting({});
        MainWindow::setHostsPath({});
        KeeperFolder::setOwnForTesting({});
        KeeperFolder::setScheduledForTesting({});
        ElevatedHostsWrite::setElevationProgramForTesting({});
        ElevatedHostsWrite::setCliPathForTesting({});
        RepinSchedule::setSystemctlForTesting({}, {});
        m_dir.reset();
    }

    // What a run says, how the pin then stands, and what the tray tells of it.
    void health_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("pinned"); // empty: nothing pinned
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("noticeTitle"); // empty: no notice
        using O = KeeperRun::Outcome;
        using L = KeeperHealth::Level;
        QTest::newRow("kept") << int(O::Kept) << u"127.0.0.5"_s << int(L::Healthy)
                              << u"127.0.0.5 通过（85ms）"_s << QString();
        QTest::newRow("pinned by hand since")
            << int(O::Kept) << u"127.0.0.9"_s << int(L::Unknown) << u"127.0.0.5 通过（85ms）"_s << QString();
        QTest::newRow("pin removed since")
            << int(O::Kept) << QString() << int(L::Problem) << u"127.0.0.5 通过（85ms）"_s << QString();
        QTest::newRow("switched") << int(O::Switched) << u"127.0.0.5"_s << int(L::Healthy)
                                  << u"127.0.0.2 未通过（Timeout），已换用备用 IP 127.0.0.5（85ms）"_s
                                  << u"已换用新的 IP"_s;
        QTest::newRow("none passed")
            << int(O::NonePassed) << u"127.0.0.2"_s << int(L::Problem)
            << u"127.0.0.2 未通过（Timeout），备用 IP 和 4 个候选 IP 均未通过，Hosts 未改动"_s
            << u"没有 IP 通过测试"_s;
        QTest::newRow("write reverted") << int(O::WriteReverted) << u"127.0.0.2"_s << int(L::Problem)
                                        << u"可能被安全软件拦截或还原"_s << u"Hosts 写入被阻止"_s;
    }
    void health()
    {
        QFETCH(int, outcome);
        QFETCH(QString, pinned);
        QFETCH(int, level);
        QFETCH(QString, says);
        QFETCH(QString, noticeTitle);
        KeeperRun run =
            makeRun(KeeperRun::Outcome(outcome), u"127.0.0.5"_s, 0.085, QDateTime::currentDateTimeUtc());
        if (run.outcome != KeeperRun::Outcome::Kept) {
            run.reason = KeeperRun::Reason::PinFailed;
            run.before = KeeperProbe{u"127.0.0.2"_s, std::nullopt, u"Timeout"_s};
            run.candidatesTested = 4;
        }
        if (!run.healthy())
            run.address = u"127.0.0.2"_s;
        KeeperHealth::Facts facts;
        facts.host = kHost;
        if (!pinned.isEmpty())
            facts.pinned = pinned;
        facts.runs = {run};
        const KeeperHealth health(facts);
        QCOMPARE(int(health.level()), level);
        QVERIFY2(health.checkText().contains(says), qPrintable(health.checkText()));
        QVERIFY(health.toolTip().startsWith(u"Pinglark\n"_s + health.pinText()));
        const std::optional<KeeperHealth::Notice> notice = KeeperHealth::notice(run);
        QCOMPARE(notice ? notice->title : QString(), noticeTitle);
        if (notice)
            QVERIFY2(notice->text.startsWith(kHost + u"："_s + KeeperHealth::runText(run)),
                     qPrintable(notice->text));
    }

    // Nothing to say before the keeper ever ran and while the schedule is off: the window
    // looks as it always did.
    void nothingToShowBeforeTheKeeper()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.ui->pinHealth->isHidden());
        QCOMPARE(w.trayIcon()->badge(), TrayIcon::Badge::None);
    }

    // The window reads the record as another process writes it: the health follows, and
    // a run that switched addresses or found nothing is told of in the tray once, also
    // across a restart of the window. The record as it was at the first look is not told.
    void healthFollowsTheRecord()
    {
        QVERIFY(writeAll(hostsPath(), "127.0.0.1 localhost\n127.0.0.5 translate.googleapis.com\n"));
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-3600);
        QCOMPARE(KeeperLog::append(KeeperFolder::scheduled(),
                                   makeRun(KeeperRun::Outcome::Switched, u"127.0.0.5"_s, 0.085, t0)),
                 QString());
        MainWindow w;
        QSignalSpy notices(w.trayIcon(), &TrayIcon::notified);
        w.show();
        QVERIFY(w.ui->pinHealth->isVisible());
        QVERIFY2(w.ui->pinHealth->text().contains(u"translate.googleapis.com → 127.0.0.5"_s),
                 qPrintable(w.ui->pinHealth->text()));
        QCOMPARE(w.ui->pinHealth->level(), KeeperHealth::Level::Healthy);
        QCOMPARE(w.trayIcon()->badge(), TrayIcon::Badge::Healthy);
        QVERIFY(w.trayIcon()->toolTip().contains(u"127.0.0.5"_s));
        QCOMPARE(notices.size(), 0);

        // The scheduled keeper switched: the file and the record change behind the window.
        KeeperRun switched = makeRun(KeeperRun::Outcome::Switched, u"127.0.0.6"_s, 0.042, t0.addSecs(60));
        switched.reason = KeeperRun::Reason::PinFailed;
        switched.before = KeeperProbe{u"127.0.0.5"_s, std::nullopt, u"Timeout"_s};
        QVERIFY(writeAll(hostsPath(), "127.0.0.1 localhost\n127.0.0.6 translate.googleapis.com\n"));
        QCOMPARE(KeeperLog::append(KeeperFolder::scheduled(), switched), QString());
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QCOMPARE(notices.first().at(0).toString(), u"已换用新的 IP"_s);
        QVERIFY(notices.first().at(1).toString().contains(u"127.0.0.6"_s));
        QVERIFY(w.ui->pinHealth->text().contains(u"127.0.0.6"_s));
        w._refresh_keeper_health();
        QCOMPARE(notices.size(), 1);

        // Told of once, across runs of the window too.
        MainWindow again;
        QSignalSpy againNotices(again.trayIcon(), &TrayIcon::notified);
        again._refresh_keeper_health();
        QCOMPARE(againNotices.size(), 0);

        KeeperRun none =
            makeRun(KeeperRun::Outcome::NonePassed, u"127.0.0.6"_s, std::nullopt, t0.addSecs(120));
        none.reason = KeeperRun::Reason::PinFailed;
        none.before = KeeperProbe{u"127.0.0.6"_s, std::nullopt, u"ConnectionRefused"_s};
        QCOMPARE(KeeperLog::append(KeeperFolder::scheduled(), none), QString());
        QTRY_COMPARE_WITH_TIMEOUT(againNotices.size(), 1, 10000);
        QCOMPARE(againNotices.first().at(0).toString(), u"没有 IP 通过测试"_s);
        QCOMPARE(again.trayIcon()->badge(), TrayIcon::Badge::Problem);
        QCOMPARE(again.ui->pinHealth->level(), KeeperHealth::Level::Problem);

        // In English as soon as the window is.
        store()->setValue(Settings::kLanguage, u"en_US"_s);
        again._update_ui();
        QVERIFY2(again.ui->pinHealth->text().contains(u"Last check"_s),
                 qPrintable(again.ui->pinHealth->text()));
        QVERIFY2(again.trayIcon()->toolTip().contains(u"Scheduled check: off"_s),
                 qPrintable(again.trayIcon()->toolTip()));
        store()->setValue(Settings::kLanguage, u"zh_CN"_s);
    }

    // The record as the command line leaves it on disk: a damaged line and a run for another
    // hosts file are passed over, the newest run of this file is the last check, in the
    // window and in the settings.
    void healthFromARecordFile()
    {
        QVERIFY(writeAll(hostsPath(), "127.0.0.1 localhost\n127.0.0.6 translate.googleapis.com\n"));
        QCOMPARE(KeeperFolder::make(KeeperFolder::scheduled()), QString());
        // As JSON writes it: a Windows path's backslashes doubled.
        const QString key = HostsHistory::hostsKey(hostsPath()).replace(u"\\"_s, u"\\\\"_s);
        const QString record =
            uR"({"time":"2026-12-17T08:00:00.000Z","duration_ms":900,"hosts_file":"%1","hosts":["translate.googleapis.com"],"outcome":"kept","reason":"","before":{"address":"127.0.0.5","passed":true,"mean":0.05},"address":"127.0.0.5","mean":0.05,"noticed":[],"standbys":{"tested":0,"passed":0},"candidates":{"tested":0,"passed":0},"version":0,"detail":"","file_sha256":"","replaced_sha256":""}
{"time":"2026-12-17T09:00:00.000Z","outcome":
{"time":"2026-12-17T09:30:00.000Z","duration_ms":2100,"hosts_file":"%1","hosts":["translate.googleapis.com"],"outcome":"switched","reason":"pin-missing","before":null,"address":"127.0.0.6","mean":0.042,"noticed":["pin-removed"],"standbys":{"tested":2,"passed":1},"candidates":{"tested":0,"passed":0},"version":3,"detail":"","file_sha256":"","replaced_sha256":""}
{"time":"2026-12-17T10:00:00.000Z","duration_ms":800,"hosts_file":"/elsewhere/hosts","hosts":["translate.googleapis.com"],"outcome":"none-passed","reason":"pin-failed","before":null,"address":null,"mean":null,"noticed":[],"standbys":{"tested":0,"passed":0},"candidates":{"tested":3,"passed":0},"version":0,"detail":"","file_sha256":"","replaced_sha256":""}
)"_s.arg(key);
        QVERIFY(writeAll(QDir(KeeperFolder::scheduled()).filePath(KeeperLog::fileName()), record.toUtf8()));

        MainWindow w;
        w.show();
        const QString shown = w.ui->pinHealth->text();
        QVERIFY2(shown.contains(u"translate.googleapis.com → 127.0.0.6"_s), qPrintable(shown));
        QVERIFY2(shown.contains(KeeperHealth::timeText(
                     QDateTime::fromString(u"2026-12-17T09:30:00.000Z"_s, Qt::ISODateWithMs))),
                 qPrintable(shown));
        QVERIFY2(shown.contains(u"上次固定的 IP 已被删除，未固定任何 IP，已换用备用 IP 127.0.0.6（42ms）"_s),
                 qPrintable(shown));
        QCOMPARE(w.ui->pinHealth->level(), KeeperHealth::Level::Healthy);

        QString inSettings;
        auto ran = onNextModal<dlgSettings>([&inSettings](dlgSettings* dlg) {
            if (dlg->ui->labKeeperHealth->isVisibleTo(dlg))
                inSettings = dlg->ui->labKeeperHealth->text();
            dlg->reject();
        });
        w.ui->actSettings->trigger();
        QVERIFY(*ran);
        QVERIFY2(inSettings.contains(u"已换用备用 IP 127.0.0.6"_s), qPrintable(inSettings));
    }

    // A test that ran to its end leaves its fastest addresses as the standby list of this
    // user; a stopped one leaves none.
    void standbysAfterATest_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to its end") << false;
        QTest::newRow("stopped") << true;
    }
    void standbysAfterATest()
    {
        QFETCH(bool, stop);
        MainWindow w;
        w.ui->ipList->clear();
        w.ui->ipList->addItems({u"127.0.0.1"_s, u"127.0.0.2"_s, u"127.0.0.3"_s});
        if (stop)
            server.setResponseDelayMs(3000);
        w.ui->btnWait_Test->click();
        QVERIFY(w.isTesting());
        if (stop) {
            QTRY_VERIFY_WITH_TIMEOUT(server.acceptedTotal() >= 3, 10000);
            w.ui->btnWait_Test->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.isTesting(), 30000);
        server.setResponseDelayMs(0);
        QString error;
        const StandbyList list = StandbyList::load(KeeperFolder::own(), &error);
        QCOMPARE(error, QString());
        if (stop) {
            QVERIFY(list.isEmpty());
            return;
        }
        QCOMPARE(list.host, TlsTestServer::host());
        QStringList ips = list.ips();
        ips.sort();
        QCOMPARE(ips, (QStringList{u"127.0.0.1"_s, u"127.0.0.2"_s, u"127.0.0.3"_s}));
    }

    // "Re-pin now" where the window may write the file: the pinned address stops answering,
    // a standby that passes is pinned within seconds and the full test is not run; when
    // every standby fails too, the full test of the candidate list decides.
    void repinNow_data()
    {
        QTest::addColumn<bool>("standbysFail");
        QTest::newRow("a standby passes") << false;
        QTest::newRow("every standby fails") << true;
    }
    void repinNow()
    {
        QFETCH(bool, standbysFail);
        QVERIFY(writeAll(hostsPath(), "127.0.0.1 localhost\n127.0.0.2 translate.googleapis.com\n"));
        QStringList dropped{u"127.0.0.2"_s};
        if (standbysFail)
            dropped += {u"127.0.0.3"_s, u"127.0.0.4"_s};
        server.setDroppedAddresses(dropped);
        // Both standbys answer within the limit; the faster one is taken.
        server.setAddressDelayMs(u"127.0.0.4"_s, 150);
        QCOMPARE(
            StandbyList::fromResults(TlsTestServer::host(), {{u"127.0.0.3"_s, 0.01}, {u"127.0.0.4"_s, 0.02}})
                .save(KeeperFolder::own()),
            QString());
        MainWindow w;
        w.ui->ipList->clear();
        w.ui->ipList->addItem(u"127.0.0.9"_s);
        QSignalSpy notices(w.trayIcon(), &TrayIcon::notified);
        QElapsedTimer clock;
        clock.start();
        trayAction(w, "actTrayRepin")->trigger();
        QVERIFY(w.isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!w.isBusy(), 60000);
        const QString pinned = standbysFail ? u"127.0.0.9"_s : u"127.0.0.3"_s;
        // Windows writes the file with its own line ends.
        QCOMPARE(readAll(hostsPath()).replace("\r\n", "\n"),
                 (u"127.0.0.1 localhost\n"_s + pinned + u" translate.googleapis.com\n"_s).toUtf8());
        const KeeperLog::Loaded record = KeeperLog::load(KeeperFolder::own());
        QVERIFY(!record.runs.isEmpty());
        const KeeperRun& run = record.runs.first();
        QCOMPARE(run.outcome, standbysFail ? KeeperRun::Outcome::Pinned : KeeperRun::Outcome::Switched);
        QCOMPARE(run.reason, KeeperRun::Reason::PinFailed);
        QCOMPARE(run.candidatesTested, standbysFail ? 1 : 0);
        if (!standbysFail)
            QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(w.statusBar()->currentMessage().contains(pinned),
                 qPrintable(w.statusBar()->currentMessage()));
        QVERIFY(w.ui->pinHealth->text().contains(pinned));
        QCOMPARE(w.trayIcon()->badge(), TrayIcon::Badge::Healthy);
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
        QCOMPARE(notices.first().at(0).toString(), u"已换用新的 IP"_s);
    }

#ifndef Q_OS_WIN
    // Where the window may not write the file, "re-pin now" runs the administrator's keeper
    // once, as the schedule runs it, through pkexec; what it did is read from its record.
    void repinNowAsAdministrator()
    {
        QVERIFY(writeAll(hostsPath(), "127.0.0.1 localhost\n127.0.0.2 translate.googleapis.com\n"));
        setHostsFaultsForTesting({HostsFault{HostsStep::Open, EACCES, 0}});
        // The stand-in leaves the record the administrator's run would leave.
        QVERIFY(QDir().mkpath(KeeperFolder::scheduled()));
        KeeperRun run =
            makeRun(KeeperRun::Outcome::Kept, u"127.0.0.2"_s, 0.05, QDateTime::currentDateTimeUtc());
        const QString prepared = temp(u"prepared.jsonl"_s);
        QVERIFY(writeAll(prepared, KeeperLog::encode({run})));
        const QString record = QDir(KeeperFolder::scheduled()).filePath(KeeperLog::fileName());
        ElevatedHostsWrite::setElevationProgramForTesting(
            makeElevationStandIn(0, u"cp '%1' '%2'"_s.arg(prepared, record)));
        const QString cli = temp(u"pinglark-cli"_s);
        QVERIFY(writeAll(cli, "#!/bin/sh\n"));
        QFile::setPermissions(cli, QFile::ReadOwner | QFile::ExeOwner);
        ElevatedHostsWrite::setCliPathForTesting(cli);

        MainWindow w;
        trayAction(w, "actTrayRepin")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isBusy(), 20000);
        QCOMPARE(recordedArgs(), (QStringList{u"--disable-internal-agent"_s, cli, u"repin"_s,
                                              u"--scheduled"_s, u"--hosts=translate.googleapis.com"_s}));
        QVERIFY2(w.statusBar()->currentMessage().contains(u"127.0.0.2 通过"_s),
                 qPrintable(w.statusBar()->currentMessage()));
    }

    // A scheduler that does not answer (the Task Scheduler's service hanging, here a
    // systemctl that waits) keeps neither the window nor the program from ending: the
    // window waits a bounded time and lets the query go; the query ends by itself later.
    void closingDoesNotWaitForTheScheduler()
    {
        const QString release = temp(u"release"_s);
        const QString started = temp(u"started"_s);
        const QString stuck = temp(u"systemctl"_s);
        QVERIFY(writeAll(stuck, u"#!/bin/sh\n: > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\nexit 1\n"_s
                                    .arg(started, release)
                                    .toUtf8()));
        QFile::setPermissions(stuck, QFile::ReadOwner | QFile::ExeOwner);
        RepinSchedule::setSystemctlForTesting(stuck, temp(u"root"_s));

        auto w = std::make_unique<MainWindow>();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
        QPointer<ScheduleQueryThread> query = w->findChild<ScheduleQueryThread*>();
        QVERIFY(query && query->isRunning());
        QElapsedTimer closing;
        closing.start();
        w.reset();
        // The bound, with room for a slow machine; the stand-in would wait for ever.
        QVERIFY2(closing.elapsed() < MainWindow::kScheduleQueryWaitMs + 5000,
                 qPrintable(QString::number(closing.elapsed())));
        QVERIFY(query && query->isRunning() && !query->parent());

        QVERIFY(writeAll(release, ""));
        QTRY_VERIFY_WITH_TIMEOUT(query.isNull(), 10000);
    }

    // The schedule switch of the settings: turning it on asks the administrator once, with
    // the interval chosen and the host names of the settings; leaving it as it was asks
    // nothing; a refusal says what to run by hand.
    void scheduleSwitch_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("left off") << false << 0 << QStringList();
        QTest::newRow("turned on") << true << 0
                                   << QStringList{u"schedule"_s, u"on"_s, u"--every=12h"_s,
                                                  u"--hosts=translate.googleapis.com"_s};
        QTest::newRow("authorisation refused")
            << true << 126
            << QStringList{u"schedule"_s, u"on"_s, u"--every=12h"_s, u"--hosts=translate.googleapis.com"_s};
    }
    void scheduleSwitch()
    {
        QFETCH(bool, tick);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        ElevatedHostsWrite::setElevationProgramForTesting(makeElevationStandIn(status));
        const QString cli = temp(u"pinglark-cli"_s);
        QVERIFY(writeAll(cli, "#!/bin/sh\n"));
        QFile::setPermissions(cli, QFile::ReadOwner | QFile::ExeOwner);
        ElevatedHostsWrite::setCliPathForTesting(cli);
        MainWindow w;
        w.show();
        QTRY_COMPARE_WITH_TIMEOUT(w.scheduleState().status, RepinScheduleState::Status::Off, 20000);

        bool enabled = false;
        auto ran = onNextModal<dlgSettings>([&](dlgSettings* dlg) {
            enabled = dlg->ui->chkBox_schedule->isEnabled();
            if (tick) {
                dlg->ui->chkBox_schedule->setChecked(true);
                dlg->ui->comboBox_scheduleHours->setCurrentIndex(
                    dlg->ui->comboBox_scheduleHours->findData(12));
            }
            dlg->accept();
        });
        QString refusal;
        if (status != 0) {
            onNextModal<QMessageBox>([&refusal](QMessageBox* box) {
                refusal = box->text() + u'\n' + box->informativeText();
                box->accept();
            });
        }
        w.ui->actSettings->trigger();
        QVERIFY(*ran);
        QVERIFY(enabled);
        if (expected.isEmpty()) {
            QVERIFY(!QFile::exists(temp(u"argv"_s)));
            return;
        }
        QCOMPARE(recordedArgs(), QStringList({u"--disable-internal-agent"_s, cli}) + expected);
        if (status == 0) {
            QVERIFY2(w.statusBar()->currentMessage().contains(u"已开启定时检查"_s),
                     qPrintable(w.statusBar()->currentMessage()));
        } else {
            QVERIFY2(refusal.contains(u"定时检查未更改"_s), qPrintable(refusal));
            QVERIFY2(refusal.contains(u"sudo pinglark-cli schedule on --every=12h"_s), qPrintable(refusal));
        }
    }
#endif
};

QTEST_MAIN(TestGuiKeeper)
#include "tst_gui_keeper.moc"
