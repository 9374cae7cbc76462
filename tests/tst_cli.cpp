/*
 * Runs the command-line program as a child process against a loopback TLS test server, and checks
 * its exit codes, standard output and standard error for each command: usage errors, help, expand,
 * test, check, scan, hosts write and import, its handling of Ctrl-C, and what it refuses under
 * pkexec. init() gives every test fresh scratch folders: one the child reads as XDG_CONFIG_HOME
 * for its settings store, one for the list and hosts files that tempFile() writes. start() builds
 * the child's environment from childEnvironment(). run() feeds any input, closes standard input
 * and collects the result while this thread's event loop keeps serving, because the servers live
 * on it. Tests that make the server drop, delay or reset connections rely on init() switching
 * these off again before the next test.
 */
#include "DelayRelay.h"
#include "LoopbackHttpServer.h"
#include "ProcessRun.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "ip/IpGenerator.h"
#include "ip/IpNetwork.h"
#include "settings/Settings.h"
#include "settings/constants.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Every literal given to the child or compared with its output goes through UTF-8, so non-ASCII
// arguments and patterns keep their characters.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds an argument list from C strings, each decoded as S() does; the data rows use it where no
// argument is computed.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* i : items)
        out << S(i);
    return out;
}

// Splits at each line feed and drops the empty piece after a final line end: "a\nb\n" gives two
// lines, and an empty output gives none, because its single empty piece is removed. Output without
// a final line end also gives its lines, so the tests that care check endsWith('\n') separately.
QStringList lines(const QByteArray& out)
{
    QStringList l = QString::fromUtf8(out).split(u'\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

using Result = ProcessRun;

// On Windows with CR LF read as LF: a rewrite there ends every line with CR LF, which the
// hosts tests check; these check which lines a file holds.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file reads as a marker text, so a comparison with expected contents
    // fails and shows that marker instead of comparing against empty bytes.
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    QByteArray bytes = f.readAll();
#ifdef Q_OS_WIN
    // Only on Windows: there the CR LF row of hostsWrite_data then compares equal to the same LF
    // bytes that Linux reads, and elsewhere a CR left in the file stays visible.
    bytes.replace("\r\n", "\n");
#endif
    return bytes;
}

// A Windows console program gets Ctrl-C through its console control handler, and only a
// process sharing its console can send one; under Wine a program started from a Unix
// shell has no console to share.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_CTRL_C() QSKIP("Ctrl-C reaches a Windows program only through a shared console")
#else
// Elsewhere the macro expands to nothing, and the test goes on to send SIGINT.
#define SKIP_WITHOUT_CTRL_C()
#endif

// Ctrl-C as a terminal sends it.
void interrupt(QProcess& p)
{
#ifdef Q_OS_LINUX
    ::kill(pid_t(p.processId()), SIGINT);
#else
    // No signal is sent here; on Windows every caller has already been skipped by
    // SKIP_WITHOUT_CTRL_C.
    Q_UNUSED(p);
#endif
}

// Where 'test' reads its list from: a file or standard input.
void addListSources()
{
    // Rows shared by the tests that read a list both ways; each of those tests reads fromStdin and
    // either passes "-" and pipes the bytes or writes them to a scratch file.
    QTest::addColumn<bool>("fromStdin");
    QTest::newRow("file") << false;
    QTest::newRow("standard input") << true;
}

// Truncates and reports success only when every byte was written; unlike tempFile() it does not
// stop the run on failure, and settingsAreReadOnly uses it to empty a hosts file between runs.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

// Every test slot runs the program as a separate process with its own environment; only the TLS
// server lives across the whole case, and a test that counts its connections resets its counters
// first.
class TestCli : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;
    // The children's settings store and scratch files; fresh for every test.
    std::unique_ptr<QTemporaryDir> config;
    // Holds the list, hosts and candidate files that tempFile() writes; it is replaced in init(),
    // so no file of an earlier test is seen.
    std::unique_ptr<QTemporaryDir> work;
    // Set by the pkexec tests so that childEnvironment() adds PKEXEC_UID; init() clears it, so
    // later tests run as an ordinary user.
    bool underPkexec = false;

    // The path comes from a build definition; when it is absent, the empty result makes
    // initTestCase() skip the whole case.
    static QString cliPath()
    {
#ifdef PINGLARK_CLI_PATH
        return QString::fromUtf8(PINGLARK_CLI_PATH);
#else
        return QString();
#endif
    }

    // The INI file inside the child's config folder that childStore() and storeSnapshot() read off
    // Windows.
    QString storeFile() const
    {
        return config->path() + S("/Thornwick/Pinglark.conf");
    }
    // The settings store that the children read: an INI file under XDG_CONFIG_HOME on Linux,
    // the user's registry key on Windows (emptied before every test).
    std::unique_ptr<QSettings> childStore() const
    {
#ifdef Q_OS_WIN
        // The registry key is not separated per test, which is why init() clears it before each
        // test and cleanupTestCase() clears it after the last.
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, S("Thornwick"),
                                           S("Pinglark"));
#else
        return std::make_unique<QSettings>(storeFile(), QSettings::IniFormat);
#endif
    }
    // The preferences beside that store, where the pace and the early stop are kept.
    std::unique_ptr<QSettings> childPreferences() const
    {
#ifdef Q_OS_WIN
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, S("Thornwick"),
                                           S("Pinglark-preferences"));
#else
        return std::make_unique<QSettings>(config->path() + S("/Thornwick/Pinglark-preferences.conf"),
                                           QSettings::IniFormat);
#endif
    }
    // Everything the store holds, to show that a child left it alone.
    QByteArray storeSnapshot() const
    {
#ifdef Q_OS_WIN
        // Registry values have no file to compare, so every key and value is streamed in allKeys()
        // order into one byte array; equal arrays mean the same keys with the same values.
        QByteArray out;
        QDataStream stream(&out, QIODevice::WriteOnly);
        const auto s = childStore();
        for (const QString& key : s->allKeys())
            stream << key << s->value(key);
        return out;
#else
        // Off Windows the file's own bytes are compared, so even a rewrite with the same values in
        // another layout shows as a change.
        return readFile(storeFile());
#endif
    }
    QString goodTemplate() const
    {
        // The endpoint that answers every probe with success; most probing tests point the child
        // at it.
        return server->urlTemplate(TlsTestServer::Endpoint::Good);
    }
    QStringList probeArgs() const
    {
        // The options that every probing test passes: the host name the server's certificates
        // carry, the good endpoint's template, and the test CA the child verifies against.
        return {S("--host"),    TlsTestServer::host(), S("--template"),
                goodTemplate(), S("--ca-file"),        server->caFile()};
    }

    QProcessEnvironment childEnvironment() const
    {
        // Starts from this process's environment and changes only what the tests depend on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // On Linux the child reads its settings, and would write them, under this scratch folder
        // and never under the user's own.
        env.insert(S("XDG_CONFIG_HOME"), config->path());
        // What pkexec sets for the program it runs as root.
        if (underPkexec)
            env.insert(S("PKEXEC_UID"), S("1000"));
        // Proxy variables set for the user are removed, so that no proxy stands between the child
        // and the loopback server.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(S(proxy));
        return env;
    }

    // Launches without waiting; callers that need the child running check waitForStarted()
    // themselves, as run() does.
    void start(QProcess& p, const QStringList& args) const
    {
        p.setProgram(cliPath());
        p.setArguments(args);
        p.setProcessEnvironment(childEnvironment());
        p.start();
    }

    // Waits in an event loop, so that servers living on this thread keep answering.
    static Result collect(QProcess& p, int timeoutMs)
    {
        return collectServingEvents(p, timeoutMs);
    }

    // If the child does not start within 10 s, a default-constructed Result is returned instead of
    // waiting any longer.
    Result run(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 60000) const
    {
        QProcess p;
        start(p, args);
        if (!p.waitForStarted(10000))
            return {};
        // Input is written before the write channel closes, so the child reads it followed by end
        // of file; with no input it meets end of file at once, which ends a "test -" run with an
        // empty list.
        if (!input.isEmpty())
            p.write(input);
        // Closed even when there is no input, so that a child reading standard input is not left
        // waiting for more.
        p.closeWriteChannel();
        return collect(p, timeoutMs);
    }

    // Writes the program's defaults first, so the store holds every key, which settingsAreReadOnly
    // shows is what the program takes as it is; then the language and the hosts to save. The sync
    // and the status check make sure the child reads these values from a finished file.
    void writeStore(const QString& language, const QStringList& saveHosts)
    {
        const auto s = childStore();
        Settings::writeDefaults(*s, S("fusion"), QVariant(S("Sans Serif,10")));
        s->setValue(Settings::kLanguage, language);
        Settings::setSaveHosts(*s, saveHosts);
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
    }

    // A test without its file means nothing, so a failed write aborts the whole run with qFatal
    // rather than letting a test pass on a missing file.
    QString tempFile(const QString& name, const QByteArray& content)
    {
        const QString path = work->filePath(name);
        if (!writeFile(path, content))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // The server is made once for the whole case; its ports and its CA file stay the same in every
    // test.
    void initTestCase()
    {
        isolateSettings();
        // A missing or non-executable program skips every test instead of failing each one.
        if (cliPath().isEmpty() || !QFileInfo(cliPath()).isExecutable())
            QSKIP("pinglark-cli is not built");
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
    }

    // Fresh folders and the server's injected failures switched off, so a test that stops early at
    // a failed check leaves nothing behind for the next one.
    void init()
    {
        config = std::make_unique<QTemporaryDir>();
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid() && work->isValid());
        server->setDroppedAddresses({});
        server->setResponseDelayMs(0);
        server->resetConnections(0, 0);
        underPkexec = false;
#ifdef Q_OS_WIN
        // Unlike the per-test folder on Linux, the registry store persists between tests, so it is
        // emptied here.
        childStore()->clear();
#endif
    }

    void cleanupTestCase()
    {
#ifdef Q_OS_WIN
        childStore()->clear();
#endif
    }

    // Each row is a command line that must be refused with exit 2, and a text its standard error
    // must contain; because the text is a substring, a row can match just the start of a longer
    // message, as "--count needs" does.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");

        QTest::newRow("no command") << QStringList() << S("missing command");
        QTest::newRow("unknown command") << L({"frobnicate"}) << S("unknown command \"frobnicate\"");
        // Options belong after the command word, so --json before "test" is refused.
        QTest::newRow("option before command") << L({"--json", "test"}) << S("before the command");
        QTest::newRow("unknown option") << L({"test", "--fast"}) << S("test has no option \"--fast\"");
        QTest::newRow("single-dash option") << L({"scan", "-x"}) << S("unknown option \"-x\"");
        QTest::newRow("option of another command")
            << L({"expand", "1.2.3.4", "--host", "a"}) << S("expand has no option \"--host\"");
        QTest::newRow("missing value") << L({"test", "--host"}) << S("--host needs a value");
        QTest::newRow("value on a flag")
            << L({"expand", "1.2.3.4", "--random=yes"}) << S("--random takes no value");
        // The message names the bounds: 1 to 1024 workers, so 0 is refused.
        QTest::newRow("workers zero")
            << L({"test", "--workers", "0"}) << S("--workers must be from 1 to 1024");
        QTest::newRow("workers text") << L({"test", "--workers=many"}) << S("--workers needs a whole number");
        // A leading sign is not taken as part of a whole number, so "+4" is refused the same way
        // "many" is.
        QTest::newRow("workers signed")
            << L({"test", "--workers", "+4"}) << S("--workers needs a whole number");
        QTest::newRow("repeat too high")
            << L({"test", "--repeat", "101"}) << S("--repeat must be from 1 to 100");
        QTest::newRow("timeout negative")
            << L({"test", "--timeout", "-1"}) << S("--timeout must be from 0.1");
        QTest::newRow("timeout text") << L({"test", "--timeout", "soon"}) << S("--timeout needs a number");
        QTest::newRow("limit zero") << L({"scan", "1.2.3.4", "--limit", "0"}) << S("--limit must be from 1");
        QTest::newRow("rate negative")
            << L({"test", "--rate", "-1"}) << S("--rate must be from 0 (no limit)");
        QTest::newRow("rate too high")
            << L({"scan", "--rate=10001"}) << S("--rate must be from 0 (no limit) to 10000");
        QTest::newRow("rate text") << L({"check", "127.0.0.1", "--rate", "fast"})
                                   << S("--rate needs a number");
        // strtod accepts the text "nan" as a number; the program still refuses it as a rate.
        QTest::newRow("rate not a number") << L({"repin", "--rate", "nan"}) << S("--rate needs a number");
        QTest::newRow("enough zero") << L({"test", "--enough", "0"}) << S("--enough must be from 1");
        QTest::newRow("enough text") << L({"test", "--enough", "some"}) << S("--enough needs a whole number");
        // --enough, --keep-going, --csv and --write-hosts shape the test that follows a scan, so a
        // scan without --then-test refuses each of them.
        QTest::newRow("scan enough without test")
            << L({"scan", "1.2.3.4", "--enough", "3"}) << S("--enough needs --then-test");
        QTest::newRow("check takes no enough")
            << L({"check", "127.0.0.1", "--enough", "2"}) << S("check has no option \"--enough\"");
        QTest::newRow("hosts show rate without check")
            << L({"hosts", "show", "--rate", "5"}) << S("--rate needs --check");
        QTest::newRow("count negative") << L({"expand", "1.2.3.4", "--count", "-1"}) << S("--count needs");
        QTest::newRow("csv and json")
            << L({"test", "--csv", "--json"}) << S("--csv and --json exclude each other");
        QTest::newRow("two files") << L({"test", "a", "b"}) << S("test takes at most one FILE");
        QTest::newRow("check without address") << L({"check"}) << S("check needs exactly one ADDRESS");
        QTest::newRow("check of two addresses")
            << L({"check", "127.0.0.1", "127.0.0.2"}) << S("check needs exactly one ADDRESS");
        QTest::newRow("check takes no workers")
            << L({"check", "127.0.0.1", "--workers", "2"}) << S("check has no option \"--workers\"");
        QTest::newRow("check of a name")
            << L({"check", "localhost"}) << S("\"localhost\" is not an IP address");
        QTest::newRow("scan keep-going without test")
            << L({"scan", "1.2.3.4", "--keep-going"}) << S("--keep-going needs --then-test");
        QTest::newRow("scan csv without test")
            << L({"scan", "1.2.3.4", "--csv"}) << S("--csv needs --then-test");
        QTest::newRow("scan write-hosts without test")
            << L({"scan", "1.2.3.4", "--write-hosts"}) << S("--write-hosts needs --then-test");
        QTest::newRow("hosts-file without write")
            << L({"test", "--hosts-file", "/tmp/x"}) << S("--hosts-file needs --write-hosts");
        QTest::newRow("expand without range")
            << L({"expand", "--random"}) << S("expand needs at least one RANGE");
        QTest::newRow("hosts alone") << L({"hosts"}) << S("hosts needs a subcommand");
        QTest::newRow("hosts read") << L({"hosts", "read"}) << S("unknown hosts subcommand \"read\"");
        QTest::newRow("hosts write nothing") << L({"hosts", "write"}) << S("exactly one ADDRESS");
        QTest::newRow("import nothing") << L({"import"}) << S("import needs exactly one URL");
        QTest::newRow("import unknown list")
            << L({"import", "--online", "official4,bogus"}) << S("unknown online list \"bogus\"");
        QTest::newRow("import no list")
            << L({"import", "--online"}) << S("--online needs at least one list name");
        QTest::newRow("help on nothing") << L({"help", "frob"}) << S("no help on \"frob\"");
        // Checked before anything is probed.
        QTest::newRow("bad template") << L({"test", "--template", "https://{}/{}"})
                                      << S("invalid request template \"https://{}/{}\" (from --template)");
        QTest::newRow("template without URL")
            << L({"test", "--template", "{}"}) << S("does not make an http");
        // The expected text ends with the line end, so the row also checks that nothing follows
        // the path and the reason on that line.
        QTest::newRow("missing CA file")
            << L({"test", "--ca-file", "/nonexistent/ca.pem"})
            << S("cannot use --ca-file /nonexistent/ca.pem: there is no such file\n");
        QTest::newRow("CA file a folder")
            << L({"test", "--ca-file", "."}) << S("cannot use --ca-file .: it is not a file\n");
        QTest::newRow("missing list file")
            << L({"test", "/nonexistent/list.txt"}) << S("cannot read /nonexistent/list.txt");
        QTest::newRow("import not a URL") << L({"import", "ftp://example.invalid/x"})
                                          << S("\"ftp://example.invalid/x\" is not an http or https URL");
    }

    // Besides exit 2 and the message, standard output must stay empty, so a script reading it
    // never gets a partial result from a refused command.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = run(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromLocal8Bit(r.err).contains(message), r.err.constData());
        QVERIFY2(r.out.isEmpty(), r.out.constData());
    }

    void refusedBeforeProbing_data()
    {
        QTest::addColumn<QStringList>("args"); // after "test LIST" ("scan" rows give their own)
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("storedValue");
        QTest::addColumn<QString>("message");
        // withGood pairs each bad --host with a good template, so the host is the only thing the
        // command can refuse in those rows.
        const QString good = goodTemplate();
        const QStringList withGood = {S("--template"), good};
        QTest::newRow("blank --host") << QStringList{S("--host"), S(" ")} + withGood << QString() << QString()
                                      << S("invalid host name \" \" (from --host)");
        QTest::newRow("blank inside --host")
            << QStringList{S("--host"), S("bad host.test")} + withGood << QString() << QString()
            << S("invalid host name \"bad host.test\" (from --host)");
        // The echoed name keeps its CR LF, which is why refusedBeforeProbing counts the message's
        // own line ends when it checks that standard error holds a single message.
        QTest::newRow("line break in --host")
            << QStringList{S("--host"), S("a.test\r\nX-Evil: 1")} + withGood << QString() << QString()
            << S("invalid host name \"a.test\r\nX-Evil: 1\" (from --host)");
        QTest::newRow("slash in --host") << QStringList{S("--host"), S("a.test/x")} + withGood << QString()
                                         << QString() << S("invalid host name \"a.test/x\" (from --host)");
        // The template must put the address where {} stands, in the host part; a template that
        // names a host is refused.
        QTest::newRow("--template with a host name")
            << L({"--template", "https://example.test/{}"}) << QString() << QString()
            << S("invalid request template \"https://example.test/{}\" (from --template): it does not make "
                 "an "
                 "http or https URL with an IP address (");
        QTest::newRow("--template without {} and a host name")
            << L({"--template", "https://example.test/"}) << QString() << QString()
            << S("invalid request template \"https://example.test/\" (from --template)");
        QTest::newRow("--template with credentials")
            << L({"--template", "https://user@{}/"}) << QString() << QString()
            << S("\"https://user@{}/\" (from --template)");
        QTest::newRow("--template with port 0") << L({"--template", "https://{}:0/"}) << QString()
                                                << QString() << S("\"https://{}:0/\" (from --template)");
        QTest::newRow("--template of another scheme") << L({"--template", "ftp://{}/"}) << QString()
                                                      << QString() << S("\"ftp://{}/\" (from --template)");
        QTest::newRow("scan with a bad --host")
            << QStringList{S("scan"), S("127.0.0.1"), S("--host"), S("bad host")} + withGood << QString()
            << QString() << S("invalid host name \"bad host\" (from --host)");
        // Rows with a stored key put the bad value in the settings instead of on the command line,
        // and the message then names the settings as its source.
        QTest::newRow("stored host") << withGood << Settings::kHost << S("bad host")
                                     << S("invalid host name \"bad host\" (from the settings)");
        QTest::newRow("stored template with port 0")
            << QStringList{S("--host"), TlsTestServer::host()} << Settings::kTemplate << S("https://{}:0/x")
            << S("invalid request template \"https://{}:0/x\" (from the settings): it does not make");
        QTest::newRow("stored template with two {}")
            << QStringList{S("--host"), TlsTestServer::host()} << Settings::kTemplate << S("https://{}/{}")
            << S("invalid request template \"https://{}/{}\" (from the settings): it may hold");
    }

    // A host name or template that fails every probe is refused before the first one.
    void refusedBeforeProbing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, storedKey);
        QFETCH(QString, storedValue);
        QFETCH(QString, message);
        // The store is made complete, with a good host and template, and then the one key under
        // test is overwritten, so the bad stored value is the only fault.
        if (!storedKey.isEmpty()) {
            writeStore(S("en_US"), {});
            const auto s = childStore();
            s->setValue(Settings::kHost, TlsTestServer::host());
            s->setValue(Settings::kTemplate, goodTemplate());
            s->setValue(storedKey, storedValue);
        }
        // Rows other than scan run "test" on a one-address loopback list, so the list exists and
        // cannot be the reason for the refusal.
        if (args.value(0) != u"scan")
            args = QStringList{S("test"), tempFile(S("list.txt"), "127.0.0.1\n")} + args;
        // The test CA is always given, so certificate verification is never what stops the run.
        args << S("--ca-file") << server->caFile();
        // Only this run's connections are counted, so a total of zero at the end proves the
        // refusal came before any probe.
        server->resetCounters();
        const Result r = run(args);
