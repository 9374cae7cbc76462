// pinglark-cli's text where it lands: UTF-8 in pipes and files on Windows (the locale's
// encoding elsewhere), wide text in a Windows console whatever its code page, Ctrl-C and
// Ctrl-Break through the console's control handler with status 130.

#include "TestEnv.h"
#include "TlsTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

bool hasChinese(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

#ifdef Q_OS_WIN
struct ConsoleRun
{
    DWORD exitCode = DWORD(-1);
    QString screen;
};

// Runs the command line in this process's console (made here if it has none), with all
// three standard handles on it, and returns its status and what it drew. `interruptAfter`
// sends Ctrl-Break to it after so many milliseconds, when not negative.
ConsoleRun runInConsole(const QStringList& arguments, int interruptAfter = -1)
{
    ConsoleRun run;
    // A console of this test's own (the one it may have been started with may be no real
    // console, as under Wine).
    FreeConsole();
    AllocConsole();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    // Wine's console without a display takes no output.
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE || !WriteConsoleW(out, L" ", 1, &written, nullptr))
        return run;
    // A clean screen, so what is read back is the child's.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(out, &info);
    DWORD cells = DWORD(info.dwSize.X) * DWORD(info.dwSize.Y), done = 0;
    FillConsoleOutputCharacterW(out, L' ', cells, {0, 0}, &done);
    SetConsoleCursorPosition(out, {0, 0});

    QString line = u"\""_s + QDir::toNativeSeparators(QStringLiteral(PINGLARK_CLI_PATH)) + u"\""_s;
    for (const QString& a : arguments)
        line += u' ' + a;
    std::wstring command = line.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    // A group of its own, so that Ctrl-Break reaches it and not this test.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &startup, &process)) {
        CloseHandle(out);
        CloseHandle(in);
        return run;
    }
    if (interruptAfter >= 0) {
        if (WaitForSingleObject(process.hProcess, DWORD(interruptAfter)) == WAIT_TIMEOUT)
            GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
    }
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 999);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    GetConsoleScreenBufferInfo(out, &info);
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(size_t(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, row.data(), DWORD(row.size()), {0, y}, &read);
        run.screen += QString::fromWCharArray(row.data(), int(read)).trimmed() + u'\n';
    }
    CloseHandle(out);
    CloseHandle(in);
    return run;
}
#endif

} // namespace

class TestCliConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pipedTextIsReadable_data();
    void pipedTextIsReadable();
    void consoleGetsWideText();
    void ctrlBreakEndsWith130();
};

void TestCliConsole::initTestCase()
{
    isolateSettings();
#ifndef PINGLARK_CLI_PATH
    QSKIP("needs the built pinglark-cli");
#endif
}

void TestCliConsole::pipedTextIsReadable_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << true << QByteArray();
    QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << 2 << false << QByteArray();
    QTest::newRow("missing hosts file") << QStringList{u"hosts"_s, u"write"_s, u"--hosts=a.example"_s,
                                                       u"--hosts-file=no-such-hosts"_s, u"192.0.2.7"_s}
                                        << 3 << false << QByteArray();
    // The addresses from standard input; the system's own text for the refused connection
    // (in the ANSI code page on Windows) comes out readable too.
    QTest::newRow("refused, from standard input")
        << QStringList{u"test"_s, u"-"_s, u"--repeat"_s, u"1"_s, u"--template"_s,
                       u"https://{}:%1/"_s.arg(TlsTestServer::unusedPort())}
        << 1 << false << QByteArray("127.0.0.1\n");
}

void TestCliConsole::pipedTextIsReadable()
{
#ifdef PINGLARK_CLI_PATH
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"LC_ALL"_s);
    env.remove(u"LC_MESSAGES"_s);
    env.insert(u"LANG"_s, u"zh_CN.UTF-8"_s);
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(dir.path());
    cli.start(QStringLiteral(PINGLARK_CLI_PATH), arguments);
    cli.write(input);
    cli.closeWriteChannel();
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), exitCode);
    const QByteArray bytes = onStdout ? cli.readAllStandardOutput() : cli.readAllStandardError();
    // Whatever the ANSI code page (936 under the test's Wine run), text that leaves for a
    // pipe or a file is UTF-8 on Windows; on Linux the locale's encoding is UTF-8 here.
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    QVERIFY2(!utf8.hasError(), bytes.toHex(' ').left(300).constData());
    QVERIFY2(hasChinese(text) && !text.contains(QChar::ReplacementCharacter), qPrintable(text));
#ifdef Q_OS_WIN
    // Lines end the Windows way on standard error too.
    if (!onStdout)
        QVERIFY2(bytes.endsWith("\r\n") && !bytes.contains("\r\r"), bytes.toHex(' ').right(60).constData());
#endif
#endif
}

void TestCliConsole::consoleGetsWideText()
{
#if defined(Q_OS_WIN) && defined(PINGLARK_CLI_PATH)
    qputenv("LANG", "zh_CN.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    const ConsoleRun run = runInConsole({u"frobnicate"_s});
    if (run.exitCode == DWORD(-1))
        QSKIP("no console could be made here");
    QCOMPARE(run.exitCode, DWORD(2));
    // Drawn as characters, not as bytes of some code page: the Chinese reads back as such.
    QVERIFY2(run.screen.contains(u"pinglark-cli: "_s) && hasChinese(run.screen), qPrintable(run.screen));
#else
    QSKIP("the console is Windows' own");
#endif
}

void TestCliConsole::ctrlBreakEndsWith130()
{
#if defined(Q_OS_WIN) && defined(PINGLARK_CLI_PATH)
    // Expanding every IPv4 address into the console takes far longer than the test waits.
    const ConsoleRun run = runInConsole({u"expand"_s, u"0.0.0.0/0"_s}, 1500);
    if (run.exitCode == DWORD(-1))
        QSKIP("no console could be made here");
    QCOMPARE(run.exitCode, DWORD(130));
#else
    QSKIP("the console's control events are Windows' own (tst_cli sends SIGINT)");
#endif
}

QTEST_GUILESS_MAIN(TestCliConsole)
#include "tst_cli_console.moc"
