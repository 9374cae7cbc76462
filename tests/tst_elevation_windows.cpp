// The window's administrator helper on Windows: the command line it hands the UAC prompt,
// how the helper's end reads, and the restricted command line the elevated helper runs.
// This program stands in for pinglark-cli.exe itself when started with the helper's
// arguments and PINGLARK_STAND_IN_RECORD set: it writes down what it got and ends with
// PINGLARK_STAND_IN_EXIT.

#include "TestEnv.h"
#include "hosts/ElevatedHostsWrite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

using namespace Qt::StringLiterals;
using Status = ElevatedHostsWrite::Outcome::Status;

namespace {

// Stands in for the CLI when this binary is launched as the helper. It writes a JSON record of the
// arguments after the program name and of the PINGLARK_ELEVATED_HELPER value to the file named by
// PINGLARK_STAND_IN_RECORD, then sleeps and exits with the configured code.
int standIn()
{
    // The marker is read from this process's own environment, so it is empty unless the launching
    // side set it for the helper.
    QJsonObject record{
        {u"arguments"_s, QJsonArray::fromStringList(QCoreApplication::arguments().mid(1))},
        {u"marker"_s, qEnvironmentVariable("PINGLARK_ELEVATED_HELPER")},
    };
    QFile f(qEnvironmentVariable("PINGLARK_STAND_IN_RECORD"));
    // 99 sets the exit apart from the 0, 1, 2 and 3 the outcome rows use, so an unwritable record
    // path cannot pass as an expected status.
    if (!f.open(QIODevice::WriteOnly))
        return 99;
    f.write(QJsonDocument(record).toJson());
    // The record is closed before the sleep, so it already exists while a stuck helper is still
    // running.
    f.close();
    // A helper that hangs.
    QThread::msleep(qEnvironmentVariableIntValue("PINGLARK_STAND_IN_SLEEP_MS"));
    return qEnvironmentVariableIntValue("PINGLARK_STAND_IN_EXIT");
}

} // namespace

// QTest calls cleanup after each test function, so the environment and the static overrides set by
// one test do not leak into the next.
class TestElevationWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void commandLineSplitsBack_data();
    void commandLineSplitsBack();
    void elevatedOutcomes_data();
    void elevatedOutcomes();
    void standInRuns_data();
    void standInRuns();
    void stuckHelperNotWaitedForLong();
    void helperRefusesOtherCommands_data();
    void helperRefusesOtherCommands();

private:
    // Shared by every row; standInRuns names each record after the row's data tag, so rows never
    // read another row's file.
    QTemporaryDir m_dir;
};

void TestElevationWindows::initTestCase()
{
    isolateSettings();
#ifndef Q_OS_WIN
    // Skipping in initTestCase skips every test function of the class on other platforms, not just
    // this one.
    QSKIP("the UAC launch is Windows' own (tst_mainwindow_lists drives pkexec's stand-in)");
#endif
}

void TestElevationWindows::cleanup()
{
    // These overrides are static on ElevatedHostsWrite, so they must be reset here or later rows
    // would inherit them.
    ElevatedHostsWrite::setCliPathForTesting({});
    qunsetenv("PINGLARK_STAND_IN_RECORD");
    qunsetenv("PINGLARK_STAND_IN_EXIT");
    qunsetenv("PINGLARK_ELEVATED_HELPER");
    qunsetenv("PINGLARK_STAND_IN_SLEEP_MS");
#ifdef Q_OS_WIN
    // -1 is what cleanup passes to undo the 1000 set by stuckHelperNotWaitedForLong.
    ElevatedHostsWrite::setHelperWaitForTesting(-1);
#endif
}

void TestElevationWindows::commandLineSplitsBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("write") << ElevatedHostsWrite::arguments(u"2001:db8::1"_s,
                                                            {u"a.example"_s, u"b.example"_s});
    QTest::newRow("restore") << ElevatedHostsWrite::restoreArguments(7, true);
    QTest::newRow("blanks and quotes") << QStringList{u"a b"_s, u"say \"hi\""_s, u""_s, u"tab\there"_s};
    // Backslashes are literal to CommandLineToArgvW except before a quote, so trailing backslashes
    // and backslash runs before an escaped quote need doubling only in those spots.
    QTest::newRow("backslashes") << QStringList{u"C:\\dir\\"_s, u"C:\\a b\\"_s, u"\\\\\"x"_s, u"end\\\\"_s};
}