#ifdef Q_OS_WIN
        // The child's CR LF line ends are read as LF, a CR LF inside the echoed name too.
        message.replace(S("\r\n"), S("\n"));
#endif
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        // Exactly one message: its own line breaks plus its final line end. For the CR LF host row
        // that is 1 + 1 = 2 line feeds on standard error.
        QCOMPARE(r.err.count('\n'), 1 + QString(message).count(u'\n'));
        QVERIFY2(r.out.isEmpty(), r.out.constData());
        QCOMPARE(server->acceptedTotal(), 0);
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        // Help goes to standard output with exit 0 and an empty standard error, whichever way it
        // is asked for.
        QTest::newRow("tool") << L({"--help"}) << S("Usage: pinglark-cli COMMAND");
        QTest::newRow("tool -h") << L({"-h"}) << S("Usage: pinglark-cli COMMAND");
        QTest::newRow("help") << L({"help"}) << S("Usage: pinglark-cli COMMAND");
        QTest::newRow("test") << L({"test", "--help"}) << S("Usage: pinglark-cli test");
        // A help flag wins over an earlier mistake: "--bogus" would otherwise be a usage error
        // with exit 2.
        QTest::newRow("scan after a mistake")
            << L({"scan", "--bogus", "-h"}) << S("Usage: pinglark-cli scan");
        QTest::newRow("expand") << L({"help", "expand"}) << S("Usage: pinglark-cli expand");
        QTest::newRow("hosts") << L({"hosts", "--help"}) << S("Usage: pinglark-cli hosts SUBCOMMAND");
        QTest::newRow("hosts write") << L({"hosts", "write", "--help"})
                                     << S("Usage: pinglark-cli hosts write");
        QTest::newRow("import") << L({"import", "--help"}) << S("Usage: pinglark-cli import");
        QTest::newRow("check") << L({"help", "check"}) << S("Usage: pinglark-cli check");
    }

    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, usage);
        const Result r = run(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(QString::fromUtf8(r.out).startsWith(usage), r.out.constData());
        QVERIFY(r.err.isEmpty());
    }

    // The rows show the host rule: an IPv4 network wider than /31 loses its network and broadcast
    // addresses (a /30 of four gives two), /31 and /32 keep all of theirs; an IPv6 network wider
    // than /127 loses only its all-zero first address (a /126 gives three of four).
    void expandInOrder_data()
    {
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("IPv4 /30: middle two") << L({"192.0.2.0/30"}) << L({"192.0.2.1", "192.0.2.2"});
        QTest::newRow("IPv4 /31: both") << L({"192.0.2.0/31"}) << L({"192.0.2.0", "192.0.2.1"});
        QTest::newRow("IPv4 /32 and bare")
            << L({"192.0.2.7/32", "192.0.2.9"}) << L({"192.0.2.7", "192.0.2.9"});
        QTest::newRow("IPv4 /29") << L({"10.1.2.8/29"})
                                  << L({"10.1.2.9", "10.1.2.10", "10.1.2.11", "10.1.2.12", "10.1.2.13",
                                        "10.1.2.14"});
        QTest::newRow("netmask") << L({"10.0.0.0/255.255.255.252"}) << L({"10.0.0.1", "10.0.0.2"});
        QTest::newRow("host mask") << L({"10.0.0.4/0.0.0.3"}) << L({"10.0.0.5", "10.0.0.6"});
        QTest::newRow("IPv6 /126: last kept")
            << L({"2001:db8::/126"}) << L({"2001:db8::1", "2001:db8::2", "2001:db8::3"});
        QTest::newRow("IPv6 /127: both") << L({"2001:db8::/127"}) << L({"2001:db8::", "2001:db8::1"});
        // The output is in the RFC 5952 text form, lower case with the zero run shortened,
        // whatever form the input took.
        QTest::newRow("IPv6 /128") << L({"2001:DB8:0:0:1:0:0:1"}) << L({"2001:db8::1:0:0:1"});
        QTest::newRow("RFC 5952: first of equal zero runs")
            << L({"2001:db8:0:0:1:0:0:0/126"})
            << L({"2001:db8::1:0:0:1", "2001:db8::1:0:0:2", "2001:db8::1:0:0:3"});
        QTest::newRow("RFC 5952: one zero group stays")
            << L({"2001:db8:0:1:1:1:1:0/127"}) << L({"2001:db8:0:1:1:1:1:0", "2001:db8:0:1:1:1:1:1"});
        QTest::newRow("networks in list order, repeats kept")
            << L({"192.0.2.4/31", "10.0.0.0/31", "192.0.2.4/31"})
            << L({"192.0.2.4", "192.0.2.5", "10.0.0.0", "10.0.0.1", "192.0.2.4", "192.0.2.5"});
        QTest::newRow("mixed families")
            << L({"::/127", "0.0.0.0/31"}) << L({"::", "::1", "0.0.0.0", "0.0.0.1"});
        QTest::newRow("IPv4-mapped: hexadecimal groups")
            << L({"::ffff:127.0.0.0/127", "::ffff:7f00:100/127"})
            << L({"::ffff:7f00:0", "::ffff:7f00:1", "::ffff:7f00:100", "::ffff:7f00:101"});
        // The last address of each family is reached: the IPv4 /30 at the top ends at .254,
        // leaving out .255 as its broadcast, while the IPv6 /127 keeps the all-ones address.
        QTest::newRow("top of the space")
            << L({"255.255.255.252/30", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe/127"})
            << L({"255.255.255.253", "255.255.255.254", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe",
                  "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"});
    }

    void expandInOrder()
    {
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, expected);
        const Result r = run(QStringList{S("expand")} + ranges);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out), expected);
        // The last line is ended too, so a reader that takes whole lines also gets the final
        // address.
        QVERIFY(r.out.endsWith('\n'));
    }

    // The command formats raw numbers itself; it must print what the scanner is fed,
    // byte for byte and in the same order.
    void expandMatchesScanSource_data()
    {
        QTest::addColumn<QStringList>("ranges");
        QTest::newRow("IPv4 /15") << L({"142.250.0.0/15"});
        QTest::newRow("IPv6 /112 and IPv4") << L({"2607:f8b0:4005:801::/112", "127.0.0.0/22"});
        QTest::newRow("IPv4-mapped and zero runs") << L({"::ffff:0.0.0.0/120", "::/120", "1:0:0:1::/116"});
    }

    // The expected text is built in this process from the generator the scan uses and compared
    // with the child's output; the sizes are compared first, so a mismatch shows up as two numbers
    // before the full comparison of a large output.
    void expandMatchesScanSource()
    {
        QFETCH(QStringList, ranges);
        QList<IpNetwork> networks;
        for (const QString& t : ranges)
            networks << *IpNetwork::fromString(t);
        IpGenerator gen = ip_generator(networks, false);
        QByteArray expected;
        // Each address is followed by a line feed, as expand prints it; the loop ends when next()
        // yields no value.
        while (std::optional<QString> ip = gen.next())
            expected += ip->toLatin1() + '\n';
        const Result r = run(QStringList{S("expand")} + ranges);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.size(), expected.size());
        QVERIFY(r.out == expected);
    }

    void expandRandomised_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("chunkPrefix");
        QTest::addColumn<int>("count");
        // count is the host rule applied per chunk: a /24 chunk keeps 254 of 256, so a /23 gives 2
        // x 254 = 508 and a /15 gives 512 x 254 = 130048; a /23 chunk keeps 510, so a /14 gives
        // 512 x 510 = 261120; an IPv6 /120 chunk loses only its zero address, so 256 x 255 =
        // 65280.
        QTest::newRow("IPv4 /24: one chunk, ascending") << S("10.9.8.0/24") << 24 << 254;
        QTest::newRow("IPv4 /23: two /24 chunks") << S("10.0.0.0/23") << 24 << 508;
        QTest::newRow("IPv4 /15: 512 /24 chunks") << S("142.250.0.0/15") << 24 << 130048;
        QTest::newRow("IPv4 /14: 512 /23 chunks") << S("142.248.0.0/14") << 23 << 261120;
        QTest::newRow("IPv6 /112: 256 /120 chunks") << S("2001:db8::/112") << 120 << 65280;
    }

    // A permutation of the chunked set: the host rule per chunk, each chunk ascending,
    // pass k giving the k-th address of every chunk.
    void expandRandomised()
    {
        QFETCH(QString, range);
        QFETCH(int, chunkPrefix);
        QFETCH(int, count);
        const Result r = run({S("expand"), S("--random"), range});
        QCOMPARE(r.exitCode, 0);
        const QStringList got = lines(r.out);
        QCOMPARE(got.size(), count);

        const IpNetwork net = *IpNetwork::fromString(range);
        // Bits below the chunk's prefix: 32 - 24 = 8 for an IPv4 /24 chunk, 128 - 120 = 8 for an
        // IPv6 /120 chunk.
        const int chunkHostBits = net.maxPrefixLength() - chunkPrefix;
        // Number of chunks, for example 1 << (24 - 15) = 512 for the /15 row; the largest
        // difference in the rows is 9, so the shift fits an int.
        const int chunks = 1 << (chunkPrefix - net.prefixLength());
        // Every chunk gives the same number of addresses, so count divides evenly: 130048 / 512 =
        // 254.
        const qsizetype perChunk = count / chunks;
        std::map<UInt128, qsizetype> taken; // chunk -> addresses seen
        QSet<QString> seen;
        for (qsizetype i = 0; i < got.size(); ++i) {
            const std::optional<IpAddress> a = IpAddress::fromString(got[i]);
            QVERIFY2(a, qPrintable(got[i]));
            QVERIFY2(!seen.contains(got[i]), qPrintable(got[i]));
            seen.insert(got[i]);
            // Clearing the chunk's host bits gives the chunk's base address, the key under which
            // that chunk's addresses are counted.
            const UInt128 base = a->value & ~UInt128::lowMask(chunkHostBits);
            // Clearing all of the network's host bits must give the network itself, so no printed
            // address lies outside the range.
            QCOMPARE(base & ~UInt128::lowMask(net.hostBits()), net.address());
            qsizetype& n = taken[base];
            // Pass n gives the chunk's (n+1)-th host address; every chunk is in each pass.
            QCOMPARE(i / chunks, n);
            QCOMPARE(a->value, base + UInt128(std::uint64_t(n) + 1));
            ++n;
        }
        // Every chunk appears, each exactly perChunk times; together with the duplicate check this
        // makes the output a permutation of the whole set.
        QCOMPARE(taken.size(), std::size_t(chunks));
        for (const auto& [base, n] : taken)
            QCOMPARE(n, perChunk);
    }

    void expandCount()
    {
        // --count caps the output, whether it comes before or after the range; 0 prints nothing
        // and still exits 0.
        Result r = run({S("expand"), S("10.0.0.0/8"), S("--count"), S("3")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out), L({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
        r = run({S("expand"), S("--count=0"), S("10.0.0.0/8")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
        // An IPv6 /64 never ends on its own; --count bounds it.
        r = run({S("expand"), S("2001:db8::/64"), S("--count"), S("100000")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count('\n'), 100000);
    }

    void invalidRange_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("host bits") << L({"expand", "142.250.0.1/15"})
                                   << S("invalid range \"142.250.0.1/15\": host bits are set");
        QTest::newRow("prefix too long") << L({"expand", "1.2.3.4/33"}) << S("invalid range \"1.2.3.4/33\":");
        QTest::newRow("blank") << L({"expand", " 1.2.3.4"})
                               << S("invalid range \" 1.2.3.4\": the range contains a blank");
        QTest::newRow("empty") << L({"expand", ""}) << S("invalid range \"\": the range is empty");
        QTest::newRow("two slashes") << L({"expand", "1.2.3.0/24/1"}) << S("more than one \"/\"");
        QTest::newRow("zone") << L({"expand", "fe80::1%eth0"}) << S("zone suffix");
        QTest::newRow("leading zero") << L({"expand", "10.0.0.01"}) << S("invalid range \"10.0.0.01\"");
        QTest::newRow("first bad one named")
            << L({"expand", "10.0.0.0/30", "10.0.0.1/30", "x"}) << S("invalid range \"10.0.0.1/30\"");
        QTest::newRow("scan") << L({"scan", "127.0.0.0/8", "127.0.0.1/8"})
                              << S("invalid range \"127.0.0.1/8\"");
    }

    void invalidRange()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // Read before the run, because the counters are not reset here; an unchanged total shows
        // that nothing was probed before the refusal, which is what the scan row needs.
        const int accepted = server->acceptedTotal();
        const Result r = run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QCOMPARE(server->acceptedTotal(), accepted);
    }

    void testJson()
    {
        server->setDroppedAddresses({S("127.0.0.2")});
        const QString list = tempFile(S("list.txt"), "127.0.0.1\r\n127.0.0.2\n\n   \nnot-an-ip\n127.0.0.1");
        const Result r = run(QStringList{S("test"), list, S("--json"), S("--repeat"), S("2"), S("--workers"),
                                         S("4"), S("--timeout"), S("3")} +
                             probeArgs());
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QJsonParseError perr{};
        const QJsonObject root = QJsonDocument::fromJson(r.out, &perr).object();
        QCOMPARE(perr.error, QJsonParseError::NoError);
        QCOMPARE(root.value(S("host")).toString(), TlsTestServer::host());
        // toBool() with the opposite default makes a missing key fail as well as a wrong value;
        // the same holds for the next two checks.
        QCOMPARE(root.value(S("cancelled")).toBool(true), false);
        QCOMPARE(root.value(S("tested")).toBool(false), true);

        QCOMPARE(root.value(S("keep_going")).toBool(true), false);

        // An address listed twice is tested twice.
        const QJsonArray results = root.value(S("results")).toArray();
        QCOMPARE(results.size(), 2);
        double previous = 0;
        for (const QJsonValue& v : results) {
            const QJsonObject o = v.toObject();
            QCOMPARE(o.value(S("address")).toString(), S("127.0.0.1"));
            const QJsonArray probes = o.value(S("probes")).toArray();
            QCOMPARE(probes.size(), 2);
            const double a = probes[0].toDouble();
            const double b = probes[1].toDouble();
            const double mean = o.value(S("mean")).toDouble();
            // mean is exactly the average of the two probe times in the JSON, so the comparison
            // can be exact.
            QCOMPARE(mean, (a + b) / 2);
            // Each probe finished under the 3 s --timeout, so the mean is below 3.
            QVERIFY(mean > 0 && mean < 3);
            QVERIFY(mean >= previous); // fastest first
            previous = mean;
            // The spread of the answers, and where each probe's time went.
            QCOMPARE(o.value(S("median")).toDouble(), mean);
            QCOMPARE(o.value(S("min")).toDouble(), std::min(a, b));
            QCOMPARE(o.value(S("max")).toDouble(), std::max(a, b));
            // With two samples the standard deviation over both is half their difference: 0.010
            // and 0.014 give 0.002; the tolerance absorbs rounding.
            QVERIFY(std::abs(o.value(S("stddev")).toDouble() - std::abs(a - b) / 2) < 1e-12);
            const QJsonArray phases = o.value(S("phases")).toArray();
            QCOMPARE(phases.size(), 2);
            for (qsizetype i = 0; i < phases.size(); ++i) {
                const QJsonObject p = phases[i].toObject();
                QCOMPARE(p.value(S("latency")).toDouble(), probes[i].toDouble());
                // A passed probe's latency is the sum of its connect, TLS and request phases,
                // within floating-point rounding.
                const double sum = p.value(S("connect")).toDouble() + p.value(S("tls")).toDouble() +
                                   p.value(S("request")).toDouble();
                QVERIFY(p.value(S("tls")).toDouble() > 0);
                QVERIFY2(std::abs(sum - probes[i].toDouble()) < 1e-9, qPrintable(QString::number(sum)));
                // The phases of a passed probe carry no failure kind.
                QVERIFY(!p.contains(S("kind")));
            }
        }

        const QJsonArray failures = root.value(S("failures")).toArray();
        QCOMPARE(failures.size(), 2);
        // The dropped address comes first, as it did in the list.
        const QJsonObject dropped = failures[0].toObject();
        QCOMPARE(dropped.value(S("address")).toString(), S("127.0.0.2"));
        QVERIFY(!dropped.value(S("kind")).toString().isEmpty());
        QVERIFY(dropped.value(S("message")).isString());
        // No probe answered, so its list of probe times is empty.
        QCOMPARE(dropped.value(S("probes")).toArray().size(), 0);
        // Closed right after the accept: the handshake is where it failed.
        QCOMPARE(dropped.value(S("failed_phase")).toString(), S("tls"));
        const QJsonArray droppedPhases = dropped.value(S("phases")).toArray();
        QCOMPARE(droppedPhases.size(), 1);
        const QJsonObject failedProbe = droppedPhases[0].toObject();
        // Latency and request are null rather than zero because they never completed; connect has
        // a time, and tls has a number for the time until the failure.
        QVERIFY(failedProbe.value(S("latency")).isNull());
        QVERIFY(failedProbe.value(S("connect")).toDouble() > 0);
        QVERIFY(failedProbe.value(S("tls")).isDouble());
        QVERIFY(failedProbe.value(S("request")).isNull());
        QCOMPARE(failedProbe.value(S("failed_phase")).toString(), S("tls"));
        // The failed probe's kind is the same as the one reported for its address.
        QCOMPARE(failedProbe.value(S("kind")).toString(), dropped.value(S("kind")).toString());
        const QJsonObject garbage = failures[1].toObject();
        QCOMPARE(garbage.value(S("address")).toString(), S("not-an-ip"));
        QCOMPARE(garbage.value(S("kind")).toString(), S("InvalidAddress"));
        // Text that is not an address fails in the setup phase, before any connection.
        QCOMPARE(garbage.value(S("failed_phase")).toString(), S("setup"));
    }

    // --enough: no address starts once that many have passed; the report says so, on
    // standard error and in the JSON.
    void testEnough()
    {
        // Thirty addresses with the second one dropped, one worker and one probe each: .1 passes,
        // .2 fails, .3 and .4 pass, so the run stops after four connections with 30 - 4 = 26
        // addresses untested.
        QByteArray list;
        for (int i = 1; i <= 30; ++i)
            list += "127.0.8." + QByteArray::number(i) + '\n';
        server->setDroppedAddresses({S("127.0.8.2")});
        server->resetCounters();
        const Result r = run(QStringList{S("test"), tempFile(S("list.txt"), list), S("--json"), S("--enough"),
                                         S("3"), S("--workers"), S("1"), S("--repeat"), S("1")} +
                             probeArgs());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QByteArray("pinglark-cli: stopped after 3 addresses passed, as 3 were enough; "
                                   "addresses of the list not tested: 26\n"));
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(root.value(S("results")).toArray().size(), 3);
        QCOMPARE(root.value(S("failures")).toArray().size(), 1);
        const QJsonObject enough = root.value(S("enough")).toObject();
        QCOMPARE(enough.value(S("limit")).toInt(), 3);
        QCOMPARE(enough.value(S("reached")).toBool(), true);
        QCOMPARE(enough.value(S("untested")).toInt(), 26);
        // The four accepted connections include the one of the failed .2.
        QCOMPARE(server->acceptedTotal(), 4);

        // Addresses read as they arrive: how many more there were is not known.
        const Result piped = run(QStringList{S("test"), S("-"), S("--enough"), S("2"), S("--workers"), S("1"),
                                             S("--repeat"), S("1")} +
                                     probeArgs(),
                                 list);
        QCOMPARE(piped.exitCode, 0);
        // Two passed lines on standard output; read from standard input, the number of untested
        // addresses is not given.
        QCOMPARE(lines(piped.out).size(), 2);
        QCOMPARE(piped.err,
                 QByteArray("pinglark-cli: stopped after 2 addresses passed, as 2 were enough; the "
                            "rest of the input was not tested\n"));
    }

    // A middlebox that starts resetting connections: the test halves its pace, says so on
    // standard error, and its JSON tells how far.
    void testSaysItSlowedDown()
    {
        QByteArray list;
        for (int i = 1; i <= 200; ++i)
            list += "127.0." + QByteArray::number(10 + i / 256) + '.' + QByteArray::number(i % 256) + '\n';
        // Connection resets are on for this run only; they are switched off right after it, and
        // init() switches them off too.
        server->resetConnections(40, 40);
        const Result r = run(QStringList{S("test"), tempFile(S("list.txt"), list), S("--json"), S("--rate"),
                                         S("200"), S("--workers"), S("8"), S("--repeat"), S("1")} +
                             probeArgs());
        server->resetConnections(0, 0);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(
            r.err.startsWith("pinglark-cli: the test slowed down: the network began to cut connections ("),
            r.err.constData());
        // The message names 200, the starting rate given with --rate.
        QVERIFY2(r.err.contains("% before), so new connections went from 200 to "), r.err.constData());
        const QJsonObject pace = QJsonDocument::fromJson(r.out).object().value(S("pace")).toObject();
        QCOMPARE(pace.value(S("rate")).toDouble(), 200.0);
        QCOMPARE(pace.value(S("slowed")).toBool(), true);
        QVERIFY(pace.value(S("slowdowns")).toInt() >= 1);
        QCOMPARE(pace.value(S("from")).toDouble(), 200.0);
        // At least one halving from 200 leaves 100 or less.
        QVERIFY(pace.value(S("slowest")).toDouble() <= 100);
        QVERIFY(pace.value(S("cut_share")).toDouble() >= 0.5);
    }

    // Where a run's rate and early stop come from: the option, else the preferences, else
    // none. The JSON tells what the run used.
    void rateAndEnoughFromThePreferences_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QVariant>("storedRate");
        QTest::addColumn<QVariant>("storedEnough");
        QTest::addColumn<QJsonValue>("rate");
        QTest::addColumn<QJsonValue>("enough");
        // An invalid QVariant means nothing is stored; JSON null means the run used no rate limit
        // or no early stop.
        const QVariant none;
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("test: nothing set") << L({"test"}) << none << none << null << null;
        QTest::newRow("test: stored")
            << L({"test"}) << QVariant(40) << QVariant(1) << QJsonValue(40) << QJsonValue(1);
        // --rate 0 means no limit and overrides the stored 40, so the JSON rate is null; an option
        // wins even when it asks for less.
        QTest::newRow("test: options over stored") << L({"test", "--rate", "0", "--enough", "2"})
                                                   << QVariant(40) << QVariant(1) << null << QJsonValue(2);
        // Stored values out of range or not numbers are ignored rather than refused: the run goes
        // on as if nothing were stored.
        QTest::newRow("test: stored out of range")
            << L({"test"}) << QVariant(-5) << QVariant(S("many")) << null << null;
        // check has no --enough; its enough value is undefined and never compared, because the
        // test returns before that check.
        QTest::newRow("check: the test's stored rate")
            << L({"check", "127.0.0.4"}) << QVariant(40) << none << QJsonValue(40) << QJsonValue();
        QTest::newRow("check: option") << L({"check", "127.0.0.4", "--rate", "2.5"}) << QVariant(40) << none
                                       << QJsonValue(2.5) << QJsonValue();
    }
    void rateAndEnoughFromThePreferences()
    {
        QFETCH(QStringList, args);
        QFETCH(QVariant, storedRate);
        QFETCH(QVariant, storedEnough);
        QFETCH(QJsonValue, rate);
        QFETCH(QJsonValue, enough);
        writeStore(S("en_US"), {});
        {
            // Cleared first, so no value of an earlier row is read; the block destroys the
            // QSettings object before the child starts.
            const auto prefs = childPreferences();
            prefs->clear();
            if (storedRate.isValid())
                prefs->setValue(S("test/rate"), storedRate);
            if (storedEnough.isValid())
                prefs->setValue(S("test/enough"), storedEnough);
            prefs->sync();
            QCOMPARE(prefs->status(), QSettings::NoError);
        }
        const bool test = args.first() == S("test");
        // Only "test" gets a list of two addresses, one worker and one probe, so an early stop at
        // 1 leaves exactly one result.
        if (test)
            args << tempFile(S("list.txt"), "127.0.0.4\n127.0.0.6\n") << S("--workers") << S("1")
                 << S("--repeat") << S("1");
        const Result r = run(args + QStringList{S("--json")} + probeArgs());
        // Cleared right after the run, before any check can fail and leave values behind; on
        // Windows the preferences key is not among what init() clears.
        childPreferences()->clear();
        QCOMPARE(r.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(root.value(S("pace")).toObject().value(S("rate")), rate);
        if (!test)
            return;
        const QJsonValue reached = root.value(S("enough"));
        // A missing enough object reads as null and is compared as null; otherwise its limit is
        // compared.
        QCOMPARE(reached.isNull() ? reached : reached.toObject().value(S("limit")), enough);
        // One at a time, an early stop after the first pass leaves the second untested.
        QCOMPARE(root.value(S("results")).toArray().size(), enough == QJsonValue(1) ? 1 : 2);
    }

    void testKeepGoing_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected"); // standard output as a pattern
        // Each expected output is anchored over the whole of standard output; time matches the
        // plain format, whole milliseconds or seconds with two decimals, and ms matches the CSV's
        // plain number.
        const QString ms = S("\\d+\\.\\d+");
        const QString time = S("(\\d+ms|\\d+\\.\\d\\ds)");
        QTest::newRow("plain") << L({"--keep-going"})
                               << S("127\\.0\\.0\\.4 %1 loss 0/3\n127\\.0\\.0\\.5 %1 loss 1/3\n").arg(time);
        QTest::newRow("csv") << L({"--keep-going", "--csv"})
                             << S("IP,Response time\\(ms\\),failed,probes\n127\\.0\\.0\\.4,%1,0,3\n"
                                  "127\\.0\\.0\\.5,%1,1,3\n")
                                    .arg(ms);
        QTest::newRow("json") << L({"--keep-going", "--json"}) << QString();
        // Without --keep-going, .5 fails at its dropped probe, so only .4 appears on standard
        // output.
        QTest::newRow("without it a failure fails the address")
            << QStringList() << S("127\\.0\\.0\\.4 %1\n").arg(time);
    }

    // Two addresses, one at a time: .4 answers every probe slowly, .5 fast but its second
    // probe is dropped. Kept going, .5 gets its third probe and comes second for its loss,
    // though it is faster.
    void testKeepGoing()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        const bool keepGoing = options.contains(S("--keep-going"));
        writeStore(S("en_US"), {});
        // Only this run's requests are counted, and those counts drive the steps below.
        server->resetCounters();
        // Every answer is held back 150 ms while .4 is probed, which gives .4 a minimum of at
        // least 0.15 s.
        server->setResponseDelayMs(150);
        const QString list = tempFile(S("list.txt"), "127.0.0.4\n127.0.0.5\n");
        QProcess p;
        start(p, QStringList{S("test"), list, S("--workers"), S("1"), S("--repeat"), S("3"), S("--timeout"),
                             S("1")} +
                     options + probeArgs());
        // The third request is the last of .4; .5 answers at once.
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() >= 3, 30000);
        // After .4's third request the delay is lifted, so .5 answers fast.
        server->setResponseDelayMs(0);
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() >= 4, 30000);
        // Once .5's first probe has been requested (the fourth request), .5 is dropped, so the
        // fifth accepted connection is .5's second probe and fails in the handshake; after that .5
        // is served again.
        server->setDroppedAddresses({S("127.0.0.5")});
        QTRY_VERIFY_WITH_TIMEOUT(server->accepted(TlsTestServer::Endpoint::Good) >= 5, 30000);
        server->setDroppedAddresses({});
        const Result r = collect(p, 30000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        // Six connections with --keep-going, three for each address; five without, because .5
        // stops after its failed second probe.
        QCOMPARE(server->accepted(TlsTestServer::Endpoint::Good), keepGoing ? 6 : 5);
        if (!expected.isEmpty()) {
            QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected))
                         .match(QString::fromUtf8(r.out))
                         .hasMatch(),
                     r.out.constData());
            return;
        }
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(root.value(S("keep_going")).toBool(false), true);
        const QJsonArray results = root.value(S("results")).toArray();
        QCOMPARE(results.size(), 2);
        QCOMPARE(root.value(S("failures")).toArray().size(), 0);
        // Ordered by loss before speed: .4, with no loss, comes first though its mean is higher.
        const QJsonObject slow = results[0].toObject();
        const QJsonObject flaky = results[1].toObject();
        QCOMPARE(slow.value(S("address")).toString(), S("127.0.0.4"));
        QCOMPARE(slow.value(S("failed")).toInt(-1), 0);
        QCOMPARE(slow.value(S("loss")).toDouble(-1), 0.0);
        QVERIFY(slow.value(S("min")).toDouble() >= 0.15);
        QCOMPARE(flaky.value(S("address")).toString(), S("127.0.0.5"));
        QCOMPARE(flaky.value(S("failed")).toInt(), 1);
        // One failed probe out of three.
        QCOMPARE(flaky.value(S("loss")).toDouble(), 1.0 / 3);
        QCOMPARE(flaky.value(S("kind")).toString(), S("TLSHandshakeError"));
        // The statistics are those of the two answers.
        const QJsonArray answers = flaky.value(S("probes")).toArray();
        QCOMPARE(answers.size(), 2);
        QCOMPARE(flaky.value(S("mean")).toDouble(), (answers[0].toDouble() + answers[1].toDouble()) / 2);
        QVERIFY(flaky.value(S("mean")).toDouble() < slow.value(S("mean")).toDouble());
        const QJsonArray phases = flaky.value(S("phases")).toArray();
        // One phase entry per probe, the failed one in the middle.
        QCOMPARE(phases.size(), 3);
        QCOMPARE(phases[1].toObject().value(S("failed_phase")).toString(), S("tls"));
        QVERIFY(phases[2].toObject().value(S("latency")).isDouble());
    }

    void check_data()
    {
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines"); // each a pattern that some line of the output matches

        // Each row lists anchored patterns; every one must match some line of the output, in any
        // order, and lines the row does not name are not checked.
        const QString ms = S("\\d+\\.\\d\\d ms");
        QTest::newRow("answers")
            << int(TlsTestServer::Endpoint::Good) << 0
            << QStringList{S("attempt 1: %1").arg(ms),
                           S("  phases       TCP connect %1, TLS handshake %1, request %1").arg(ms),
                           S("  TLS          TLSv1\\.[23], \\w+, \\w+"),
                           S("  certificate  CN=translate\\.googleapis\\.com,O=Pinglark tests"),
                           S("  issuer       CN=Pinglark Test CA,O=Pinglark tests"),
                           S("  names        DNS:translate\\.googleapis\\.com, DNS:translate\\.google\\.com, "
                             "DNS:a\\.test, DNS:b\\.test"),
                           S("  valid        \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC to .+ UTC"),
                           S("  host name    translate\\.googleapis\\.com matches"),
                           S("  verification ok"),
                           S("  HTTP         200, Server: pinglark-test"),
                           S("attempt 2: %1").arg(ms),
                           S("2 of 2 attempts answered: mean %1, median %1, min %1, max %1, standard "
                             "deviation %1")
                               .arg(ms)};
        // Exit 1 when no attempt answered.
        QTest::newRow("certificate for another name")
            << int(TlsTestServer::Endpoint::WrongHost) << 1
            << QStringList{
                   S("attempt 1: failed in the TLS handshake: CertificateError \\(certificate verify "
                     "failed: hostname mismatch\\)"),
                   S("  phases       TCP connect %1, TLS handshake %1 \\(until the failure\\)").arg(ms),
                   S("  certificate  CN=wrong-host\\.test,O=Pinglark tests"),
                   S("  host name    translate\\.googleapis\\.com does not match"),
                   S("  verification hostname mismatch"),
                   S("0 of 2 attempts answered")};
        // The expired endpoint's certificate has fixed dates, which appear verbatim in the valid
        // line.
        QTest::newRow("expired")
            << int(TlsTestServer::Endpoint::Expired) << 1
            << QStringList{S("  valid        2020-01-01 00:00:00 UTC to 2020-12-31 23:59:59 UTC"),
                           S("  verification certificate has expired")};
        // Plain http: no TLS phase on the phases line, and check() below makes sure no certificate
        // line is printed.
        QTest::newRow("plain http") << int(TlsTestServer::Endpoint::Plain) << 0
                                    << QStringList{S("  phases       TCP connect %1, request %1").arg(ms),
                                                   S("  HTTP         200, Server: pinglark-test")};
    }

    // The checker for people: each attempt, where its time went and what the server showed.
    void check()
    {
        QFETCH(int, endpoint);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        const Result r =
            run({S("check"), S("127.0.0.1"), S("--repeat"), S("2"), S("--host"), TlsTestServer::host(),
                 S("--template"), server->urlTemplate(TlsTestServer::Endpoint(endpoint)), S("--ca-file"),
                 server->caFile()});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        // ::lines names the helper at file scope, because the local lines fetched above hides it.
        const QStringList out = ::lines(r.out);
        for (const QString& pattern : lines) {
            const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
            QVERIFY2(std::any_of(out.cbegin(), out.cend(),
                                 [&re](const QString& l) { return re.match(l).hasMatch(); }),
                     qPrintable(pattern + S("\n---\n") + QString::fromUtf8(r.out)));
        }
        // Nothing about a certificate may appear when there was no TLS at all.
        if (TlsTestServer::Endpoint(endpoint) == TlsTestServer::Endpoint::Plain)
            QVERIFY(!QString::fromUtf8(r.out).contains(S("certificate")));
    }

    // What a server sends (certificate names, the Server header, the reason phrase) may
    // hold terminal controls and bidirectional overrides: plain output shows them as
    // \uXXXX, JSON as JSON escapes of the same characters.
    void serverTextEscaped_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("expected"); // texts the output holds
        // hostileText() is what the server sends; escaped is how the plain output must show it.
        const QString hostile = TlsTestServer::hostileText();
        const QString escaped = S("x\\u009b31m\\u009d0;t\\u009c\\u202eexe.\\u200bcom\\u2028y");
        // RFC 2253 puts a backslash before the ";" in the subject.
        const auto rfc2253 = [](QString text) { return text.replace(u';', S("\\;")); };
        // check prints the certificate subject, its names, the failure reason and the HTTP line;
        // each must carry the escaped text.
        QTest::newRow("check") << QStringList{S("check"), S("127.0.0.1")} << false << 1
                               << QStringList{S("  certificate  CN=") + rfc2253(escaped),
                                              S("  names        DNS:translate.googleapis.com, "
                                                "DNS:translate.google.com, DNS:") +
                                                  escaped + S(".test"),
                                              S("HTTPStatusError (404 Not Found ") + escaped + u')',
                                              S("  HTTP         404, Server: pinglark-test ") + escaped};
        // JSON rows compare decoded strings, so their expected texts hold the raw characters.
        QTest::newRow("check --json")
            << QStringList{S("check"), S("127.0.0.1"), S("--json")} << true << 1
            << QStringList{S("CN=") + rfc2253(hostile), S("404 Not Found ") + hostile,
                           S("pinglark-test ") + hostile};
        // Never without "-": the built-in list is not probed here.
        QTest::newRow("test: no address passed")
            << QStringList{S("test"), S("-"), S("--repeat"), S("1")} << false << 1
            << QStringList{S("no address passed: 1 HTTPStatusError (404 Not Found ") + escaped + u')'};
        QTest::newRow("test --json") << QStringList{S("test"), S("-"), S("--repeat"), S("1"), S("--json")}
                                     << true << 1 << QStringList{S("404 Not Found ") + hostile};
        // repin pins from @hosts and probes the addresses in @candidates; the test swaps both
        // names for scratch files.
        const QStringList repin{S("repin"),        S("--hosts"),  S("a.test"),
                                S("--hosts-file"), S("@hosts"),   S("--from"),
                                S("@candidates"),  S("--repeat"), S("1")};
        QTest::newRow("repin") << repin << false << 1
                               << QStringList{S("no candidate passed: 1 HTTPStatusError (404 Not Found ") +
                                              escaped + u')'};
        QTest::newRow("repin --json")
            << repin + QStringList{S("--json")} << true << 1 << QStringList{S("404 Not Found ") + hostile};
    }

    void serverTextEscaped()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, json);
        QFETCH(int, exitCode);
        QFETCH(QStringList, expected);
        // The pinned address and the one candidate are the hostile server.
        args.replaceInStrings(S("@hosts"), tempFile(S("hosts"), "127.0.0.1 a.test\n"));
        args.replaceInStrings(S("@candidates"), tempFile(S("candidates"), "127.0.0.1\n"));
        // The same line goes to standard input for every row; only the "test -" rows read it.
        const Result r = run(args + QStringList{S("--host"), TlsTestServer::host(), S("--template"),
                                                server->urlTemplate(TlsTestServer::Endpoint::Hostile),
                                                S("--ca-file"), server->caFile()},
                             "127.0.0.1\n");
        QCOMPARE(r.exitCode, exitCode);
        // Nothing hidden reaches the terminal, on either stream.
        for (const QByteArray& bytes : {r.out, r.err}) {
            const QString text = QString::fromUtf8(bytes);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text[i];
                // Hidden means a control character other than the line feed, a format character
                // such as a bidirectional override, or the separators U+2028 and U+2029.
                const bool hidden = (c.category() == QChar::Other_Control && c != u'\n') ||
                                    c.category() == QChar::Other_Format || c == QChar(0x2028) ||
                                    c == QChar(0x2029);
                QVERIFY2(!hidden,
                         qPrintable(S("U+%1 at %2 of: ").arg(c.unicode(), 4, 16, QChar(u'0')).arg(i) +
                                    QString(text).toHtmlEscaped()));
            }
        }
        // For plain rows an expected text may be on either stream.
        QString seen = QString::fromUtf8(r.out + r.err);
        if (json) {
            // The JSON reader gets the characters back.
            QJsonParseError e{};
            const QJsonDocument doc = QJsonDocument::fromJson(r.out, &e);
            QCOMPARE(e.error, QJsonParseError::NoError);
            seen.clear();
            // Walks the whole document and gathers every string value with a line feed after it,
            // so an expected text is found whatever key holds it.
            const std::function<void(const QJsonValue&)> collect = [&](const QJsonValue& v) {
                if (v.isString())
                    seen += v.toString() + u'\n';
                for (const QJsonValue& e : v.toArray())
                    collect(e);
                for (const QJsonValue& e : v.toObject())
                    collect(e);
            };
            collect(doc.object());
            // The raw bytes escape the override, while the decoded strings checked below hold it.
            QVERIFY(r.out.contains("\\u202e"));
        }
        for (const QString& text : expected)
            QVERIFY2(seen.contains(text),
                     qPrintable(text.toHtmlEscaped() + S("\n---\n") + seen.toHtmlEscaped()));
    }

    void checkJson()
    {
        const QString url = server->urlTemplate(TlsTestServer::Endpoint::Good);
        const Result r = run({S("check"), S("::1"), S("--json"), S("--host"), TlsTestServer::host(),
                              S("--template"), url, S("--ca-file"), server->caFile()});
        // Decided after the run: without an IPv6 loopback the result says nothing about the
        // program.
        if (!server->hasIpv6())
            QSKIP("no IPv6 loopback");
        QCOMPARE(r.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(root.value(S("address")).toString(), S("::1"));
        QCOMPARE(root.value(S("host")).toString(), TlsTestServer::host());
        // The URL shows the address in brackets, as an IPv6 literal must be written in a URL.
        QCOMPARE(root.value(S("url")).toString(), QString(url).replace(S("{}"), S("[::1]")));
        const QJsonArray attempts = root.value(S("attempts")).toArray();
        QCOMPARE(attempts.size(), 1); // the checker's default
        const QJsonObject a = attempts[0].toObject();
        const double sum = a.value(S("connect")).toDouble() + a.value(S("tls")).toDouble() +
                           a.value(S("request")).toDouble();
        QVERIFY(std::abs(sum - a.value(S("latency")).toDouble()) < 1e-9);
        const QJsonObject session = a.value(S("session")).toObject();
        QVERIFY(session.value(S("version")).toString().startsWith(S("TLSv1.")));
        QVERIFY(!session.value(S("cipher")).toString().isEmpty());
        QVERIFY(!session.value(S("group")).toString().isEmpty());
        const QJsonObject cert = a.value(S("certificate")).toObject();
        // The good certificate carries four names, the same four that check_data lists.
        QCOMPARE(cert.value(S("names")).toArray().size(), 4);
        QCOMPARE(cert.value(S("name_matches")).toBool(false), true);
        QCOMPARE(cert.value(S("verification")).toString(), S("ok"));
        const QDateTime notAfter = QDateTime::fromString(cert.value(S("not_after")).toString(), Qt::ISODate);
        QVERIFY(notAfter > QDateTime::currentDateTimeUtc());
        QCOMPARE(a.value(S("http_status")).toInt(), 200);
        QCOMPARE(a.value(S("server")).toString(), S("pinglark-test"));
    }

    // A relay that answers the connect at once and holds the server's data back, in front
    // of the loopback server, stands for a local proxy; the test switch counts loopback as
    // remote. Each probing command then ends with one warning line.
    void localProxyWarning_data()
    {
        QTest::addColumn<QStringList>("args"); // after the command word
        QTest::addColumn<bool>("viaRelay");
        QTest::addColumn<bool>("loopbackRemote");
        QTest::addColumn<bool>("warns");
        const QStringList five = L({"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"});
        // LIST and HOSTS are placeholders that the test replaces with scratch files.
        const QStringList test = L({"test", "LIST", "--workers", "1", "--repeat", "1"});
        const QStringList scan = L({"scan", "127.0.5.0/29", "--workers", "1"});
        const QStringList check = L({"check", "127.0.0.1", "--repeat", "6"});
        QTest::newRow("test through the relay") << test << true << true << true;
        QTest::newRow("test straight to the server") << test << false << true << false;
        // Through the relay, but with loopback counted as loopback: no warning, so the warning
        // applies only to addresses counted as remote.
        QTest::newRow("test, loopback not remote") << test << true << false << false;
        QTest::newRow("scan through the relay") << scan << true << true << true;
        QTest::newRow("scan then test through the relay")
            << scan + L({"--then-test", "--repeat", "1"}) << true << true << true;
        QTest::newRow("check through the relay") << check << true << true << true;
        QTest::newRow("check straight to the server") << check << false << true << false;
        const QStringList repin =
            L({"repin", "--from", "LIST", "--hosts", "translate.googleapis.com", "--hosts-file", "HOSTS",
               "--dry-run", "--workers", "1", "--repeat", "1"});
        QTest::newRow("repin through the relay") << repin << true << true << true;
        QTest::newRow("repin straight to the server") << repin << false << true << false;
    }

    void localProxyWarning()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, viaRelay);
        QFETCH(bool, loopbackRemote);
        QFETCH(bool, warns);
        // The reason the relay cannot run here becomes the skip message.
        if (const QString why = DelayRelay::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // Only rows that expect the warning depend on the relay's delay being measurable, so a
        // slow build skips just those.
        if (const QString why = DelayRelay::slowBuildReason(); warns && !why.isEmpty())
            QSKIP(qPrintable(why));
        DelayRelay relay;
        const quint16 good = server->port(TlsTestServer::Endpoint::Good);
        // The relay forwards to the good endpoint's port; viaRelay decides which of the two ports
        // the template names.
        QVERIFY2(relay.start(good, 30), qPrintable(relay.error()));
        const quint16 port = viaRelay ? relay.port() : good;
        // The placeholders are replaced in place, so the rows keep their argument order.
        const qsizetype list = args.indexOf(S("LIST"));
        if (list >= 0)
            args[list] = tempFile(S("list.txt"), "127.0.0.1\n127.0.0.2\n127.0.0.3\n127.0.0.4\n127.0.0.5\n");
        const qsizetype hostsFile = args.indexOf(S("HOSTS"));
        if (hostsFile >= 0)
            args[hostsFile] = tempFile(S("hosts"), "127.0.0.1 localhost\n");
        args << S("--host") << TlsTestServer::host() << S("--template")
             << S("https://{}:%1/translate_a/element.js").arg(port) << S("--ca-file") << server->caFile()
             << S("--timeout") << S("2");

        QProcess p;
        QProcessEnvironment env = childEnvironment();
        // Set only for rows that count loopback as remote; the other rows leave the variable out.
        if (loopbackRemote)
            env.insert(S("PINGLARK_TEST_LOOPBACK_IS_REMOTE"), S("1"));
        p.setProcessEnvironment(env);
        DelayRelay::keepOffRelayCpu(p);
        p.setProgram(cliPath());
        p.setArguments(args);
        p.start();
        const Result r = collect(p, 60000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!r.out.isEmpty());
        const QString err = QString::fromUtf8(r.err);
        // The warning must be the whole of standard error, ending with its line end; its two
        // counts are not checked.
        static const QRegularExpression warning(
            S("^pinglark-cli: warning: connections are answered locally \\((\\d+) of (\\d+) answered probes "
              "connected within 0\\.5 ms and took 10 ms or more for the TLS handshake\\): a proxy or TUN "
              "interface sits between this program and the network, so the times measure it, not the "
              "addresses\n$"));
        if (warns)
            QVERIFY2(warning.match(err).hasMatch(), r.err.constData());
        else
            QVERIFY2(err.isEmpty(), r.err.constData());
    }

    void testCsvAndPlain_data()
    {
        QTest::addColumn<QString>("language"); // empty: no settings store
        QTest::addColumn<QByteArray>("header");
        // The header's language follows the stored language; with no store and LC_ALL=C.UTF-8 it
        // is English.
        QTest::newRow("Chinese settings")
            << S("zh_CN") << QByteArray("IP,\xe5\x93\x8d\xe5\xba\x94\xe6\x97\xb6\xe9\x97\xb4(ms)");
        QTest::newRow("English settings") << S("en_US") << QByteArray("IP,Response time(ms)");
        QTest::newRow("no settings, C locale") << QString() << QByteArray("IP,Response time(ms)");
    }

    // The CSV is the program's export format, header language included.
    void testCsvAndPlain()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, header);
        if (!language.isEmpty())
            writeStore(language, {});
        // .3 is dropped, so .4 is the one address that passes and gives the single CSV row.
        server->setDroppedAddresses({S("127.0.0.3")});
        const QString list = tempFile(S("list.txt"), "127.0.0.3\n127.0.0.4\n");
        const QStringList common = QStringList{S("test"), list, S("--repeat"), S("1")} + probeArgs();

        QProcess p;
        QProcessEnvironment env = childEnvironment();
        // The locale is fixed, so the no-store row does not take its header language from the
        // machine's locale.
        env.insert(S("LC_ALL"), S("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setProgram(cliPath());
        p.setArguments(common + QStringList{S("--csv")});
        p.start();
        const Result csv = collect(p, 60000);
        QCOMPARE(csv.exitCode, 0);
        const QList<QByteArray> rows = csv.out.split('\n');
        QCOMPARE(rows.size(), 3); // header, one row, and the empty rest after the last line end
        QCOMPARE(rows[0], header);
        // The response time is a decimal number with no unit.
        QVERIFY2(QRegularExpression(S("^127\\.0\\.0\\.4,\\d+\\.\\d+$"))
                     .match(QString::fromLatin1(rows[1]))
                     .hasMatch(),
                 rows[1].constData());
        QVERIFY(rows[2].isEmpty());

        // The same list without --csv prints one plain line for .4.
        const Result plain = run(common);
        QCOMPARE(plain.exitCode, 0);
        QVERIFY2(QRegularExpression(S("^127\\.0\\.0\\.4 (\\d+ms|\\d+\\.\\d\\ds)\n$"))
                     .match(QString::fromLatin1(plain.out))
                     .hasMatch(),
                 plain.out.constData());
    }

    void testNothingAnswered_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("line"); // the line on standard error, as a pattern
        // When certificates failed most, a second line points to 'check' on one of those
        // addresses, with the probe options given, and to --ca-file.
        QTest::addColumn<bool>("certificateHint");
#ifdef Q_OS_WIN
        // Wine's sockets may not see the close of a dropped connection, and wait for it.
        const QString droppedKind = S("(\\w+Error|Timeout)");
#else
        const QString droppedKind = S("\\w+Error");
#endif
#ifdef Q_OS_WIN
        const QString bothDropped =
            S("no address passed: (2 %1 \\(.+\\)|1 %1 \\(.+\\), 1 %1)").arg(droppedKind);
#else
        const QString bothDropped = S("no address passed: 2 \\w+Error \\(.+\\)");
#endif
        // .5 and .6 are the server's dropped addresses, set in the test; both fail, and the line
        // counts their kinds.
        QTest::newRow("dropped connections")
            << QByteArray("127.0.0.5\n127.0.0.6\n") << true << 2 << bothDropped << false;
        // Without --ca-file the test CA is not trusted, so .7's certificate fails verification;
        // the hint follows because certificate failures are the most common.
        QTest::newRow("untrusted certificate, with its message")
            << QByteArray("127.0.0.7\n") << false << 1
            << S("no address passed: 1 CertificateError \\(certificate verify failed: .+\\)") << true;
        // Counted by kind, most common first: two invalid texts, then one dropped connection; the
        // message of the first InvalidAddress, "bogus", is the one quoted.
        QTest::newRow("most common first, its first message")
            << QByteArray("bogus\n127.0.0.5\nworse\n") << true << 3
            << S("no address passed: 2 InvalidAddress \\(not an IP address: \"bogus\"\\), 1 ") + droppedKind
            << false;
        // Equal counts of one each are ordered by kind name, CertificateError before
        // InvalidAddress; the hint still shows, since certificates tie for most.
        QTest::newRow("equal counts by name") << QByteArray("bogus\n127.0.0.7\n") << false << 2
                                              << S("no address passed: 1 CertificateError \\(certificate "
                                                   "verify failed: [^()]+\\), 1 InvalidAddress")
                                              << true;
        // Two InvalidAddress against one CertificateError: certificates are not the most common
        // failure, so there is no hint.
        QTest::newRow("certificates, but not most")
            << QByteArray("bogus\nworse\n127.0.0.7\n") << false << 3
            << S("no address passed: 2 InvalidAddress \\(.+\\), 1 CertificateError") << false;
        // Only blank lines: no address to test and no failures.
        QTest::newRow("nothing to test")
            << QByteArray("\n  \n") << true << 0 << S("no address passed: no address to test") << false;
    }

    // Nothing passed: exit 1 and one line that says why, the failures counted by kind.
    void testNothingAnswered()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, trusted);
        QFETCH(int, failures);
        QFETCH(QString, line);
        QFETCH(bool, certificateHint);
        server->setDroppedAddresses({S("127.0.0.5"), S("127.0.0.6")});
        // No --ca-file here; rows marked trusted add it below.
        QStringList args = {S("test"),       S("-"),        S("--repeat"),
                            S("1"),          S("--host"),   TlsTestServer::host(),
                            S("--template"), goodTemplate()};
        if (trusted)
            args << S("--ca-file") << server->caFile();
        // The hint names check on the address whose certificate failed, with the --host and
        // --template given, the template in single quotes for the shell.
        const QString hint = S("The addresses answered with a certificate that does not verify for the host "
                               "name: .+ See what one presents with:\n"
                               "  pinglark-cli check 127\\.0\\.0\\.7 --host translate\\.googleapis\\.com "
                               "--template '") +
                             QRegularExpression::escape(goodTemplate()) +
                             S("'\nIf a private CA .+ with --ca-file FILE\\.\n");
        // Anchored over all of standard error: the line and its line end, followed by the hint
        // only where the row expects it.
        const QRegularExpression expected(QRegularExpression::anchoredPattern(
            S("pinglark-cli: ") + line + u'\n' + (certificateHint ? hint : QString())));

        const Result r = run(args, input);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(expected.match(QString::fromUtf8(r.err)).hasMatch(), r.err.constData());

        // The JSON report lists each failure; the line is the same.
        const Result json = run(args + QStringList{S("--json")}, input);
        QCOMPARE(json.exitCode, 1);
        QVERIFY2(expected.match(QString::fromUtf8(json.err)).hasMatch(), json.err.constData());
        // The JSON lists one failure per address, including the invalid texts.
        QCOMPARE(QJsonDocument::fromJson(json.out).object().value(S("failures")).toArray().size(), failures);
    }

    // "test -" starts on the first address while the input is still open.
    void testReadsStdinLazily()
    {
        QProcess p;
        start(p, QStringList{S("test"), S("-"), S("--json"), S("--repeat"), S("1"), S("--workers"), S("2")} +
                     probeArgs());
        QVERIFY(p.waitForStarted(10000));
        server->resetCounters();
        // One address while standard input stays open.
        p.write("127.0.0.8\n");
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() >= 1, 10000);
        // After 1.5 s with the input open, the child must still run and have made one request: it
        // waits for more input instead of ending or probing again.
        QTest::qWait(1500);
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(server->requests(), 1);
        // The second address ends with CR LF and must still be read as an address.
        p.write("127.0.0.9\r\n");
        p.closeWriteChannel();
        const Result r = collect(p, 30000);
        QCOMPARE(r.exitCode, 0);
        QStringList passed;
        for (const QJsonValue& v : QJsonDocument::fromJson(r.out).object().value(S("results")).toArray())
            passed << v.toObject().value(S("address")).toString();
        // Two workers may finish in either order, so the results are compared sorted.
        passed.sort();
        QCOMPARE(passed, L({"127.0.0.8", "127.0.0.9"}));
    }

    // Ctrl-C during a test prints the addresses that have passed so far.
    void testInterrupted()
    {
        SKIP_WITHOUT_CTRL_C();
        QProcess p;
        start(p, QStringList{S("test"), S("-"), S("--repeat"), S("1"), S("--workers"), S("2")} + probeArgs());
        QVERIFY(p.waitForStarted(10000));
        server->resetCounters();
        p.write("127.0.0.12\n");
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() >= 1, 10000);
        QTest::qWait(1500); // the probe and its one-second pause
        QCOMPARE(p.state(), QProcess::Running);
        interrupt(p);
        const Result r = collect(p, 10000);
        QVERIFY(r.finished);
        // 130 is 128 plus SIGINT's number 2, the status a shell reports for a program ended by
        // Ctrl-C; here the program exits with it by itself.
        QCOMPARE(r.exitCode, 130);
        // Exactly the one address that passed before the signal.
        QCOMPARE(lines(r.out).size(), 1);
        QVERIFY2(r.out.startsWith("127.0.0.12 "), r.out.constData());
    }

    // Ctrl-C does not wait for probes under way, however long their limit.
    void testInterruptAbortsProbesUnderWay()
    {
        SKIP_WITHOUT_CTRL_C();
        QProcess p;
        // The silent endpoint with a 10 s timeout: probes under way would hold the run for seconds
        // if the program waited for them.
        start(p, {S("test"), S("-"), S("--repeat"), S("1"), S("--workers"), S("2"), S("--timeout"), S("10"),
                  S("--host"), TlsTestServer::host(), S("--template"),
                  server->urlTemplate(TlsTestServer::Endpoint::Silent), S("--ca-file"), server->caFile()});
        QVERIFY(p.waitForStarted(10000));
        server->resetCounters();
        p.write("127.0.0.20\n127.0.0.21\n127.0.0.22\n");
        p.closeWriteChannel();
        // The second probe starts one warm-up step (2 x 10 s / 2 workers) after the first.
        QTRY_VERIFY_WITH_TIMEOUT(server->accepted(TlsTestServer::Endpoint::Silent) >= 2, 20000);
        QElapsedTimer clock;
        clock.start();
        interrupt(p);
        const Result r = collect(p, 10000);
        const qint64 ms = clock.elapsed();
        qInfo("pinglark-cli test ended %lld ms after Ctrl-C", ms);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 130);
        // Under 1.5 s, far below the 10 s limit.
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QVERIFY(r.out.isEmpty());
        // The third address never got a connection.
        QCOMPARE(server->accepted(TlsTestServer::Endpoint::Silent), 2);
    }

    // The whole line is the address: a NUL does not cut it short so that its head is probed
    // and reported; it fails as InvalidAddress without a connection.
    void testNulInAddress_data()
    {
        addListSources();
    }
    void testNulInAddress()
    {
        QFETCH(bool, fromStdin);
        // QByteArrayLiteral keeps the embedded NUL, where building a QByteArray from a plain C
        // string would stop at it.
        const QByteArray input = QByteArrayLiteral("127.0.0.1\0evil\n127.0.0.4\n");
        // (Not "nul.txt": that names the null device on Windows.)
        QStringList source{fromStdin ? S("-") : tempFile(S("nul-byte.txt"), input)};
        const QStringList common =
            QStringList{S("test")} + source + QStringList{S("--repeat"), S("1")} + probeArgs();
        const QByteArray stdinBytes = fromStdin ? input : QByteArray();

        server->resetCounters();
        const Result plain = run(common, stdinBytes);
        QCOMPARE(plain.exitCode, 0);
        // Percent-encoded on failure, so a NUL in the output can be seen.
        QVERIFY2(!plain.out.contains('\0'), plain.out.toPercentEncoding().constData());
        QCOMPARE(lines(plain.out).size(), 1);
        QVERIFY2(plain.out.startsWith("127.0.0.4 "), plain.out.constData());
        QTRY_COMPARE(server->acceptedTotal(), 1);

        const Result csv = run(common + QStringList{S("--csv")}, stdinBytes);
        QCOMPARE(csv.exitCode, 0);
        QVERIFY(!csv.out.contains('\0'));
        QCOMPARE(lines(csv.out).size(), 2); // header and 127.0.0.4
        QVERIFY(lines(csv.out).at(1).startsWith(S("127.0.0.4,")));

        const Result json = run(common + QStringList{S("--json")}, stdinBytes);
        QCOMPARE(json.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(root.value(S("results")).toArray().size(), 1);
        const QJsonArray failures = root.value(S("failures")).toArray();
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].toObject().value(S("address")).toString(),
                 QString::fromUtf8("127.0.0.1\0evil", 14));
        QCOMPARE(failures[0].toObject().value(S("kind")).toString(), S("InvalidAddress"));
    }

    // A list saved with a UTF-8 byte-order mark keeps its first address.
    void testByteOrderMark_data()
    {
        addListSources();
    }
    void testByteOrderMark()
    {
        QFETCH(bool, fromStdin);
        const QByteArray input = "\xEF\xBB\xBF"
                                 "127.0.0.4\r\n127.0.0.5\r\n";
        // The file and standard input must each skip the mark.
        QStringList source{fromStdin ? S("-") : tempFile(S("bom.txt"), input)};
        QProcess p;
        QProcessEnvironment env = childEnvironment();
        env.insert(S("LC_ALL"), S("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.setProgram(cliPath());
        p.setArguments(QStringList{S("test")} + source + QStringList{S("--repeat"), S("1")} + probeArgs());
        p.start();
        QVERIFY(p.waitForStarted(10000));
        if (fromStdin)
            p.write(input);
        p.closeWriteChannel();
        const Result r = collect(p, 60000);
        QCOMPARE(r.exitCode, 0);
        QStringList passed;
        // Only the first word of each line, the address, is compared, sorted so the order of
        // results does not matter.
        for (const QString& line : lines(r.out))
            passed << line.section(u' ', 0, 0);
        passed.sort();
        QCOMPARE(passed, L({"127.0.0.4", "127.0.0.5"}));
    }

    void testWritesHosts()
    {
        // .10 is dropped, so .11 is the one address that passes and the one pinned.
        server->setDroppedAddresses({S("127.0.0.10")});
        const QString hosts = tempFile(S("hosts"), "127.0.0.1 localhost\n1.1.1.1 a.test # old\n");
        const Result r = run(QStringList{S("test"), S("-"), S("--repeat"), S("1"), S("--write-hosts"),
                                         S("--hosts"), S("a.test,b.test"), S("--hosts-file"), hosts} +
                                 probeArgs(),
                             "127.0.0.10\n127.0.0.11\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out).size(), 1);
        // The a.test line with its comment is replaced by the new pin and b.test is appended; the
        // localhost line stays.
        QCOMPARE(readFile(hosts), QByteArray("127.0.0.1 localhost\n127.0.0.11 a.test\n127.0.0.11 b.test\n"));

        // Nothing answered: nothing pinned.
        const Result none = run(QStringList{S("test"), S("-"), S("--repeat"), S("1"), S("--write-hosts"),
                                            S("--hosts"), S("a.test"), S("--hosts-file"), hosts} +
                                    probeArgs(),
                                "127.0.0.10\n");
        // Exit 1, and the file is left as the first run wrote it.
        QCOMPARE(none.exitCode, 1);
        QCOMPARE(readFile(hosts), QByteArray("127.0.0.1 localhost\n127.0.0.11 a.test\n127.0.0.11 b.test\n"));
    }

    void scanPrintsAnsweringAddresses()
    {
        server->setDroppedAddresses({S("127.3.0.2"), S("127.3.0.5")});
        const Result r = run(QStringList{S("scan"), S("127.3.0.0/29"), S("127.3.0.9"), S("--workers"), S("8"),
                                         S("--timeout"), S("1")} +
                             probeArgs());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QStringList found = lines(r.out);
        // Sorted, because eight workers report in no fixed order.
        found.sort();
        QCOMPARE(found, L({"127.3.0.1", "127.3.0.3", "127.3.0.4", "127.3.0.6", "127.3.0.9"}));
    }

    void scanStopsAtLimit()
    {
        const Result r = run(QStringList{S("scan"), S("127.3.1.0/24"), S("--limit"), S("3"), S("--workers"),
                                         S("2"), S("--timeout"), S("1")} +
                             probeArgs());
        QCOMPARE(r.exitCode, 0);
        // Queued and in-flight probes still finish: up to 3 x workers more.
        const qsizetype n = lines(r.out).size();
        QVERIFY2(n >= 3 && n <= 3 + 3 * 2, qPrintable(QString::number(n)));
    }

    void scanNothingAnswers()
    {
        // A port nothing listens on, so every connection is refused and no CA is needed.
        const QString refused = S("https://{}:%1/").arg(TlsTestServer::unusedPort());
        const Result r = run({S("scan"), S("127.3.2.0/30"), S("--timeout"), S("1"), S("--template"), refused,
                              S("--host"), TlsTestServer::host()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, QByteArray("pinglark-cli: no address answered: 2 addresses probed\n"));

        // With --then-test the test has nothing to take; the line is the scan's.
        const Result then = run({S("scan"), S("127.3.2.4/32"), S("--then-test"), S("--timeout"), S("1"),
                                 S("--template"), refused, S("--host"), TlsTestServer::host()});
        QCOMPARE(then.exitCode, 1);
        QVERIFY(then.out.isEmpty());
        // One address, so the count is in the singular.
        QCOMPARE(then.err, QByteArray("pinglark-cli: no address answered: 1 address probed\n"));
    }

    void scanThenTest()
    {
        // The /29 gives .1 to .6; dropping .2 leaves five, each tested with one probe.
        server->setDroppedAddresses({S("127.3.3.2")});
        const Result r = run(QStringList{S("scan"), S("127.3.3.0/29"), S("--then-test"), S("--json"),
                                         S("--repeat"), S("1"), S("--timeout"), S("2")} +
                             probeArgs());
        QCOMPARE(r.exitCode, 0);
        const QJsonObject root = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(root.value(S("tested")).toBool(false), true);
        QStringList passed;
        for (const QJsonValue& v : root.value(S("results")).toArray()) {
            passed << v.toObject().value(S("address")).toString();
            QCOMPARE(v.toObject().value(S("probes")).toArray().size(), 1);
        }
        passed.sort();
        QCOMPARE(passed, L({"127.3.3.1", "127.3.3.3", "127.3.3.4", "127.3.3.5", "127.3.3.6"}));
    }

    // With no RANGE the scan takes the enabled ranges, host and template of the settings.
    void scanUsesStoredSettings()
    {
        writeStore(S("en_US"), {});
        {
            const auto s = childStore();
            s->setValue(Settings::kHost, TlsTestServer::host());
            s->setValue(Settings::kTemplate, goodTemplate());
            // Three ranges: a disabled real range, an enabled loopback /30 and a disabled bad
            // text; only the /30 is scanned, and the bad text, being disabled, raises no error.
            Settings::setScanRanges(*s, {{false, S("142.250.0.0/15"), S("GWS")},
                                         {true, S("127.5.0.0/30"), S("loopback")},
                                         {false, S("not a range"), QString()}});
        }
        // Taken before the run, so the comparison after it shows that the scan left the store as
        // it was.
        const QByteArray before = storeSnapshot();
        Result r = run({S("scan"), S("--timeout"), S("1"), S("--ca-file"), server->caFile()});
        QCOMPARE(r.exitCode, 0);
        QStringList found = lines(r.out);
        found.sort();
        // The /30 gives .1 and .2.
        QCOMPARE(found, L({"127.5.0.1", "127.5.0.2"}));
        QCOMPARE(storeSnapshot(), before);

        {
            const auto s = childStore();
            // An enabled range with host bits set is refused with exit 2, and the message says it
            // is in the settings.
            Settings::setScanRanges(*s, {{true, S("127.5.0.1/30"), QString()}});
        }
        r = run({S("scan")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("invalid range \"127.5.0.1/30\" in the settings"), r.err.constData());
        {
            const auto s = childStore();
            // With the only range disabled, no range is enabled.
            Settings::setScanRanges(*s, {{false, S("127.5.0.0/30"), QString()}});
        }
        r = run({S("scan")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("no range is enabled"), r.err.constData());
    }

    // Ctrl-C stops feeding, aborts the probes under way, prints what was found and exits
    // with 130.
    void scanInterrupted()
    {
        SKIP_WITHOUT_CTRL_C();
        // Each answer takes 200 ms, so the /16 is far from done when the signal comes.
        server->setResponseDelayMs(200);
        QProcess p;
        // A limit of 100000 keeps the scan from ending by its limit before the interrupt.
        start(p, QStringList{S("scan"), S("127.6.0.0/16"), S("--limit"), S("100000"), S("--workers"), S("4"),
                             S("--timeout"), S("5")} +
                     probeArgs());
        QVERIFY(p.waitForStarted(10000));
        // Waits for the first address found, or for the child's end, which the next check then
        // reports as a failure.
        QTRY_VERIFY_WITH_TIMEOUT(p.bytesAvailable() > 0 || p.state() == QProcess::NotRunning, 15000);
        QCOMPARE(p.state(), QProcess::Running);
        interrupt(p);
        QElapsedTimer clock;
        clock.start();
        const Result r = collect(p, 20000);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 130);
        // Neither the queue nor the probes in flight are waited for.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        const QStringList found = lines(r.out);
        QVERIFY(!found.isEmpty());
        // Far fewer addresses than the /16 holds: under 2000 found.
        QVERIFY(found.size() < 2000);
        for (const QString& ip : found)
            QVERIFY2(ip.startsWith(S("127.6.")), qPrintable(ip));
    }

    void scanInterruptAbortsProbesUnderWay_data()
    {
        QTest::addColumn<int>("interrupts");
        QTest::newRow("Ctrl-C") << 1;
        QTest::newRow("Ctrl-C twice") << 2;
    }

    // Probes whose answer is 6 s away, under a 10 s limit, are not waited for.
    void scanInterruptAbortsProbesUnderWay()
    {
        SKIP_WITHOUT_CTRL_C();
        QFETCH(int, interrupts);
        // Answers are 6 s away, longer than the 1.5 s allowed for the exit and inside the 10 s
        // timeout.
        server->setResponseDelayMs(6000);
        server->resetCounters();
        QProcess p;
        start(p, QStringList{S("scan"), S("127.7.0.0/24"), S("--workers"), S("4"), S("--timeout"), S("10")} +
                     probeArgs());
        QVERIFY(p.waitForStarted(10000));
        // A request of this run waits for its answer (the counters do not see earlier runs).
        QTRY_VERIFY_WITH_TIMEOUT(server->requests() > 0, 10000);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < interrupts; ++i) {
            if (i > 0)
                QThread::msleep(5); // two signals, not one merged pending one
            interrupt(p);
        }
        const Result r = collect(p, 10000);
        const qint64 ms = clock.elapsed();
        qInfo("pinglark-cli scan ended %lld ms after Ctrl-C", ms);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 130);
        // Under 1.5 s whether one signal or two were sent.
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QVERIFY(r.out.isEmpty());
        server->setResponseDelayMs(0);
    }

    void interruptedAtOnce_data()
    {
        QTest::addColumn<QStringList>("args");
        // LIST is replaced in the test with a file of three addresses.
        QTest::newRow("test") << QStringList{S("test"), S("LIST"), S("--repeat"), S("1")} + probeArgs();
        QTest::newRow("test -") << QStringList{S("test"), S("-"), S("--repeat"), S("1")} + probeArgs();
        QTest::newRow("scan") << QStringList{S("scan"), S("127.8.0.0/24"), S("--limit"), S("1000")} +
                                     probeArgs();
        QTest::newRow("scan --then-test")
            << QStringList{S("scan"), S("127.8.0.0/24"), S("--then-test"), S("--repeat"), S("1")} +
                   probeArgs();
        // expand needs no server; it must still exit 130 without printing partial lines.
        QTest::newRow("expand") << L({"expand", "10.0.0.0/16"});
        QTest::newRow("check") << QStringList{S("check"), S("127.8.1.1"), S("--repeat"), S("5")} +
                                      probeArgs();
    }

    // A Ctrl-C in the very first moments ends the command with 130, never by the signal,
    // and before anything is probed. The signal is sent the moment the child is started,
    // held pending until the program can take it, as a launcher that closes that race does.
    void interruptedAtOnce()
    {
        SKIP_WITHOUT_CTRL_C();
#ifdef Q_OS_LINUX
        QFETCH(QStringList, args);
        // Anchored, so only an argument that is exactly LIST is replaced.
        args.replaceInStrings(QRegularExpression(S("^LIST$")),
                              tempFile(S("list.txt"), "127.8.1.1\n127.8.1.2\n127.8.1.3\n"));
        server->resetCounters();
        // Three attempts per row give the race more chances to show.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QProcess p;
            // SIGINT is blocked in the child before the program runs; a blocked mask is kept
            // across exec, so the signal sent next stays pending until the program unblocks it.
            p.setChildProcessModifier([] {
                sigset_t only;
                sigemptyset(&only);
                sigaddset(&only, SIGINT);
                sigprocmask(SIG_BLOCK, &only, nullptr);
            });
            start(p, args);
            QVERIFY(p.waitForStarted(10000));
            interrupt(p);
            // An address on standard input, which a "test -" row would probe if the signal were
            // not taken first.
            p.write("127.8.1.4\n");
            const Result r = collect(p, 20000);
            // NormalExit: the program took the signal and exited 130 itself instead of being
            // killed by it.
            QVERIFY2(p.exitStatus() == QProcess::NormalExit, "ended by the signal");
            QVERIFY(r.finished);
            QCOMPARE(r.exitCode, 130);
            QVERIFY(r.out.isEmpty() || r.out.endsWith('\n'));
        }
        // Over all rows and attempts, no connection reached the server.
        QCOMPARE(server->acceptedTotal(), 0);
#endif
    }

    // A job started with Ctrl-C ignored (a shell's background job) keeps ignoring it.
    void interruptIgnoredFromStart()
    {
        SKIP_WITHOUT_CTRL_C();
#ifdef Q_OS_LINUX
        QProcess p;
        // SIG_IGN is kept across exec, so the program starts with SIGINT ignored, as a shell's
        // background job does.
        p.setChildProcessModifier([] { std::signal(SIGINT, SIG_IGN); });
        start(p, QStringList{S("test"), S("-"), S("--repeat"), S("1")} + probeArgs());
        QVERIFY(p.waitForStarted(10000));
        QTest::qWait(300);
        interrupt(p);
        QTest::qWait(300);
        // Still running 300 ms after the signal: it was not taken.
        QCOMPARE(p.state(), QProcess::Running);
        p.write("127.0.0.13\n");
        p.closeWriteChannel();
        const Result r = collect(p, 30000);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("127.0.0.13 "), r.out.constData());
#endif
    }

    // Commands with nothing partial to print keep Ctrl-C's default effect.
    void interruptKeepsDefaultForHostsWrite()
    {
        SKIP_WITHOUT_CTRL_C();
#ifdef Q_OS_LINUX
        const QString file = tempFile(S("hosts"), "1.1.1.1 a.test\n");
        QProcess p;
        // Blocked, as in interruptedAtOnce, so the signal is pending when the program starts.
        p.setChildProcessModifier([] {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, SIGINT);
            sigprocmask(SIG_BLOCK, &only, nullptr);
        });
        start(p, {S("hosts"), S("write"), S("2.2.2.2"), S("--hosts"), S("a.test"), S("--hosts-file"), file});
        QVERIFY(p.waitForStarted(10000));
        interrupt(p);
        QVERIFY(p.waitForFinished(10000));
        // CrashExit: the signal's default action ended the child before it wrote anything.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QCOMPARE(readFile(file), QByteArray("1.1.1.1 a.test\n"));
#endif
    }

    void expandInterrupted()
    {
        SKIP_WITHOUT_CTRL_C();
        QProcess p;
        start(p, {S("expand"), S("2001:db8::/64")});
        QVERIFY(p.waitForStarted(10000));
        // Waits for output, so the signal arrives in the middle of the endless /64.
        QTRY_VERIFY_WITH_TIMEOUT(p.bytesAvailable() > 0, 10000);
        interrupt(p);
        // Keep reading so that the child is never blocked on a full pipe.
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (p.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
        }
        out += p.readAllStandardOutput();
        QCOMPARE(p.state(), QProcess::NotRunning);
        QCOMPARE(p.exitCode(), 130);
        QVERIFY(out.endsWith('\n')); // whole lines only
    }

    void hostsWrite_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("last matching line replaced, comment gone")
            << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.test\n9.9.9.9 a.test # old\n") << S("2.2.2.2")
            << S("a.test") << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.test\n2.2.2.2 a.test\n");
        QTest::newRow("appended after a final line end")
            << QByteArray("127.0.0.1 localhost\n") << S("2.2.2.2") << S("a.test")
            << QByteArray("127.0.0.1 localhost\n2.2.2.2 a.test\n");
        // A line end is added before the appended line, so the new entry does not join the last
        // line.
        QTest::newRow("appended without a final line end")
            << QByteArray("127.0.0.1 localhost") << S("2.2.2.2") << S("a.test")
            << QByteArray("127.0.0.1 localhost\n2.2.2.2 a.test\n");
        // A commented line is not an entry, so the host is appended below it.
        QTest::newRow("commented-out entry does not match")
            << QByteArray("# 1.1.1.1 a.test\n") << S("2.2.2.2") << S("a.test")
            << QByteArray("# 1.1.1.1 a.test\n2.2.2.2 a.test\n");
        QTest::newRow("two hosts into an empty file") << QByteArray() << S("2.2.2.2") << S("a.test,b.test")
                                                      << QByteArray("2.2.2.2 a.test\n2.2.2.2 b.test\n");
        // The whole file is rewritten with LF line ends, the replaced first line and the untouched
        // ::1 line alike.
        QTest::newRow("IPv6, CR LF file rewritten with LF")
            << QByteArray("1.1.1.1 a.test\r\n::1 localhost\r\n") << S("2001:db8::1") << S("a.test")
            << QByteArray("2001:db8::1 a.test\n::1 localhost\n");
    }

    void hostsWrite()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, address);
        QFETCH(QString, hosts);
        QFETCH(QByteArray, after);
        const QString file = tempFile(S("hosts"), before);
        const Result r = run({S("hosts"), S("write"), address, S("--hosts"), hosts, S("--hosts-file"), file});
        QCOMPARE(r.exitCode, 0);
        // Success is silent on both streams.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(readFile(file), after);
    }

    void hostsRefused_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("message");
        // An address holding a line break and a second entry is refused as a whole.
        QTest::newRow("line break in address")
            << S("1.2.3.4\n5.6.7.8 evil.test") << S("a.test") << S("is not an IP address");
        QTest::newRow("address with host")
            << S("1.2.3.4 evil.test") << S("a.test") << S("is not an IP address");
        QTest::newRow("not an address") << S("example.com") << S("a.test") << S("is not an IP address");
        QTest::newRow("blank in second host")
            << S("1.2.3.4") << S("a.test,bad host") << S("invalid host name");
        QTest::newRow("hash in host") << S("1.2.3.4") << S("a#b") << S("invalid host name");
        // A trailing comma leaves an empty name, which is refused.
        QTest::newRow("empty host") << S("1.2.3.4") << S("a.test,") << S("invalid host name");
        // It would pin nothing and still report success.
        QTest::newRow("no host names") << S("1.2.3.4") << QString() << S("no host name to pin");
    }

    // Refused before the file is touched, so no host is half-pinned.
    void hostsRefused()
    {
        QFETCH(QString, address);
        QFETCH(QString, hosts);
        QFETCH(QString, message);
        const QByteArray before("1.1.1.1 a.test\n");
        const QString file = tempFile(S("hosts"), before);
        const Result r = run({S("hosts"), S("write"), address, S("--hosts"), hosts, S("--hosts-file"), file});
        // Exit 2 for a refused argument, and the file keeps its bytes.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.err.contains("the hosts file was not touched"));
        QCOMPARE(readFile(file), before);
    }

    void hostsMissingFile()
    {
        const QString file = work->filePath(S("no-hosts"));
        const Result r =
            run({S("hosts"), S("write"), S("1.2.3.4"), S("--hosts"), S("a.test"), S("--hosts-file"), file});
        // Exit 3 for a file that cannot be opened; the message names the path and the file is not
        // created.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(file.toUtf8()), r.err.constData());
        QVERIFY(!QFile::exists(file));
    }

    void hostsPermissionDenied_data()
    {
        QTest::addColumn<bool>("writableFolder");
        QTest::newRow("read-only file and folder") << false;
        // A temporary file could replace it there, but the file itself is read-only.
        QTest::newRow("read-only file, writable folder") << true;
    }

    // Root may write any file, so the child gives up root first. The file and its folder
    // belong to the user who runs the command.
    void hostsPermissionDenied()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX modes and users; a read-only attribute is the Windows counterpart");
