/*
 * Tests the Linux side of the repin schedule without touching this machine's systemd. Each test
 * gets a fresh temporary folder holding a scratch root with the package's unit files and a dummy
 * program, and RepinSchedule is pointed at that root, that program and a forced administrator
 * state through its testing hooks. Some tests run the real systemctl offline under the scratch
 * root, while onARunningSystem swaps in a shell script that records each call. The other tests
 * cover interval parsing, refusals that must leave the root untouched, the ownership rules for the
 * scheduled program, and the crontab line format.
 */
#include "ProcessRun.h"
#include "TestEnv.h"
#include "keeper/RepinSchedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Status = RepinScheduleResult::Status;

// The schedule's Linux side, never on this machine's systemd: the real systemctl under a
// scratch root (--root, offline), or a stand-in that records how it was called.
class TestScheduleSystemd : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Every path RepinSchedule writes or reads lies under this root, so the checks below look for
    // /etc/systemd/system inside it.
    QString root() const { return dir->filePath(u"root"_s); }
    QString program() const { return dir->filePath(u"bin/pinglark-cli"_s); }
    QString timerDropIn() const
    {
        return root() + u"/etc/systemd/system/pinglark-repin.timer.d/pinglark-schedule.conf"_s;
    }
    QString serviceDropIn() const
    {
        return root() + u"/etc/systemd/system/pinglark-repin.service.d/pinglark-schedule.conf"_s;
    }
    QString log() const { return dir->filePath(u"systemctl.log"_s); }

    // Parent folders are made first. The result is false if the open fails or the write comes up
    // short, so a QVERIFY around it stops the test before later checks read a half-written file.
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    // A missing or unreadable file gives an empty array. installUnits relies on this to notice a
    // missing service template, and content checks then simply fail.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The package's units, as installed under /usr/lib/systemd/system of the scratch root.
    bool installUnits() const
    {
        // The service template's install-path placeholder is replaced so that the unit's ExecStart
        // names a real absolute path, as an installed package would have it.
        const QString src = QStringLiteral(PINGLARK_SOURCE_DIR) + u"/packaging/linux/"_s;
        QByteArray service = readFile(src + u"pinglark-repin.service.in"_s);
        service.replace("@PINGLARK_CLI_INSTALL_PATH@", "/usr/bin/pinglark-cli");
        const QString units = root() + u"/usr/lib/systemd/system/"_s;
        // Only the service text is checked for emptiness; the timer file is copied as read.
        return !service.isEmpty() && writeFile(units + u"pinglark-repin.service"_s, service) &&
               writeFile(units + u"pinglark-repin.timer"_s, readFile(src + u"pinglark-repin.timer"_s));
    }

    // A systemctl that logs its arguments, says "enabled" once enabled, shows a next run,
    // and fails the verb named in the file "fail".
    QString standIn() const
    {
        const QString path = dir->filePath(u"systemctl"_s);
        // Each call appends "$*" to systemctl.log beside the script, so log() shows one line per
        // call. The verb ($1) fails with exit 1 when it equals the contents of "fail". A marker
        // file "enabled" carries state from enable to is-enabled, and show prints a fixed next run
        // and "n/a" for the last trigger.
        const QByteArray script =
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "echo \"$*\" >> \"$d/systemctl.log\"\n"
            "if [ -f \"$d/fail\" ] && [ \"$1\" = \"$(cat \"$d/fail\")\" ]; then "
            "echo \"Failed to $1: stand-in\" >&2; exit 1; fi\n"
            "case \"$1\" in\n"
            "enable) touch \"$d/enabled\";;\n"
            "disable) rm -f \"$d/enabled\";;\n"
            "is-enabled) if [ -f \"$d/enabled\" ]; then echo enabled; else echo disabled; "
            "exit 1; fi;;\n"
            "show) echo 'NextElapseUSecRealtime=Fri 2026-12-18 06:00:00 UTC'; "
            "echo 'LastTriggerUSec=n/a';;\n"
            "esac\n"
            "exit 0\n";
        // The script is made executable by its owner only. An empty path tells the caller that it
        // could not be set up.
        if (!writeFile(path, script) ||
            !QFile::setPermissions(path,
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        isolateSettings();
        // The whole case is skipped without systemctl, because the scratch-root tests and
        // programPlaces case 0 need the real tool.
        if (findTool(u"systemctl"_s).isEmpty())
            QSKIP("systemctl is not installed");
    }

    void init()
    {
        // A fresh folder per test keeps the drop-ins, the call log and the "fail" marker of one
        // test away from the next.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(installUnits());
        QVERIFY(writeFile(program(), "#!/bin/sh\n"));
        // No systemctl program is given here, only the scratch root; onARunningSystem replaces
        // this with the script.
        RepinSchedule::setSystemctlForTesting({}, root());
        RepinSchedule::setProgramForTesting(program(), false);
        // Forcing administrator rights lets turnOn proceed without root; refusals case 0 turns
        // this off to get NeedsAdministrator.
        RepinSchedule::setAdministratorForTesting(true);
    }

    void cleanup()
    {
        // Every override is reset, so a test that fails halfway cannot leave its settings behind
        // for the next one.
        RepinSchedule::setSystemctlForTesting({}, {});
        RepinSchedule::setProgramForTesting({});
        RepinSchedule::setAdministratorForTesting(std::nullopt);
    }

    void intervals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hours"); // 0: refused
        QTest::newRow("6h") << u"6h"_s << 6;
        QTest::newRow("a bare number") << u"12"_s << 12;
        QTest::newRow("a day") << u"24h"_s << 24;
        QTest::newRow("1h") << u"1h"_s << 1;
        QTest::newRow("not a divisor of a day") << u"5h"_s << 0;
        QTest::newRow("zero") << u"0h"_s << 0;
        QTest::newRow("more than a day") << u"48h"_s << 0;
        QTest::newRow("minutes") << u"30m"_s << 0;
        QTest::newRow("a sign") << u"+6"_s << 0;
        QTest::newRow("blanks") << u" 6h"_s << 0;
        QTest::newRow("empty") << QString() << 0;
    }

    void intervals()
    {
        QFETCH(QString, text);
        QFETCH(int, hours);
        // A refused text gives nullopt, which value_or(0) turns into the 0 of the data rows. For
        // example, "5h" yields 0, while "12" without a unit yields 12.
        QCOMPARE(RepinSchedule::parseEvery(text).value_or(0), hours);
    }

    // On and off under a scratch root with the real systemctl: the drop-ins say what the
    // program chose, the timer is enabled and disabled, and the state reads back.
    void onAndOffUnderAScratchRoot()
    {
        RepinScheduleResult r = RepinSchedule::turnOn(6, {u"a.test"_s, u"b.test"_s});
        QVERIFY2(r.ok(), qPrintable(r.detail));
        const QByteArray timer = readFile(timerDropIn());
        // The empty OnCalendar= clears the package's own calendar, since a systemd drop-in
        // otherwise adds to it. "00/6" then fires at 0, 6, 12 and 18 hours.
        QVERIFY2(timer.contains("[Timer]\nOnCalendar=\nOnCalendar=*-*-* 00/6:00:00\n"), timer.constData());
        const QByteArray service = readFile(serviceDropIn());
        // ExecStart is cleared the same way before it is replaced, and the host names are joined
        // with commas.
        QVERIFY2(service.contains("[Service]\nExecStart=\nExecStart=" + QFile::encodeName(program()) +
                                  " repin --scheduled --hosts a.test,b.test\n"),
                 service.constData());
        // The symlink in timers.target.wants shows that enable ran against the scratch root.
        QVERIFY(QFileInfo(root() + u"/etc/systemd/system/timers.target.wants/pinglark-repin.timer"_s)
                    .isSymLink());
        // The state is read back from the drop-ins, so the interval and the names come out as they
        // were written.
        RepinScheduleState s = RepinSchedule::query();
        QCOMPARE(s.status, RepinScheduleState::Status::On);
        QCOMPARE(s.everyHours, 6);
        QCOMPARE(s.hosts, (QStringList{u"a.test"_s, u"b.test"_s}));
        QCOMPARE(s.where, u"pinglark-repin.timer"_s);

        // Turned on again: the new interval, and the settings' names.
        r = RepinSchedule::turnOn(24, {});
        QVERIFY2(r.ok(), qPrintable(r.detail));
        // With 24 hours the calendar becomes a single daily run at midnight.
        QVERIFY(readFile(timerDropIn()).contains("OnCalendar=*-*-* 00:00:00\n"));
        // An empty list leaves out --hosts altogether.
        QVERIFY(readFile(serviceDropIn()).endsWith(" repin --scheduled\n"));
        s = RepinSchedule::query();
        QCOMPARE(s.everyHours, 24);
        QVERIFY(s.hosts.isEmpty());

        r = RepinSchedule::turnOff();
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QVERIFY(!QFileInfo::exists(timerDropIn()));
        // Turning off removes the whole service drop-in folder, not just the file in it.
        QVERIFY(!QFileInfo::exists(QFileInfo(serviceDropIn()).path()));
        QVERIFY(
            !QFileInfo::exists(root() + u"/etc/systemd/system/timers.target.wants/pinglark-repin.timer"_s));
        QCOMPARE(RepinSchedule::query().status, RepinScheduleState::Status::Off);
        // Off twice is still off.
        QVERIFY(RepinSchedule::turnOff().ok());
    }

    // The timer turned on by hand (the package's daily calendar) counts as on, with no
    // interval of the program's own.
    void enabledByHand()
    {
        // The real systemctl enables the timer directly. No drop-in exists, so query reports the
        // timer as on with everyHours 0.
        const ProcessRun enable = runProcess(findTool(u"systemctl"_s),
                                             {u"--root="_s + root(), u"enable"_s, u"pinglark-repin.timer"_s});
        QVERIFY2(enable.ok(), enable.report().constData());
        const RepinScheduleState s = RepinSchedule::query();
        QCOMPARE(s.status, RepinScheduleState::Status::On);
        QCOMPARE(s.everyHours, 0);
    }

    // On a running system: reload, enable and start, restart for a changed calendar; the
    // next run as systemd shows it. A refused enable takes the drop-ins away again.
    void onARunningSystem()
    {
        const QString systemctl = standIn();
        QVERIFY(!systemctl.isEmpty());
        // From here on the recording script acts as systemctl, with the same scratch root.
        RepinSchedule::setSystemctlForTesting(systemctl, root());
        RepinScheduleResult r = RepinSchedule::turnOn(8, {});
        QVERIFY2(r.ok(), qPrintable(r.detail));
        // The exact comparison means any extra or reordered call fails the test.
        QCOMPARE(readFile(log()), QByteArray("daemon-reload\nenable --now pinglark-repin.timer\n"
                                             "restart pinglark-repin.timer\n"));
        const RepinScheduleState s = RepinSchedule::query();
        QCOMPARE(s.status, RepinScheduleState::Status::On);
        QCOMPARE(s.everyHours, 8);
        // The show output's next elapse is parsed as a UTC date and time.
        QCOMPARE(s.nextRun, QDateTime(QDate(2026, 12, 18), QTime(6, 0), QTimeZone::utc()));
        // "n/a" for LastTriggerUSec gives no last run.
        QVERIFY(!s.lastRun);

        QVERIFY(RepinSchedule::turnOff().ok());
        // Off reverses on: the timer is disabled first, then the reload picks up the removed
        // drop-ins.
        QVERIFY(readFile(log()).endsWith("disable --now pinglark-repin.timer\ndaemon-reload\n"));

        // The log is emptied so that the checks below see only the calls made by the failing
        // turnOn.
        QVERIFY(writeFile(log(), {}));
        // The script now exits 1 on enable, and its stderr message must come back in r.detail.
        QVERIFY(writeFile(dir->filePath(u"fail"_s), "enable"));
        r = RepinSchedule::turnOn(6, {});
        QCOMPARE(r.status, Status::Failed);
        QVERIFY2(r.detail.contains(u"Failed to enable: stand-in"_s), qPrintable(r.detail));
        QVERIFY(!QFileInfo::exists(timerDropIn()));
        QVERIFY(!QFileInfo::exists(serviceDropIn()));
        // After the drop-ins are taken away, a final daemon-reload lets systemd forget them again.
        QVERIFY(readFile(log()).endsWith("daemon-reload\n"));
    }

    void refusals_data()
    {
        // The setting column picks which precondition refusals breaks. Value 4 breaks none, so the
        // refusal must come from the interval or the names.
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("every");
        QTest::addColumn<QStringList>("hosts");
        QTest::addColumn<int>("status");
        QTest::newRow("not root") << 0 << 6 << QStringList() << int(Status::NeedsAdministrator);
        QTest::newRow("no systemd") << 1 << 6 << QStringList() << int(Status::NoScheduler);
        QTest::newRow("the timer is not installed") << 2 << 6 << QStringList() << int(Status::NotInstalled);
        QTest::newRow("a program a user may replace")
            << 3 << 6 << QStringList() << int(Status::UnsafeProgram);
        QTest::newRow("an interval the schedule does not take")
            << 4 << 5 << QStringList() << int(Status::Refused);
        QTest::newRow("a name that is no DNS name")
            << 4 << 6 << QStringList{u"a.test\nExecStartPre=/bin/sh"_s} << int(Status::Refused);
        QTest::newRow("a name that reads as an address")
            << 4 << 6 << QStringList{u"127.0.0.1"_s} << int(Status::Refused);
        QStringList many;
        for (int i = 0; i < 17; ++i)
            many.append(u"h%1.test"_s.arg(i));
        QTest::newRow("17 names") << 4 << 6 << many << int(Status::Refused);
        QTest::newRow("a name twice")
            << 4 << 6 << QStringList{u"a.test"_s, u"A.test."_s} << int(Status::Refused);
    }

    // Each refusal changes nothing.
    void refusals()
    {
        QFETCH(int, setting);
        QFETCH(int, every);
        QFETCH(QStringList, hosts);
        QFETCH(int, status);
        switch (setting) {
        case 0:
            RepinSchedule::setAdministratorForTesting(false);
            break;
        case 1:
            // A systemctl path that does not exist gives NoScheduler.
            RepinSchedule::setSystemctlForTesting(dir->filePath(u"no-such-systemctl"_s), root());
            break;
        case 2:
            // Removing /usr/lib/systemd takes the unit files away, which gives NotInstalled.
            QVERIFY(QDir(root() + u"/usr/lib/systemd"_s).removeRecursively());
            break;
        case 3: {
            const QString open = dir->filePath(u"open/pinglark-cli"_s);
            QVERIFY(writeFile(open, "#!/bin/sh\n"));
            // Mode 0777 on the program's folder lets any user replace the program, which gives
            // UnsafeProgram.
            QCOMPARE(::chmod(QFile::encodeName(QFileInfo(open).path()).constData(), 0777), 0);
            RepinSchedule::setProgramForTesting(open, true);
            break;
        }
        default:
            break;
        }
        const RepinScheduleResult r = RepinSchedule::turnOn(every, hosts);
        QCOMPARE(int(r.status), status);
        // No /etc under the root shows that no drop-in, and not even a folder for one, was
        // written.
        QVERIFY(!QFileInfo::exists(root() + u"/etc"_s));
    }

    void programPlaces_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("safe");
        QTest::newRow("the system's own program") << 0 << true;
        QTest::newRow("root's program in root's folders") << 5 << true;
        QTest::newRow("a folder everyone may write") << 1 << false;
        QTest::newRow("a program of another user") << 2 << false;
        QTest::newRow("a folder of another user above it") << 3 << false;
        QTest::newRow("a program that is not there") << 4 << false;
    }

    // The schedule runs as root: only a program that nobody but root can change or swap.
    void programPlaces()
    {
        QFETCH(int, place);
        QFETCH(bool, safe);
        // Every case other than the system's own program needs root to chown files and to own the
        // folder chain.
        if (place != 0 && ::geteuid() != 0)
            QSKIP("a chain of root's folders needs root");
        // Not under /tmp, which every user may write: beside the test program, in folders
        // that are root's and closed to others when the build tree is root's.
        QTemporaryDir base(QCoreApplication::applicationDirPath() + u"/schedule-XXXXXX"_s);
        QVERIFY(base.isValid());
        // QTemporaryDir creates its folder for the owner only. Opening it to 0755 keeps only
        // ownership and write rights under test.
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        // Case 5 needs the whole chain above base to be root's, so it is skipped if base itself is
        // already judged unsafe.
        if (place == 5 && !RepinSchedule::unsafeProgramReason(base.path()).isEmpty())
            QSKIP("the build tree is not root's alone");
        QString path = base.filePath(u"p/q/pinglark-cli"_s);
        QVERIFY(writeFile(path, "#!/bin/sh\n"));
        const QByteArray p = QFile::encodeName(path);
        const QByteArray q = QFile::encodeName(QFileInfo(path).path());
        switch (place) {
        case 0:
            // Case 0 checks the canonical path of the installed systemctl, a program under the
            // system's own folders.
            path = QFileInfo(findTool(u"systemctl"_s)).canonicalFilePath();
            break;
        case 1:
            // 01777 lets everyone write to the folder, and the sticky bit does not make it safe.
            QCOMPARE(::chmod(q.constData(), 01777), 0);
            break;
        case 2:
            // The program file is handed to another user's ids.
            QCOMPARE(::chown(p.constData(), 65534, 65534), 0);
            break;
        case 3:
            // Another user owning "p" could swap the folder "q" beneath it, so the program counts
            // as unsafe.
            QCOMPARE(::chown(QFile::encodeName(base.filePath(u"p"_s)).constData(), 65534, 65534), 0);
            break;
        case 4:
            // This path was never written, so there is no file to check.
            path = base.filePath(u"p/missing"_s);
            break;
        default:
            break;
        }
        RepinSchedule::setProgramForTesting(path, true);
        const QString why = RepinSchedule::unsafeProgramReason(path);
        QVERIFY2(why.isEmpty() == safe, qPrintable(why));
    }

    void crontabLine()
    {
        QCOMPARE(RepinSchedule::crontabLine(6, {u"a.test"_s}, u"/usr/bin/pinglark-cli"_s),
                 u"0 */6 * * * /usr/bin/pinglark-cli repin --scheduled --hosts a.test"_s);
        QCOMPARE(RepinSchedule::crontabLine(24, {}, u"/opt/my apps/pinglark-cli"_s),
                 u"0 0 * * * '/opt/my apps/pinglark-cli' repin --scheduled"_s);
    }
};

QTEST_GUILESS_MAIN(TestScheduleSystemd)
#include "tst_schedule_systemd.moc"