void TestElevationWindows::commandLineSplitsBack()
{
#ifdef Q_OS_WIN
    QFETCH(QStringList, arguments);
    // CommandLineToArgvW parses the first word by program-name rules, so a plain dummy goes first
    // and the loop below starts at 1.
    const QString line = u"prog "_s + ElevatedHostsWrite::windowsCommandLine(arguments);
    int count = 0;
    // On Windows wchar_t is 16-bit, so QString's NUL-terminated UTF-16 buffer can be passed
    // directly as LPCWSTR.
    LPWSTR* words = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line.utf16()), &count);
    QVERIFY(words);
    QStringList split;
    for (int i = 1; i < count; ++i)
        split.append(QString::fromWCharArray(words[i]));
    // CommandLineToArgvW allocates the array in one block that the caller must release with
    // LocalFree.
    LocalFree(words);
    QCOMPARE(split, arguments);
#endif
}

void TestElevationWindows::elevatedOutcomes_data()
{
    QTest::addColumn<ulong>("launchError");
    QTest::addColumn<ulong>("exitCode");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QString>("detail");
#ifdef Q_OS_WIN
    // Cancelling the prompt gives the same "not authorised" as a refused pkexec.
    QTest::newRow("prompt cancelled")
        << ulong(ERROR_CANCELLED) << 0ul << Status::NotAuthorized << u"cancelled"_s;
    QTest::newRow("helper missing") << ulong(ERROR_FILE_NOT_FOUND) << 0ul << Status::NotAuthorized
                                    << QString();
    QTest::newRow("done") << 0ul << 0ul << Status::Ok << QString();
    // A nonzero exit with no launch error becomes Failed, and the code is echoed as "status N" for
    // exits 1, 2 and 3.
    QTest::newRow("refused input") << 0ul << 2ul << Status::Failed << u"status 2"_s;
    QTest::newRow("not written") << 0ul << 3ul << Status::Failed << u"status 3"_s;
    QTest::newRow("killed") << 0ul << 1ul << Status::Failed << u"status 1"_s;
#endif
}

void TestElevationWindows::elevatedOutcomes()
{
#ifdef Q_OS_WIN
    QFETCH(ulong, launchError);
    QFETCH(ulong, exitCode);
    QFETCH(Status, status);
    QFETCH(QString, detail);
    const ElevatedHostsWrite::Outcome o = ElevatedHostsWrite::outcomeOfElevated(launchError, exitCode);
    QCOMPARE(o.status, status);
    QVERIFY2(o.detail.contains(detail), qPrintable(o.detail));
    // The detail must be empty exactly when the status is Ok.
    QCOMPARE(o.detail.isEmpty(), status == Status::Ok);
#endif
}

void TestElevationWindows::standInRuns_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<Status>("status");
    // These are the same address and names that start() receives below, so the recorded arguments
    // can be compared one for one.
    const QStringList write = ElevatedHostsWrite::arguments(u"192.0.2.7"_s, {u"a.example"_s, u"b.example"_s});
    QTest::newRow("write") << 0 << 0 << write << Status::Ok;
    QTest::newRow("write fails") << 0 << 3 << write << Status::Failed;
    QTest::newRow("undo") << 1 << 0 << ElevatedHostsWrite::undoArguments() << Status::Ok;
    QTest::newRow("restore") << 2 << 0 << ElevatedHostsWrite::restoreArguments(12, false) << Status::Ok;
}

void TestElevationWindows::standInRuns()
{
    QFETCH(int, action);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QFETCH(Status, status);
    // Through ShellExecuteExW's "runas", which under Wine (and for an elevated caller)
    // starts the program without a prompt.
    const QString record =
        m_dir.filePath(u"record-%1.json"_s.arg(QString::fromLatin1(QTest::currentDataTag())));
    qputenv("PINGLARK_STAND_IN_RECORD", QFile::encodeName(record));
    qputenv("PINGLARK_STAND_IN_EXIT", QByteArray::number(exitCode));
    // Points the helper at this test binary; main hands over to standIn only when the first
    // argument is "hosts", so every row's argument list has to begin with it for the record to
    // appear.
    ElevatedHostsWrite::setCliPathForTesting(QCoreApplication::applicationFilePath());
    QVERIFY(ElevatedHostsWrite::available({u"a.example"_s}));

    ElevatedHostsWrite writer;
    QSignalSpy finished(&writer, &ElevatedHostsWrite::finished);
    if (action == 0)
        writer.start(u"192.0.2.7"_s, {u"a.example"_s, u"b.example"_s});
    else if (action == 1)
        writer.startUndo();
    else
        writer.startRestore(12, false);
    // start* returns before the helper ends, and finished is expected to fire exactly once
    // afterwards.
    QVERIFY(writer.isRunning());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!writer.isRunning());
    // The Outcome is the first argument of the finished signal.
    const auto outcome = finished.at(0).at(0).value<ElevatedHostsWrite::Outcome>();
    QCOMPARE(outcome.status, status);

    QFile f(record);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject got = QJsonDocument::fromJson(f.readAll()).object();
    QStringList arguments;
    for (const QJsonValue& v : got.value(u"arguments"_s).toArray())
        arguments.append(v.toString());
    QCOMPARE(arguments, expected);
    // The helper is told it runs for the window (besides seeing it was elevated across
    // the prompt).
    QCOMPARE(got.value(u"marker"_s).toString(), u"1"_s);
}