#endif
#ifdef Q_OS_LINUX
        QFETCH(bool, writableFolder);
        const QByteArray before("1.1.1.1 a.test\n");
        const QString file = tempFile(S("hosts"), before);
        const QByteArray folder = QFile::encodeName(work->path());
        // Root passes file modes, so as root the child gives up root for user and group 65534
        // below.
        const bool root = geteuid() == 0;
        // For the writable-folder row as root, the file and the folder go to 65534, so the child's
        // user can write the folder but not the read-only file.
        if (root && writableFolder) {
            QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
            QVERIFY(::chown(folder.constData(), 65534, 65534) == 0);
        }
        // Read-only for everyone.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // 0755 lets only the owner write: the child's own user in the writable row, root in the
        // other row when run as root; 0555 bars everyone.
        QVERIFY(::chmod(folder.constData(), root || writableFolder ? 0755 : 0555) == 0);

        QProcess p;
        if (root) {
            // Status 125 marks a child that could not give up root, so the test skips instead of
            // reading it as the command's exit.
            p.setChildProcessModifier([] {
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(125);
            });
        }
        start(p, {S("hosts"), S("write"), S("2.2.2.2"), S("--hosts"), S("a.test,b.test"), S("--hosts-file"),
                  file});
        const bool started = p.waitForStarted(10000);
        const Result r = started ? collect(p, 30000) : Result{};
        ::chmod(folder.constData(), 0700);
        // The folder was put back to mode 0700 before any check, so the scratch folder can be
        // removed even when the test skips or fails here.
        if (!started || r.exitCode == 125)
            QSKIP("cannot run the command line without write access to the file");
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("access to the hosts file") && r.err.contains("is denied"),
                 r.err.constData());
        // The lines to add by hand follow the message.
        QVERIFY2(r.err.contains("2.2.2.2 a.test\n2.2.2.2 b.test"), r.err.constData());
        QCOMPARE(readFile(file), before);
        // Only the hosts file is in the folder: no temporary file was left behind.
        QCOMPARE(QDir(work->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{S("hosts")});
#endif
    }

    // Run as root by pkexec, with arguments that any program of the user may choose, the
    // command line edits the system's hosts file and nothing else. The refusals come
    // before any file is opened, so none of these can write or read a file.
    void refusedUnderPkexec_data()
    {
        QTest::addColumn<QStringList>("args");
        // @hosts stands for a scratch file the test writes.
        const QString file = S("@hosts");
        QTest::newRow("another hosts file") << QStringList{
            S("hosts"), S("write"), S("--hosts=a.test"), S("--hosts-file"), file, S("--"), S("1.2.3.4")};
        QTest::newRow("another hosts file, = form") << QStringList{
            S("hosts"), S("write"), S("1.2.3.4"), S("--hosts"), S("a.test"), S("--hosts-file=") + file};
        // Not an address: should the guard ever let it through, the command still stops
        // before the system's hosts file.
        QTest::newRow("stored host list") << QStringList{S("hosts"), S("write"), S("not-an-address")};
        QTest::newRow("test reads a file") << QStringList{S("test"), file};
        QTest::newRow("test writes hosts")
            << QStringList{S("test"), S("--write-hosts"), S("--hosts-file"), file, file};
        QTest::newRow("scan") << QStringList{S("scan"), S("127.0.0.1/32")};
        QTest::newRow("expand") << QStringList{S("expand"), S("10.0.0.0/30")};
        QTest::newRow("import a local file") << QStringList{S("import"), S("file://") + file};
        // Help and version are refused as well.
        QTest::newRow("help") << QStringList{S("--help")};
        QTest::newRow("hosts help") << QStringList{S("hosts"), S("write"), S("--help")};
        QTest::newRow("version") << QStringList{S("--version")};
    }

    void refusedUnderPkexec()
    {
#ifdef Q_OS_WIN
        QSKIP("pkexec is Linux's; UAC elevation has its own checks");
#endif
        QFETCH(QStringList, args);
        // Loopback only, in case a broken guard let 'test' read the file and probe.
        const QByteArray before("127.0.0.1 a.test\n");
        const QString file = tempFile(S("hosts"), before);
        args.replaceInStrings(S("@hosts"), file);
        // Makes the child's environment carry PKEXEC_UID, as pkexec's would.
        underPkexec = true;
        const Result r = run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        // Each refusal names the one form that is allowed.
        QVERIFY2(r.err.contains("under pkexec only 'hosts write ADDRESS --hosts NAMES'"), r.err.constData());
        QCOMPARE(readFile(file), before);
    }

    // The one command allowed gets as far as its own checks. (A valid address would edit
    // the system's hosts file, which a test never does.)
    void hostsWriteAllowedUnderPkexec()
    {
#ifdef Q_OS_WIN
        QSKIP("pkexec is Linux's; UAC elevation has its own checks");
#endif
        underPkexec = true;
        // "--" ends the options, so example.com is taken as the address and refused by the address
        // check, not by the pkexec guard.
        const Result r = run({S("hosts"), S("write"), S("--hosts=a.test"), S("--"), S("example.com")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("is not an IP address; the hosts file was not touched"), r.err.constData());
        QVERIFY(!r.err.contains("under pkexec"));
    }

    // The command line reads the program's settings and never writes them.
    void settingsAreReadOnly()
    {
        // No store: nothing is created, and the defaults apply.
        const QString file = tempFile(S("hosts"), "");
        // No --hosts: the names come from the default configuration.
        Result r = run({S("hosts"), S("write"), S("1.2.3.4"), S("--hosts-file"), file});
        QCOMPARE(r.exitCode, 0);
        QByteArray expected;
        for (const QString& host : DefaultConfig().save_hosts)
            expected += "1.2.3.4 " + host.toUtf8() + '\n';
        // Appends go one after the other, each a whole line.
        QCOMPARE(readFile(file), expected);
        // The config folder stays empty, so no store was created.
        QVERIFY(QDir(config->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(childStore()->allKeys().isEmpty());

        // A complete store: its host list is used, and its bytes stay as they are.
        writeStore(S("zh_CN"), L({"x.test", "y.test"}));
        const QByteArray before = storeSnapshot();
        // Emptied, so the next write appends to nothing.
        writeFile(file, "");
        r = run({S("hosts"), S("write"), S("1.2.3.4"), S("--hosts-file"), file});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readFile(file), QByteArray("1.2.3.4 x.test\n1.2.3.4 y.test\n"));
        // A write with --hosts given on the command line also leaves the store's bytes as they
        // were.
        r = run({S("hosts"), S("write"), S("5.6.7.8"), S("--hosts"), S("z.test"), S("--hosts-file"), file});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(storeSnapshot(), before);

        // A store without all its keys is one the program resets: the defaults apply and
        // the store is left alone.
        {
            const auto s = childStore();
            // Removing one key makes the store incomplete.
            s->remove(Settings::kRepeat);
        }
        const QByteArray partial = storeSnapshot();
        writeFile(file, "");
        r = run({S("hosts"), S("write"), S("1.2.3.4"), S("--hosts-file"), file});
        QCOMPARE(r.exitCode, 0);
        // The default names are used again.
        QCOMPARE(readFile(file), expected);
        QCOMPARE(storeSnapshot(), partial);
    }

    void importUrl()
    {
        LoopbackHttpServer http;
        QVERIFY(http.listen());
        // Duplicates, CR LF, blank lines and an IPv6 address in one list.
        http.route("/list.txt",
                   LoopbackHttpServer::text("10.0.0.2\r\n9.0.0.1\n\n10.0.0.2\n  \n2001:db8::1\n"));
        // A route that fails with 404, so the fetch is reported as failed with exit 1.
        http.route("/missing", LoopbackHttpServer::text("no", 404));
        Result r = run({S("import"), http.url("/list.txt")});
        QCOMPARE(r.exitCode, 0);
        // Distinct, blank lines dropped, sorted by character code.
        QCOMPARE(lines(r.out), L({"10.0.0.2", "2001:db8::1", "9.0.0.1"}));
        r = run({S("import"), http.url("/missing")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains("failed to fetch"), r.err.constData());

        // The server's lines reach the terminal with its controls shown as escapes.
        http.route("/hostile.txt", LoopbackHttpServer::text("\x1b]0;owned\x07\n10.0.0.\x1b[31m1\n"
                                                            "10.0.0.2\xe2\x80\xae\n"));
        r = run({S("import"), http.url("/hostile.txt")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lines(r.out), L({"\\u001b]0;owned\\u0007", "10.0.0.\\u001b[31m1", "10.0.0.2\\u202e"}));
    }
};

// Runs without a GUI application object; the tests need only an event loop for the servers.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