// The window's wait for the helper ends, with a message, when the helper does not.
void TestElevationWindows::stuckHelperNotWaitedForLong()
{
#ifdef Q_OS_WIN
    // PINGLARK_STAND_IN_EXIT is left unset, so a helper that ran to its end would exit with 0.
    qputenv("PINGLARK_STAND_IN_RECORD", QFile::encodeName(m_dir.filePath(u"record-stuck.json"_s)));
    // The helper sleeps for 8000 ms, longer than both the 1000 ms wait and the 7000 ms limit
    // below, so only the wait ending can produce finished in time.
    qputenv("PINGLARK_STAND_IN_SLEEP_MS", "8000");
    ElevatedHostsWrite::setCliPathForTesting(QCoreApplication::applicationFilePath());
    // A 1000 ms wait is reported as "1 seconds" in the detail checked below.
    ElevatedHostsWrite::setHelperWaitForTesting(1000);
    ElevatedHostsWrite writer;
    QSignalSpy finished(&writer, &ElevatedHostsWrite::finished);
    QElapsedTimer timer;
    timer.start();
    writer.start(u"192.0.2.7"_s, {u"a.example"_s});
    QVERIFY(finished.wait(7000));
    // A pass shows finished came from the timed-out wait and not from the helper exiting after 8
    // s.
    QVERIFY(timer.elapsed() < 7000); // before the helper ends
    const auto outcome = finished.at(0).at(0).value<ElevatedHostsWrite::Outcome>();
    QCOMPARE(outcome.status, Status::Failed);
    QVERIFY2(outcome.detail.contains(u"did not finish within 1 seconds"_s), qPrintable(outcome.detail));
    QVERIFY(!writer.isRunning());
#endif
}

void TestElevationWindows::helperRefusesOtherCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // The one refusal message expected for every row except the DNS-name row.
    const QString only = u"as the administrator helper only 'hosts write ADDRESS --hosts NAMES'"_s;
    QTest::newRow("another command") << QStringList{u"expand"_s, u"192.0.2.0/30"_s} << 2 << only;
    QTest::newRow("version") << QStringList{u"--version"_s} << 2 << only;
    // Carries the required --hosts names but adds --hosts-file, so the extra option alone must
    // cause the refusal.
    QTest::newRow("another file") << QStringList{u"hosts"_s, u"write"_s, u"--hosts=a.example"_s,
                                                 u"--hosts-file=x"_s, u"192.0.2.7"_s}
                                  << 2 << only;
    // Gives no --hosts list at all, which is refused as well.
    QTest::newRow("stored names") << QStringList{u"hosts"_s, u"write"_s, u"192.0.2.7"_s} << 2 << only;
    QTest::newRow("not a DNS name") << QStringList{u"hosts"_s, u"write"_s, u"--hosts=a_b.example"_s,
                                                   u"192.0.2.7"_s}
                                    << 2 << u"only DNS host names are pinned"_s;
}

void TestElevationWindows::helperRefusesOtherCommands()
{
#ifdef PINGLARK_CLI_PATH
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The marker alone puts the built CLI into helper mode, so its restrictions can be checked
    // without any UAC launch.
    env.insert(u"PINGLARK_ELEVATED_HELPER"_s, u"1"_s);
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(PINGLARK_CLI_PATH), arguments);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), exitCode);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(err.contains(error), qPrintable(err));
    // A refusal must leave standard output empty; the message goes to standard error only.
    QCOMPARE(cli.readAllStandardOutput(), QByteArray());
#else
    QSKIP("needs the built pinglark-cli");
#endif
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // argc is checked before argv[1] is read; QCoreApplication is built first so standIn can read
    // arguments(), and the helper branch returns before any test runs.
    if (qEnvironmentVariableIsSet("PINGLARK_STAND_IN_RECORD") && argc > 1 && qstrcmp(argv[1], "hosts") == 0)
        return standIn();
    TestElevationWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elevation_windows.moc"
