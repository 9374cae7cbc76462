/*
 * Runs the built command line as a child process against a scratch hosts file in a temporary
 * folder that init() recreates for every test, with the history and config folders pointed into it
 * by environment variables, and checks exit codes, standard output and error, the file's bytes and
 * the versions kept. run() builds the child's environment, hosts() adds the hosts subcommand and
 * the scratch file, and runAs() and runOverEtcHosts() run the child as another user or with the
 * scratch file mounted over /etc/hosts. One TLS server made in initTestCase answers every probe on
 * loopback addresses; tests choose which addresses it drops or delays. Tests that need root,
 * another user or a mount namespace skip where the machine cannot provide them.
 */
#include "ProcessRun.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "hosts/HostName.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsHistory.h"
#include "hosts/HostsHistoryJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "hosts/HostsLock.h"

#include <QElapsedTimer>

#include <memory>
#include <optional>

#ifdef Q_OS_LINUX
#include <csignal>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Linux 6.3: a process that may not map memory writable and executable, which is what
// systemd's MemoryDenyWriteExecute= enforces.
#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif
#endif

using namespace Qt::StringLiterals;

// pinglark-cli's hosts history, undo, restore, unpin, show and repin, run as a child
// process on scratch hosts files with a scratch history folder; every probe goes to the
// loopback TLS server.
class TestCliHosts : public QObject
{
    Q_OBJECT

    using Result = ProcessRun;

    // Created once in initTestCase and shared by all tests; init clears its dropped addresses, but
    // a delay a test sets stays until that test sets it back to 0.
    std::unique_ptr<TlsTestServer> server;
    // Replaced in init, which deletes the previous folder with everything in it, so each test
    // starts with no hosts file, no history and no config folder.
    std::unique_ptr<QTemporaryDir> work;
    // When true, run() and runOverEtcHosts() give the child PKEXEC_UID=1000, which the tests below
    // show makes it apply its pkexec rules; init resets it.
    bool underPkexec = false;

    static QString cliPath()
    {
#ifdef PINGLARK_CLI_PATH
        // An empty path, when the macro is not defined, makes initTestCase skip every test.
        return QString::fromUtf8(PINGLARK_CLI_PATH);
#else
        return QString();
#endif
    }

    // The children find no settings (XDG_CONFIG_HOME points at an empty folder); on Windows
    // they read the user's registry key, emptied before every test.
    static void clearChildStore()
    {
#ifdef Q_OS_WIN
        QSettings(QSettings::NativeFormat, QSettings::UserScope, u"Thornwick"_s, u"Pinglark"_s).clear();
#endif
    }

    QString historyDir() const
    {
        // The folder is not made here; the child creates it when it first keeps a version, which
        // lets tests check that a refused command created nothing.
        return work->filePath(u"history"_s);
    }
    QString hostsFile() const
    {
        return work->filePath(u"hosts"_s);
    }

    Result run(const QStringList& args, const QString& history = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
        // An empty `history` means the scratch folder; writeRefusedWithoutHistory passes a path
        // the child cannot create.
        env.insert(u"PINGLARK_HOSTS_HISTORY"_s, history.isEmpty() ? historyDir() : history);
        if (underPkexec)
            env.insert(u"PKEXEC_UID"_s, u"1000"_s);
        // Proxy variables are removed so the child's probes go straight to the loopback server,
        // whatever proxy the machine running the tests has set.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(QString::fromLatin1(proxy));
        QProcess p;
        p.setProgram(cliPath());
        p.setArguments(args);
        p.setProcessEnvironment(env);
        p.start();
        // Closing stdin at once gives the child end of input, so nothing it reads from standard
        // input can block it.
        p.closeWriteChannel();
        // A child that does not start within 10 seconds gives a default Result; otherwise
        // collectServingEvents waits up to 60 seconds for it to finish.
        if (!p.waitForStarted(10000))
            return {};
        return collectServingEvents(p, 60000);
    }

    // A hosts command on the scratch hosts file.
    Result hosts(QStringList args) const
    {
        args.prepend(u"hosts"_s);
        args << u"--hosts-file"_s << hostsFile();
        return run(args);
    }

    QStringList probeArgs() const
    {
        // Every probe goes to the test server's host through its URL template and is verified with
        // its CA file; --repeat 1 asks for one probe per address, where repinInterrupted adds
        // --repeat 3 to make its run last longer.
        return {u"--host"_s,     TlsTestServer::host(),
                u"--template"_s, server->urlTemplate(TlsTestServer::Endpoint::Good),
                u"--ca-file"_s,  server->caFile(),
                u"--repeat"_s,   u"1"_s};
    }

    // Runs as root, the child as the user "nobody" when `asUser`; the history folder and
    // the hosts file are the caller's. Exit code 125: the child could not give up root.
    Result runAs(bool asUser, const QStringList& args, const QString& history) const
    {
        // Unlike run(), this sets no PKEXEC_UID and removes no proxy variables, and with asUser
        // false the child stays root.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
        env.insert(u"PINGLARK_HOSTS_HISTORY"_s, history);
        QProcess p;
        p.setProcessEnvironment(env);
#ifdef Q_OS_LINUX
        if (asUser) {
            // The modifier runs in the child between fork and exec. Supplementary groups go first
            // and the user id last, since once setuid has dropped root neither setgroups nor
            // setgid would be permitted; _exit leaves the forked copy without running the test
            // process's exit handlers.
            p.setChildProcessModifier([] {
                if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
                    _exit(125);
            });
        }
#else
        Q_UNUSED(asUser);
#endif
        p.start(cliPath(), args);
        p.closeWriteChannel();
        if (!p.waitForStarted(10000))
            return {};
        return collectServingEvents(p, 60000);
    }

    // Used as both the user and the group id.
    static constexpr unsigned kNobody = 65534;

    // The scratch folder, open to "nobody", with a file of `content` in it that belongs to
    // root (mode 0644) or to "nobody".
    QString sharedFile(const QString& name, const QByteArray& content, bool nobodyOwns) const
    {
        const QString path = work->filePath(name);
#ifdef Q_OS_LINUX
        // The work folder gets 0755 so that "nobody" can reach files in it, the file 0644 and,
        // with nobodyOwns, "nobody" as its owner; any failed step returns an empty path.
        if (!writeFile(path, content) || ::chmod(QFile::encodeName(work->path()).constData(), 0755) != 0 ||
            ::chmod(QFile::encodeName(path).constData(), 0644) != 0 ||
            (nobodyOwns && ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) != 0))
            return {};
#else
        Q_UNUSED(content);
        Q_UNUSED(nobodyOwns);
#endif
        return path;
    }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // True only when the file opened and every byte was written; an existing file is truncated
        // first.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // An unreadable file reads as a marker text, so a comparison with expected content fails
        // visibly instead of matching an empty expectation.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // For comparing which lines a file holds: on Windows CR LF reads as LF, since a change
    // there ends the lines it writes with CR LF, which the hosts tests check.
    static QByteArray lineText(QByteArray bytes)
    {
#ifdef Q_OS_WIN
        bytes.replace("\r\n", "\n");
#endif
        return bytes;
    }
    QStringList versionFiles() const
    {
        // Version files are listed sorted by name; a history folder that does not exist gives an
        // empty list, as after a run that kept nothing.
        return QDir(historyDir()).entryList({u"*.version"_s}, QDir::Files, QDir::Name);
    }
    // Runs the command line with `hostsFile()` mounted over /etc/hosts in a mount namespace
    // of its own, so that it edits the system's hosts file there and the real one is never
    // reached; with `readOnlyEtc`, /etc is read-only around it, as the repin service sees
    // it. Nothing when this machine cannot do that (not root, no namespaces).
    std::optional<Result> runOverEtcHosts(const QStringList& args, bool readOnlyEtc) const
    {
#ifndef Q_OS_LINUX
        Q_UNUSED(args);
        Q_UNUSED(readOnlyEtc);
        return std::nullopt;
#else
        const QString unshare = findTool(u"unshare"_s);
        // Mounting needs root, and the namespace needs the unshare tool; without either the caller
        // gets nullopt and skips.
        if (::geteuid() != 0 || unshare.isEmpty())
            return std::nullopt;
        // Every step before the command line must succeed, or it never runs.
        const QString script =
            u"if [ -n \"$PINGLARK_TEST_RO_ETC\" ]; then "
            "mount --bind /etc /etc && mount -o remount,bind,ro /etc && [ ! -w /etc ] || exit 100; fi; "
            "mount --bind \"$1\" /etc/hosts || exit 100; [ -w /etc/hosts ] || exit 100; shift; exec \"$@\""_s;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
        env.insert(u"PINGLARK_HOSTS_HISTORY"_s, historyDir());
        if (underPkexec)
            env.insert(u"PKEXEC_UID"_s, u"1000"_s);
        // The flag reaches the script through the environment, where it tests
        // PINGLARK_TEST_RO_ETC.
        if (readOnlyEtc)
            env.insert(u"PINGLARK_TEST_RO_ETC"_s, u"1"_s);
        QProcess p;
        p.setProcessEnvironment(env);
        // This runs `sh -c SCRIPT sh <hosts file> <program> ARGS` in a private mount namespace:
        // the second "sh" becomes $0, so $1 is the scratch file, and after shift "$@" is the
        // program with its arguments, which exec runs in the shell's place so the exit code is the
        // command's own. With the read-only flag, /etc is bound onto itself and remounted
        // read-only before the file is bound over /etc/hosts, so the file stays writable inside a
        // read-only /etc. Private propagation keeps these mounts from reaching the rest of the
        // system.
        p.start(unshare, QStringList{u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s, script,
                                     u"sh"_s, hostsFile(), cliPath()} +
                             args);
        p.closeWriteChannel();
        if (!p.waitForStarted(10000))
            return std::nullopt;
        const Result r = collectServingEvents(p, 60000);
        // Exit 100 is the script's own failure, and exit 1 with unshare's own error text means the
        // namespace could not be made; both give nullopt, while any other result is the command's.
        if (!r.finished || r.exitCode == 100 || (r.exitCode == 1 && r.err.startsWith("unshare:")))
            return std::nullopt;
        return r;
#endif
    }

    static QJsonObject json(const QByteArray& out)
    {
        QJsonParseError e{};
        const QJsonDocument doc = QJsonDocument::fromJson(out, &e);
        // Output that is not JSON is logged and gives an empty object, so the checks that follow
        // see missing values and fail.
        if (e.error != QJsonParseError::NoError)
            qWarning("not JSON: %s", out.constData());
        return doc.object();
    }

private slots:
    void initTestCase()
    {
        isolateSettings();
        // A program that is not built skips the whole class instead of failing it.
        if (cliPath().isEmpty() || !QFileInfo(cliPath()).isExecutable())
            QSKIP("pinglark-cli is not built");
        server = std::make_unique<TlsTestServer>();
        // A failed check here fails initTestCase, after which Qt Test runs none of the test
        // functions.
        QVERIFY(server->isValid());
    }

    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        server->setDroppedAddresses({});
        underPkexec = false;
        clearChildStore();
    }

    void cleanupTestCase()
    {
        clearChildStore();
    }

    void usage_data()
    {
        // Each message is a substring looked for in the child's standard error.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown hosts subcommand")
            << QStringList{u"hosts"_s, u"read"_s}
            << u"unknown hosts subcommand \"read\"; the subcommands are write, show, remove, history, undo, "
               u"restore"_s;
        QTest::newRow("show takes no address")
            << QStringList{u"hosts"_s, u"show"_s, u"1.2.3.4"_s} << u"hosts show takes no arguments"_s;
        QTest::newRow("probe options need --check")
            << QStringList{u"hosts"_s, u"show"_s, u"--timeout"_s, u"2"_s} << u"--timeout needs --check"_s;
        QTest::newRow("history has no --hosts") << QStringList{u"hosts"_s, u"history"_s, u"--hosts"_s, u"a"_s}
                                                << u"hosts history has no option \"--hosts\""_s;
        QTest::newRow("undo has no --force")
            << QStringList{u"hosts"_s, u"undo"_s, u"--force"_s} << u"hosts undo has no option \"--force\""_s;
        QTest::newRow("restore without version")
            << QStringList{u"hosts"_s, u"restore"_s} << u"hosts restore needs exactly one VERSION"_s;
        QTest::newRow("restore of a name")
            << QStringList{u"hosts"_s, u"restore"_s, u"latest"_s}
            << u"VERSION is a number that 'pinglark-cli hosts history' shows, not \"latest\""_s;
        QTest::newRow("restore of version 0")
            << QStringList{u"hosts"_s, u"restore"_s, u"0"_s} << u"not \"0\""_s;
        QTest::newRow("repin range without --scan")
            << QStringList{u"repin"_s, u"10.0.0.0/8"_s} << u"repin takes RANGE arguments only with --scan"_s;
        QTest::newRow("repin --limit without --scan")
            << QStringList{u"repin"_s, u"--limit"_s, u"3"_s} << u"--limit needs --scan"_s;
        QTest::newRow("repin --from and --scan") << QStringList{u"repin"_s, u"--scan"_s, u"--from"_s, u"x"_s}
                                                 << u"--from and --scan exclude each other"_s;
        QTest::newRow("repin --max-ms 0")
            << QStringList{u"repin"_s, u"--max-ms"_s, u"0"_s} << u"--max-ms must be from 1 to 60000, not 0"_s;
        QTest::newRow("repin --csv") << QStringList{u"repin"_s, u"--csv"_s}
                                     << u"repin has no option \"--csv\""_s;
        QTest::newRow("the scheduled run takes no input file")
            << QStringList{u"repin"_s, u"--scheduled"_s, u"--from"_s, u"x"_s}
            << u"--scheduled takes no --from: the scheduled run takes only --hosts and --json"_s;
        QTest::newRow("the scheduled run edits the system's file only")
            << QStringList{u"repin"_s, u"--scheduled"_s, u"--hosts-file"_s, u"x"_s}
            << u"--scheduled takes no --hosts-file"_s;
        QTest::newRow("the scheduled run trusts no extra CA")
            << QStringList{u"repin"_s, u"--ca-file"_s, u"x"_s, u"--scheduled"_s}
            << u"--scheduled takes no --ca-file"_s;
        QTest::newRow("the scheduled run pins DNS names only")
            << QStringList{u"repin"_s, u"--scheduled"_s, u"--hosts"_s, u"a.test,a b"_s}
            << u"the scheduled run pins only DNS host names"_s;
        QTest::newRow("schedule without a subcommand")
            << QStringList{u"schedule"_s} << u"schedule needs a subcommand: on, off, status"_s;
        QTest::newRow("unknown schedule subcommand")
            << QStringList{u"schedule"_s, u"start"_s}
            << u"unknown schedule subcommand \"start\"; the subcommands are on, off, status"_s;
        QTest::newRow("an interval that does not divide a day")
            << QStringList{u"schedule"_s, u"on"_s, u"--every"_s, u"5h"_s}
            << u"--every takes one of 1h, 2h, 3h, 4h, 6h, 8h, 12h and 24h, not \"5h\""_s;
        QTest::newRow("schedule on with a name that is no DNS name")
            << QStringList{u"schedule"_s, u"on"_s, u"--hosts"_s, u"a.test,-x"_s}
            << u"the schedule pins only DNS host names"_s;
        QTest::newRow("schedule status has no --hosts")
            << QStringList{u"schedule"_s, u"status"_s, u"--hosts"_s, u"a"_s}
            << u"schedule status has no option \"--hosts\""_s;
        QTest::newRow("schedule off takes no arguments")
            << QStringList{u"schedule"_s, u"off"_s, u"now"_s} << u"schedule off takes no arguments"_s;
        // An empty host list would change nothing and still report success. The file named
        // does not exist, so a fault here cannot reach a real one.
        const QString noFile = u"--hosts-file=/nonexistent/pinglark-hosts"_s;
        const QString noHosts = u"no host name to pin: give them with --hosts"_s;
        // "--hosts=" with an empty value gives an empty list of names.
        QTest::newRow("write with no host names")
            << QStringList{u"hosts"_s, u"write"_s, u"127.0.0.2"_s, u"--hosts="_s, noFile} << noHosts;
        QTest::newRow("remove with no host names")
            << QStringList{u"hosts"_s, u"remove"_s, u"--hosts="_s, noFile} << noHosts;
        QTest::newRow("test --write-hosts with no host names, before any probe")
            << QStringList{u"test"_s, u"--write-hosts"_s, u"--hosts="_s, noFile, u"127.0.0.1"_s} << noHosts;
        QTest::newRow("test --write-hosts with a bad name, before any probe")
            << QStringList{u"test"_s, u"--write-hosts"_s, u"--hosts=a b"_s, noFile, u"127.0.0.1"_s}
            << u"invalid host name \"a b\""_s;
    }

    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Result r = run(args);
        // A usage error ends with exit 2 and prints nothing on standard output.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }

    // What repin uses by default is read from the command line alone: the built-in list is
    // never probed here.
    void help_data()
    {
        // The rows cover --help and -h, a subcommand's help, and the help command with one and two
        // words after it; each must print its usage line first on standard output with exit 0.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("start");
        QTest::newRow("hosts") << QStringList{u"hosts"_s, u"--help"_s}
                               << u"Usage: pinglark-cli hosts SUBCOMMAND"_s;
        QTest::newRow("help hosts undo")
            << QStringList{u"help"_s, u"hosts"_s, u"undo"_s} << u"Usage: pinglark-cli hosts undo"_s;
        QTest::newRow("repin") << QStringList{u"repin"_s, u"--scan"_s, u"-h"_s}
                               << u"Usage: pinglark-cli repin"_s;
        QTest::newRow("restore") << QStringList{u"hosts"_s, u"restore"_s, u"--help"_s}
                                 << u"Usage: pinglark-cli hosts restore [OPTION...] VERSION"_s;
        QTest::newRow("schedule") << QStringList{u"schedule"_s, u"--help"_s}
                                  << u"Usage: pinglark-cli schedule SUBCOMMAND"_s;
        QTest::newRow("help schedule on")
            << QStringList{u"help"_s, u"schedule"_s, u"on"_s} << u"Usage: pinglark-cli schedule on"_s;
        QTest::newRow("schedule status")
            << QStringList{u"schedule"_s, u"status"_s, u"-h"_s} << u"Usage: pinglark-cli schedule status"_s;
    }

    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, start);
        const Result r = run(args);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(QString::fromUtf8(r.out).startsWith(start), r.out.constData());
    }

    // Each platform's help names the folders that platform keeps the versions in.
    void historyFolderInHelp_data()
    {
        QTest::addColumn<QString>("subcommand");
        for (const char* sub : {"write", "remove", "undo", "restore"})
            QTest::newRow(sub) << QString::fromLatin1(sub);
    }

    void historyFolderInHelp()
    {
        QFETCH(QString, subcommand);
        const Result r = run({u"hosts"_s, subcommand, u"--help"_s});
        QCOMPARE(r.exitCode, 0);
        const QString help = QString::fromUtf8(r.out);
#ifdef Q_OS_WIN
        const QStringList own{u"%ProgramData%\\Pinglark\\hosts-history"_s,
                              u"%LOCALAPPDATA%\\Pinglark\\hosts-history"_s};
        const QStringList foreign{u"/var/lib"_s, u"XDG_STATE_HOME"_s, u"~/.local"_s, u"root:"_s};
#else
        const QStringList own{u"/var/lib/pinglark/hosts-history"_s,
                              u"$XDG_STATE_HOME/pinglark/hosts-history"_s};
        // On other systems a backslash anywhere in the help fails the check, since none of the
        // folders named there has one.
        const QStringList foreign{u"ProgramData"_s, u"LOCALAPPDATA"_s, u"\\"_s};
#endif
        for (const QString& place : own)
            QVERIFY2(help.contains(place), qPrintable(place + u" missing from:\n"_s + help));
        for (const QString& place : foreign)
            QVERIFY2(!help.contains(place), qPrintable(place + u" in:\n"_s + help));
    }

    void historyUndoAndRestore()
    {
        const QByteArray original("127.0.0.1 localhost\n1.1.1.1 a.test # old\n");
        QVERIFY(writeFile(hostsFile(), original));
        QCOMPARE(hosts({u"write"_s, u"2.2.2.2"_s, u"--hosts"_s, u"a.test,b.test"_s}).exitCode, 0);
        const QByteArray first = readFile(hostsFile());
        // The first write drops the old a.test line with its comment and appends one line per name
        // with the new address.
        QCOMPARE(lineText(first), QByteArray("127.0.0.1 localhost\n2.2.2.2 a.test\n2.2.2.2 b.test\n"));
        QCOMPARE(hosts({u"write"_s, u"3.3.3.3"_s, u"--hosts"_s, u"a.test"_s}).exitCode, 0);
        const QByteArray second = readFile(hostsFile());

        Result r = hosts({u"history"_s});
        QCOMPARE(r.exitCode, 0);
        // Newest first: lines[0] is version 2, lines[1] version 1.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        // A line holds the version number, a UTC time, the size in bytes of the text kept and the
        // change, separated by two spaces; the size may be padded with more.
        static const QRegularExpression line(
            u"^(\\d+)  \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ  +(\\d+) bytes  (.*)$"_s);
        const QRegularExpressionMatch newest = line.match(QString::fromUtf8(lines[0]));
        const QRegularExpressionMatch oldest = line.match(QString::fromUtf8(lines[1]));
        QVERIFY2(newest.hasMatch() && oldest.hasMatch(), r.out.constData());
        QCOMPARE(newest.captured(1), u"2"_s);
        // Version 2 keeps the text from before the second write, so its size is that of `first`,
        // not of `second`.
        QCOMPARE(newest.captured(2).toInt(), first.size());
        QCOMPARE(newest.captured(3), u"pin 3.3.3.3 a.test"_s);
        QCOMPARE(oldest.captured(3), u"pin 2.2.2.2 a.test b.test"_s);

        // The JSON form carries each kept text, so that the window can show root's versions
        // and judge an undo over them as the command line does.
        const std::optional<HostsHistoryJson::Listing> listing =
            HostsHistoryJson::parse(hosts({u"history"_s, u"--json"_s}).out);
        QVERIFY(listing);
        QCOMPARE(listing->hostsFile, HostsHistory::hostsKey(hostsFile()));
        QCOMPARE(listing->versions.size(), 2);
        QCOMPARE(listing->versions[0].id, 2);
        QCOMPARE(listing->versions[0].change, u"pin 3.3.3.3 a.test"_s);
        QCOMPARE(listing->versions[0].before, first);
        QCOMPARE(listing->versions[1].before, original);
        // With the current text equal to what version 2's change wrote, the planned undo is ready
        // and undoes version 2; one appended line makes it ChangedSince.
        const HostsUndoPlan plan = plan_hosts_undo(listing->versions, second);
        QCOMPARE(plan.status, HostsUndoPlan::Status::Ready);
        QCOMPARE(plan.version.id, 2);
        QCOMPARE(plan_hosts_undo(listing->versions, second + "# edited\n").status,
                 HostsUndoPlan::Status::ChangedSince);

        // Undo, and undo the undo.
        QCOMPARE(hosts({u"undo"_s}).exitCode, 0);
        QCOMPARE(readFile(hostsFile()), first);
        QCOMPARE(json(hosts({u"history"_s, u"--json"_s}).out).value(u"undo"_s).toInt(), 3);
        QCOMPARE(hosts({u"undo"_s}).exitCode, 0);
        QCOMPARE(readFile(hostsFile()), second);

        // An edit from outside: undo refuses and names the way out, which works.
        const QByteArray edited = second + "\n10.0.0.1 mine.test\n";
        // The second undo kept version 4; an outside edit after it makes undo refuse with exit 3,
        // and "undo" becomes null.
        QVERIFY(writeFile(hostsFile(), edited));
        r = hosts({u"undo"_s});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("was changed by something else after version 4 (undo 3)"), r.err.constData());
        QVERIFY2(r.err.contains("'pinglark-cli hosts restore VERSION --force'"), r.err.constData());
        QCOMPARE(json(hosts({u"history"_s, u"--json"_s}).out).value(u"undo"_s), QJsonValue(QJsonValue::Null));
        // restore over an outside edit refuses with exit 3 unless --force is given; with it,
        // version 1's text, `original`, comes back.
        r = hosts({u"restore"_s, u"1"_s});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(readFile(hostsFile()), edited);
        r = hosts({u"restore"_s, u"1"_s, u"--force"_s});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readFile(hostsFile()), original);
        // The edit was kept on the way: undo brings it back.
        QCOMPARE(hosts({u"undo"_s}).exitCode, 0);
        QCOMPARE(readFile(hostsFile()), edited);

        // A version that does not exist is refused even with --force.
        r = hosts({u"restore"_s, u"99"_s, u"--force"_s});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("there is no version 99 of the hosts file"), r.err.constData());
    }

    void undoWithoutHistory()
    {
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n"));
        const Result r = hosts({u"undo"_s});
        // Nothing to undo is exit 3, while an empty history is exit 0 with nothing on standard
        // output.
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("no change of the hosts file"), r.err.constData());
        const Result h = hosts({u"history"_s});
        QCOMPARE(h.exitCode, 0);
        QVERIFY(h.out.isEmpty());
        // Said also to a pipe: nothing at all would read as no history anywhere.
        QVERIFY2(h.err.startsWith("pinglark-cli: no version of the hosts file " +
                                  QFile::encodeName(hostsFile()) + " is kept for this user (in " +
                                  QFile::encodeName(QDir::toNativeSeparators(historyDir())) + ")"),
                 h.err.constData());
    }

    // A user without versions of the file is told where the administrator's changes keep
    // theirs and how to list them.
    void historyOfUserPointsToAdministrators()
    {
#ifndef Q_OS_LINUX
        QSKIP("users and sudo are POSIX");
#else
        if (geteuid() != 0)
            QSKIP("acting as a user takes root");
        // The file belongs to root with mode 0644, so "nobody" can read it but not write it; the
        // user's history folder is a separate, empty path.
        const QString file = sharedFile(u"hosts"_s, "127.0.0.1 localhost\n", false);
        QVERIFY(!file.isEmpty());
        const Result r = runAs(true, {u"hosts"_s, u"history"_s, u"--hosts-file"_s, file},
                               work->filePath(u"user-history"_s));
        // 125 means the child could not give up root, so the test skips rather than fails.
        if (r.exitCode == 125)
            QSKIP("cannot run the command line as another user");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.isEmpty());
        // The message ends with the exact command to list the administrator's versions of this
        // same file.
        QVERIFY2(r.err.endsWith("\nChanges made as administrator keep their versions in "
                                "/var/lib/pinglark/hosts-history, which only the administrator can read. To "
                                "list them:\n  sudo pinglark-cli hosts history --hosts-file " +
                                QFile::encodeName(file) + '\n'),
                 r.err.constData());
#endif
    }

    // Keeping the version comes first: without it nothing is written, whichever command.
    void writeRefusedWithoutHistory_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("write") << QStringList{u"hosts"_s, u"write"_s, u"2.2.2.2"_s, u"--hosts"_s,
                                              u"a.test"_s};
        QTest::newRow("remove") << QStringList{u"hosts"_s, u"remove"_s, u"--hosts"_s, u"a.test"_s};
        QTest::newRow("test --write-hosts")
            << QStringList{u"test"_s, u"@list"_s, u"--write-hosts"_s, u"--hosts"_s, u"a.test"_s, u"@probe"_s};
    }

    void writeRefusedWithoutHistory()
    {
        QFETCH(QStringList, args);
        const QByteArray before("127.0.0.1 localhost\n1.1.1.1 a.test\n");
        QVERIFY(writeFile(hostsFile(), before));
        const QString list = work->filePath(u"list"_s);
        QVERIFY(writeFile(list, "127.0.0.5\n"));
        // "@list" becomes the path of a one-address candidate list, and "@probe", with everything
        // after it, is replaced by the probe arguments.
        args.replaceInStrings(u"@list"_s, list);
        if (const qsizetype i = args.indexOf(u"@probe"_s); i >= 0)
            args = args.mid(0, i) + probeArgs();
        args << u"--hosts-file"_s << hostsFile();
        // The history path lies under a regular file, so the folder cannot be created; each
        // command must refuse with exit 3, name that file's path and leave the hosts file's bytes
        // as they were.
        const QString notAFolder = work->filePath(u"state"_s);
        QVERIFY(writeFile(notAFolder, "x"));
        const Result r = run(args, notAFolder + u"/history"_s);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("the hosts file was not changed, because its current text could not be kept "
                                "as a version in " +
                                QFile::encodeName(QDir::toNativeSeparators(notAFolder))),
                 r.err.constData());
        QCOMPARE(readFile(hostsFile()), before);
    }

    void remove_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QByteArray>("after");
        // A line loses only the names given; it goes, comment and all, when no name is left on it,
        // while a line that keeps other names keeps its comment. a.test.example is another name
        // and stays, and the commented-out line is left as it is.
        QTest::newRow("alone on its line")
            << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.test # pinned\n::1 ip6-localhost\n") << u"a.test"_s
            << QByteArray("127.0.0.1 localhost\n::1 ip6-localhost\n");
        QTest::newRow("shared with other names")
            << QByteArray("1.1.1.1 x.test a.test y.test # c\n2.2.2.2 a.test.example\n") << u"a.test"_s
            << QByteArray("1.1.1.1 x.test y.test # c\n2.2.2.2 a.test.example\n");
        QTest::newRow("both configured names")
            << QByteArray("1.1.1.1 a.test\n1.1.1.1 b.test keep.test\n#1.1.1.1 a.test\n") << u"a.test,b.test"_s
            << QByteArray("1.1.1.1 keep.test\n#1.1.1.1 a.test\n");
    }

    void remove()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, names);
        QFETCH(QByteArray, after);
        QVERIFY(writeFile(hostsFile(), before));
        const Result r = hosts({u"remove"_s, u"--hosts"_s, names});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lineText(readFile(hostsFile())), after);
        // A remove keeps exactly one version, 1.version.
        QCOMPARE(versionFiles(), QStringList{u"1.version"_s});
        QCOMPARE(hosts({u"undo"_s}).exitCode, 0);
        // Undo gives back the exact bytes; only the changed file is compared through lineText.
        QCOMPARE(readFile(hostsFile()), before);
    }

    void show()
    {
        server->setDroppedAddresses({u"127.0.0.9"_s});
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n127.0.0.5 a.test\n127.0.0.9 b.test x.test\n"));
        const QStringList names{u"--hosts"_s, u"a.test,b.test,c.test"_s};
        Result r = hosts(QStringList{u"show"_s} + names);
        QCOMPARE(r.exitCode, 1); // c.test is not pinned
        QCOMPARE(r.out, QByteArray("a.test  127.0.0.5  line 2\n"
                                   "b.test  127.0.0.9  line 3\n"
                                   "c.test  not pinned\n"));

        // With --check and --json, entries follow the order of --hosts: a.test passes with a
        // positive mean, b.test fails with a kind, c.test has a null address; the failures keep
        // exit 1.
        r = hosts(QStringList{u"show"_s, u"--check"_s, u"--json"_s} + names + probeArgs());
        QCOMPARE(r.exitCode, 1);
        const QJsonArray entries = json(r.out).value(u"hosts"_s).toArray();
        QCOMPARE(entries.size(), 3);
        const QJsonObject good = entries[0].toObject().value(u"check"_s).toObject();
        QVERIFY(good.value(u"passed"_s).toBool());
        QVERIFY(good.value(u"mean"_s).toDouble() > 0);
        const QJsonObject dead = entries[1].toObject().value(u"check"_s).toObject();
        QVERIFY(!dead.value(u"passed"_s).toBool());
        QVERIFY(!dead.value(u"kind"_s).toString().isEmpty());
        QCOMPARE(entries[2].toObject().value(u"address"_s), QJsonValue(QJsonValue::Null));

        // With only a passing name the exit is 0 and the plain line gains "passed" and its
        // figures.
        r = hosts(QStringList{u"show"_s, u"--check"_s, u"--hosts"_s, u"a.test"_s} + probeArgs());
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("a.test  127.0.0.5  line 2  passed "), r.out.constData());
    }

    // The address field holds whatever the file has there: terminal controls in it are shown
    // as escapes, not sent to the terminal.
    void showEscapesTheAddressField()
    {
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n\x1b]0;owned\x07\x1b[31m\xe2\x80\xae a.test\n"));
        const Result r = hosts({u"show"_s, u"--hosts"_s, u"a.test"_s});
        QCOMPARE(r.exitCode, 0);
#ifdef Q_OS_WIN
        // Windows reads the file in the ANSI code page (1252 under the test prefix), where the
        // bytes of U+202E are three printable letters.
        const QByteArray mark = "\xc3\xa2\xe2\x82\xac\xc2\xae";
#else
        const QByteArray mark = "\\u202e";
#endif
        QCOMPARE(r.out, "a.test  \\u001b]0;owned\\u0007\\u001b[31m" + mark + "  line 2\n");
    }

    // Repin against the loopback server: 127.0.0.2 answers slowly, 127.0.0.3 fast, 127.0.0.5
    // well enough, and 127.0.0.4 and 127.0.0.9 not at all.
    void repin_data()
    {
        // Candidates are listed as .2, .4, .3; with .2 delayed 300 ms and .4 dropped, .3 is the
        // fastest that answers, which is why every written row pins 127.0.0.3.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("after"); // empty: unchanged

        const QByteArray localhost("127.0.0.1 localhost\n");
        const QStringList from{u"--from"_s, u"@candidates"_s};
        QTest::newRow("a good pin is left alone") << localhost + "127.0.0.5 a.test\n"
                                                  << from << 0 << u"kept"_s << QByteArray();
        QTest::newRow("a dead pin: the fastest candidate for every name")
            << localhost + "127.0.0.9 a.test\n"
            << from << 0 << u"pinned"_s << localhost + "127.0.0.3 a.test\n127.0.0.3 b.test\n";
        QTest::newRow("a slow pin") << localhost + "127.0.0.2 a.test b.test\n"
                                    << from + QStringList{u"--max-ms"_s, u"150"_s} << 0 << u"pinned"_s
                                    << localhost + "127.0.0.3 b.test\n127.0.0.3 a.test\n";
        QTest::newRow("a slow pin that is still the fastest")
            << localhost + "127.0.0.3 a.test\n127.0.0.3 b.test\n"
            << from + QStringList{u"--max-ms"_s, u"1"_s} << 0 << u"already-pinned"_s << QByteArray();
        QTest::newRow("nothing pinned")
            << localhost << from << 0 << u"pinned"_s << localhost + "127.0.0.3 a.test\n127.0.0.3 b.test\n";
        // The dead list holds only dropped addresses, so nothing passes: exit 1 and the file
        // unchanged.
        QTest::newRow("nothing passes: the file stays")
            << localhost + "127.0.0.9 a.test\n"
            << QStringList{u"--from"_s, u"@dead"_s} << 1 << u"none-passed"_s << QByteArray();
        QTest::newRow("--dry-run changes nothing")
            << localhost + "127.0.0.9 a.test\n"
            << from + QStringList{u"--dry-run"_s} << 0 << u"would-pin"_s << QByteArray();
        // The two /32 ranges give exactly .3 and .4 as the scan's candidates.
        QTest::newRow("candidates from a scan")
            << localhost + "127.0.0.9 a.test\n"
            << QStringList{u"--scan"_s, u"127.0.0.3/32"_s, u"127.0.0.4/32"_s, u"--limit"_s, u"5"_s} << 0
            << u"pinned"_s << localhost + "127.0.0.3 a.test\n127.0.0.3 b.test\n";
    }

    void repin()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        QFETCH(QString, action);
        QFETCH(QByteArray, after);
        // init clears the dropped list but no delay, so the delay on .2 is set back right after
        // the run.
        server->setDroppedAddresses({u"127.0.0.4"_s, u"127.0.0.9"_s});
        server->setAddressDelayMs(u"127.0.0.2"_s, 300);
        QVERIFY(writeFile(hostsFile(), before));
        const QString candidates = work->filePath(u"candidates"_s);
        QVERIFY(writeFile(candidates, "127.0.0.2\n127.0.0.4\n127.0.0.3\n"));
        const QString dead = work->filePath(u"dead"_s);
        QVERIFY(writeFile(dead, "127.0.0.4\n127.0.0.9\n"));
        extra.replaceInStrings(u"@candidates"_s, candidates);
        extra.replaceInStrings(u"@dead"_s, dead);

        const Result r = run(QStringList{u"repin"_s, u"--json"_s, u"--hosts"_s, u"a.test,b.test"_s,
                                         u"--hosts-file"_s, hostsFile()} +
                             probeArgs() + extra);
        // Reset before any check, since a failing QCOMPARE returns from the function and would
        // leave the delay for the tests that follow.
        server->setAddressDelayMs(u"127.0.0.2"_s, 0);
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        const QJsonObject report = json(r.out);
        QCOMPARE(report.value(u"action"_s).toString(), action);
        // An empty `after` means the file must still equal `before`.
        QCOMPARE(lineText(readFile(hostsFile())), after.isEmpty() ? before : after);
        // Only a write keeps a version, and undo takes the write back.
        QCOMPARE(versionFiles().size(), after.isEmpty() ? 0 : 1);
        if (!after.isEmpty()) {
            QCOMPARE(report.value(u"address"_s).toString(), u"127.0.0.3"_s);
            QCOMPARE(report.value(u"version"_s).toInt(), 1);
            QCOMPARE(hosts({u"undo"_s}).exitCode, 0);
            // Undo brings back the exact bytes from before.
            QCOMPARE(readFile(hostsFile()), before);
        }
        // Runs that write nothing still report the address they found.
        if (action == u"would-pin" || action == u"already-pinned")
            QCOMPARE(report.value(u"address"_s).toString(), u"127.0.0.3"_s);
    }

    void repinPlainReport()
    {
        server->setDroppedAddresses({u"127.0.0.9"_s});
        QVERIFY(writeFile(hostsFile(), "127.0.0.9 a.test\n"));
        const QString candidates = work->filePath(u"candidates"_s);
        QVERIFY(writeFile(candidates, "127.0.0.3\n"));
        const Result r = run(QStringList{u"repin"_s, u"--hosts"_s, u"a.test"_s, u"--hosts-file"_s,
                                         hostsFile(), u"--from"_s, candidates} +
                             probeArgs());
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        // The first line reports the pin that failed, the second the address pinned, how many
        // passed and were tested, and the version that kept the text from before.
        QVERIFY2(lines[0].startsWith("a.test: 127.0.0.9 failed ("), r.out.constData());
        QVERIFY2(QRegularExpression(
                     u"^pinned 127\\.0\\.0\\.3 \\(\\S+, fastest of 1 passed, 1 tested\\) for a\\.test; "
                     u"the text before is version 1$"_s)
                     .match(QString::fromUtf8(lines[1]))
                     .hasMatch(),
                 r.out.constData());
    }

    // The keeper end to end: a full test pins the fastest and keeps the passing addresses as
    // standbys; when the pinned address stops answering, the next repin pins a standby within
    // seconds, without a full test (its candidates here would all fail), and the record and
    // 'schedule status' say what failed and what was pinned instead. When the standbys fail
    // too, the full test runs.
    void standbyTakesOverWhenThePinDies()
    {
        // With .5 at 50 ms and .6 at 100 ms, the first run finds .3 fastest, then .5, then .6, and
        // pins .3.
        server->setAddressDelayMs(u"127.0.0.5"_s, 50);
        server->setAddressDelayMs(u"127.0.0.6"_s, 100);
        // The guard sets both delays back on every exit from the function, a failed check
        // included.
        const auto cleanDelays = qScopeGuard([this] {
            server->setAddressDelayMs(u"127.0.0.5"_s, 0);
            server->setAddressDelayMs(u"127.0.0.6"_s, 0);
        });
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n"));
        const QString candidates = work->filePath(u"candidates"_s);
        QVERIFY(writeFile(candidates, "127.0.0.3\n127.0.0.5\n127.0.0.6\n"));
        const QString dead = work->filePath(u"dead"_s);
        // dead holds only .4, which the server drops, so a full test of it could not pass; a
        // success on the second run has to come from a standby.
        QVERIFY(writeFile(dead, "127.0.0.4\n"));
        const QStringList args = QStringList{u"repin"_s,         u"--json"_s,       u"--hosts"_s,
                                             u"a.test,b.test"_s, u"--hosts-file"_s, hostsFile()} +
                                 probeArgs();

        Result r = run(args + QStringList{u"--from"_s, candidates});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(json(r.out).value(u"address"_s).toString(), u"127.0.0.3"_s);

        // The pinned address's server is gone.
        server->setDroppedAddresses({u"127.0.0.3"_s, u"127.0.0.4"_s});
        QElapsedTimer clock;
        clock.start();
        // The measured time includes starting the child.
        r = run(args + QStringList{u"--from"_s, dead});
        const qint64 ms = clock.elapsed();
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QJsonObject report = json(r.out);
        QCOMPARE(report.value(u"action"_s).toString(), u"switched"_s);
        QCOMPARE(report.value(u"reason"_s).toString(), u"pin-failed"_s);
        QCOMPARE(report.value(u"source"_s).toString(), u"standby"_s);
        QCOMPARE(report.value(u"address"_s).toString(), u"127.0.0.5"_s);
        // Both standbys are tested and .5, the faster, is pinned; no "tested" key means no full
        // test ran.
        QCOMPARE(report.value(u"standbys"_s).toObject().value(u"tested"_s).toInt(), 2);
        QVERIFY(!report.contains(u"tested"_s)); // no full test
        QCOMPARE(lineText(readFile(hostsFile())),
                 QByteArray("127.0.0.1 localhost\n127.0.0.5 a.test\n127.0.0.5 b.test\n"));
        // Seconds, with a wide margin for a loaded machine: the full test alone spreads its
        // first probes over twice the time limit.
        QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
        qInfo("the standby was pinned in %lld ms (%lld ms by the run's own clock)", ms,
              qint64(report.value(u"duration_ms"_s).toDouble()));

#ifdef Q_OS_LINUX
        if (::geteuid() != 0)
            QSKIP("'schedule status' reads root's record unless it runs as root");
#endif
        Result status = run({u"schedule"_s, u"status"_s, u"--json"_s});
        QVERIFY2(status.exitCode == 0, status.err.constData());
        const QJsonArray runs = json(status.out).value(u"runs"_s).toArray();
        // runs lists the newest run first: the switch, then the first pin.
        QCOMPARE(runs.size(), 2);
        const QJsonObject last = runs.first().toObject();
        QCOMPARE(last.value(u"outcome"_s).toString(), u"switched"_s);
        QCOMPARE(last.value(u"reason"_s).toString(), u"pin-failed"_s);
        QCOMPARE(last.value(u"before"_s).toObject().value(u"address"_s).toString(), u"127.0.0.3"_s);
        QCOMPARE(last.value(u"before"_s).toObject().value(u"passed"_s).toBool(), false);
        QCOMPARE(last.value(u"address"_s).toString(), u"127.0.0.5"_s);
        QCOMPARE(runs.last().toObject().value(u"outcome"_s).toString(), u"pinned"_s);
        status = run({u"schedule"_s, u"status"_s});
        // The plain status line names the address that failed, the standby pinned instead, how
        // many standbys passed and a time in seconds.
        QVERIFY2(
            QRegularExpression(u"switched  127\\.0\\.0\\.3 failed \\(\\w+\\); pinned the standby address "
                               u"127\\.0\\.0\\.5 \\S+ \\(2 of 2 standbys passed\\) \\(\\d+\\.\\d s\\)"_s)
                .match(status.outText())
                .hasMatch(),
            status.out.constData());

        // Every standby gone too: the full test of the candidates.
        server->setDroppedAddresses({u"127.0.0.3"_s, u"127.0.0.4"_s, u"127.0.0.5"_s, u"127.0.0.6"_s});
        // With every earlier address dropped, .7 is the only new candidate that answers, so the
        // full test pins it.
        QVERIFY(writeFile(candidates, "127.0.0.4\n127.0.0.7\n"));
        r = run(args + QStringList{u"--from"_s, candidates});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        report = json(r.out);
        QCOMPARE(report.value(u"action"_s).toString(), u"pinned"_s);
        QCOMPARE(report.value(u"source"_s).toString(), u"candidates"_s);
        QCOMPARE(report.value(u"address"_s).toString(), u"127.0.0.7"_s);
        QCOMPARE(report.value(u"standbys"_s).toObject().value(u"passed"_s).toInt(), 0);
        QCOMPARE(report.value(u"tested"_s).toInt(), 2);
    }

    // A pin that vanished since the last run is said, and pinned again.
    void missingPinIsNoticed()
    {
        const QByteArray before("127.0.0.1 localhost\n");
        QVERIFY(writeFile(hostsFile(), before));
        const QString candidates = work->filePath(u"candidates"_s);
        QVERIFY(writeFile(candidates, "127.0.0.3\n"));
        const QStringList args = QStringList{u"repin"_s,  u"--hosts"_s, u"a.test"_s, u"--hosts-file"_s,
                                             hostsFile(), u"--from"_s,  candidates} +
                                 probeArgs();
        QCOMPARE(run(args).exitCode, 0);
        QVERIFY(writeFile(hostsFile(), before));
        const Result r = run(args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.out.startsWith("a.test: the pin of 127.0.0.3 that the last run left is gone\n"
                                  "the hosts file holds the text from before the last run's write again: "
                                  "something reset it\na.test: not pinned\npinned 127.0.0.3 ("),
                 r.out.constData());
        QVERIFY(r.out.contains("a standby address: 1 of 1 passed"));
    }

    // The repin service runs with MemoryDenyWriteExecute=yes: the probes (OpenSSL) and the
    // rest of a repin need no memory that is writable and executable.
    void repinWithoutWritableExecutableMemory()
    {
#ifndef Q_OS_LINUX
        QSKIP("Linux process restrictions");
#else
        // In a child: the restriction takes, and refuses what it should.
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            // Exit 2 means the kernel refused the request, 0 that a writable executable mapping
            // was refused as it should be, and 1 that it was granted.
            if (::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0)
                ::_exit(2);
            void* page =
                ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ::_exit(page == MAP_FAILED ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        // Only the kernel's refusal of the request skips; a granted mapping fails the comparison
        // below.
        if (WEXITSTATUS(status) == 2)
            QSKIP("this kernel cannot refuse writable executable memory to a process (Linux 6.3)");
        QCOMPARE(WEXITSTATUS(status), 0);

        server->setDroppedAddresses({u"127.0.0.9"_s});
        QVERIFY(writeFile(hostsFile(), "127.0.0.9 a.test\n"));
        const QString candidates = work->filePath(u"candidates"_s);
        QVERIFY(writeFile(candidates, "127.0.0.3\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
        env.insert(u"PINGLARK_HOSTS_HISTORY"_s, historyDir());
        QProcess p;
        p.setProcessEnvironment(env);
        // The restriction is set in the child between fork and exec; its result goes unchecked
        // here because the forked check above showed the kernel accepts it.
        p.setChildProcessModifier([] { ::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0); });
        p.start(cliPath(), QStringList{u"repin"_s, u"--hosts"_s, u"a.test"_s, u"--hosts-file"_s, hostsFile(),
                                       u"--from"_s, candidates} +
                               probeArgs());
        p.closeWriteChannel();
        QVERIFY(p.waitForStarted(10000));
        const Result r = collectServingEvents(p, 60000);
        QVERIFY2(r.exitCode == 0, r.report().constData());
        // The whole repin, probes included, must succeed and write the new pin under the
        // restriction.
        QCOMPARE(readFile(hostsFile()), QByteArray("127.0.0.3 a.test\n"));
#endif
    }

    // Ctrl-C while candidates are tested: nothing is written, whatever was found.
    void repinInterrupted()
    {
#ifndef Q_OS_LINUX
        QSKIP("signals are POSIX");
#else
        server->setDroppedAddresses({u"127.0.0.9"_s});
        server->setResponseDelayMs(0);
        const QByteArray before("127.0.0.9 a.test\n");
        QVERIFY(writeFile(hostsFile(), before));
        const QString candidates = work->filePath(u"candidates"_s);
        QVERIFY(writeFile(candidates, "127.0.0.3\n127.0.0.5\n"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
        env.insert(u"PINGLARK_HOSTS_HISTORY"_s, historyDir());
        QProcess p;
        p.setProcessEnvironment(env);
        // Three probes per candidate with a second's pause after each: the test is still
        // under way when the signal comes.
        p.start(cliPath(), QStringList{u"repin"_s, u"--hosts"_s, u"a.test"_s, u"--hosts-file"_s, hostsFile(),
                                       u"--from"_s, candidates} +
                               probeArgs() + QStringList{u"--repeat"_s, u"3"_s});
        QVERIFY(p.waitForStarted(10000));
        // qWait keeps the event loop running, so the server answers probes while the child is
        // testing.
        QTest::qWait(1500);
        ::kill(pid_t(p.processId()), SIGINT);
        // The run must end within 20 seconds of the signal.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Exit 130 with a normal exit means the program handled SIGINT and exited by itself,
        // rather than being killed by the signal.
        QCOMPARE(p.exitCode(), 130);
        QVERIFY2(p.readAllStandardError().contains("interrupted; the hosts file was left as it is"), "");
        QCOMPARE(readFile(hostsFile()), before);
        // No version was kept either, since nothing was written.
        QVERIFY(versionFiles().isEmpty());
#endif
    }

    void undoOfAdministratorsChange_data()
    {
        // With userMayWrite false the file is handed to root before the administrator's write;
        // sudoHint is expected exactly when the user may not write the file.
        QTest::addColumn<bool>("userChangedFirst");
        QTest::addColumn<bool>("userMayWrite");
        QTest::addColumn<bool>("sudoHint");
        QTest::newRow("only the administrator changed the file") << false << false << true;
        QTest::newRow("the administrator changed it after the user") << true << false << true;
        // Then the last change may be the user's own, which the user's history would hold.
        QTest::newRow("a file the user may write") << false << true << false;
    }

    // A change made as administrator (sudo, the window's elevated write) is kept in root's
    // history, which a user cannot read; the user's undo finds nothing of it there and says
    // to run it with sudo, which then works. Root's history is a stand-in folder here.
    void undoOfAdministratorsChange()
    {
#ifndef Q_OS_LINUX
        QSKIP("users and sudo are POSIX");
#else
        QFETCH(bool, userChangedFirst);
        QFETCH(bool, userMayWrite);
        QFETCH(bool, sudoHint);
        if (geteuid() != 0)
            QSKIP("acting as an administrator and as a user takes root");
        // The file starts out owned by "nobody", so the user's own write can succeed.
        const QString file = sharedFile(u"hosts"_s, "127.0.0.1 localhost\n", true);
        QVERIFY(!file.isEmpty());
        const QString userHistory = work->filePath(u"user-history"_s);
        const QString rootHistory = work->filePath(u"root-history"_s);
        QVERIFY(QDir().mkpath(userHistory));
        // The user's history folder belongs to "nobody" so that the user's write can keep its
        // version there.
        QVERIFY(::chown(QFile::encodeName(userHistory).constData(), kNobody, kNobody) == 0);
        const QStringList write{u"hosts"_s, u"write"_s, u"--hosts"_s, u"a.test"_s, u"--hosts-file"_s, file};

        if (userChangedFirst) {
            // "--" ends the options, so the address after it is read as an argument.
            const Result own = runAs(true, write + QStringList{u"--"_s, u"127.0.0.2"_s}, userHistory);
            if (own.exitCode == 125)
                QSKIP("cannot run the command line as another user");
            QVERIFY2(own.exitCode == 0, own.err.constData());
        }
        const QByteArray beforeAdmin = readFile(file);
        // Handed to root, the 0644 file leaves "nobody" only read permission.
        if (!userMayWrite)
            QVERIFY(::chown(QFile::encodeName(file).constData(), 0, 0) == 0);
        // The administrator's write runs as root and keeps its version in a folder the user's run
        // never reads.
        const Result admin = runAs(false, write + QStringList{u"--"_s, u"127.0.0.3"_s}, rootHistory);
        QVERIFY2(admin.exitCode == 0, admin.err.constData());
        const QByteArray pinned = readFile(file);

        const Result r = runAs(true, {u"hosts"_s, u"undo"_s, u"--hosts-file"_s, file}, userHistory);
        if (r.exitCode == 125)
            QSKIP("cannot run the command line as another user");
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(readFile(file), pinned);
        // With a version of its own, the user's undo finds the file changed since; without one, it
        // finds no change at all.
        QVERIFY2(r.err.contains(userChangedFirst ? "was changed by something else"
                                                 : "no change of the hosts file"),
                 r.err.constData());
        const QByteArray sudo = "As administrator:\n  sudo pinglark-cli hosts undo --hosts-file " +
                                QFile::encodeName(file) + '\n';
        // The sudo line and the administrator's folder are named exactly when the user may not
        // write the file.
        QCOMPARE(r.err.contains(sudo), sudoHint);
        QCOMPARE(r.err.contains("/var/lib/pinglark/hosts-history"), sudoHint);
        if (!sudoHint)
            return;
        // What the hint says works: as administrator, with the administrator's history.
        const Result undone = runAs(false, {u"hosts"_s, u"undo"_s, u"--hosts-file"_s, file}, rootHistory);
        QVERIFY2(undone.exitCode == 0, undone.err.constData());
        QCOMPARE(readFile(file), beforeAdmin);
#endif
    }

    // A pin that could not be written is refused before the first probe, with the lines to
    // add by hand; --dry-run writes nothing, so it probes as usual.
    void repinRefusedWhenNotWritable()
    {
#ifndef Q_OS_LINUX
        QSKIP("users are POSIX");
#else
        // As root the child runs as "nobody" on a root-owned 0644 file; otherwise the file is made
        // read-only for everyone; either way the child cannot write it.
        const bool root = geteuid() == 0;
        const QByteArray before("127.0.0.9 a.test\n");
        const QString file = sharedFile(u"hosts"_s, before, false);
        QVERIFY(!file.isEmpty());
        if (!root)
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString candidates = sharedFile(u"candidates"_s, "127.0.0.3\n", false);
        // QFile::copy does not overwrite, so an earlier copy is removed first; the copy is made
        // readable by others so that a child running as "nobody" can read the CA.
        QFile::remove(work->filePath(u"ca.pem"_s));
        QVERIFY(QFile::copy(server->caFile(), work->filePath(u"ca.pem"_s)));
        QVERIFY(QFile::setPermissions(work->filePath(u"ca.pem"_s), QFile::ReadOwner | QFile::ReadOther));
        server->setDroppedAddresses({u"127.0.0.9"_s});
        const QStringList args = QStringList{u"repin"_s,
                                             u"--hosts"_s,
                                             u"a.test,b.test"_s,
                                             u"--hosts-file"_s,
                                             file,
                                             u"--from"_s,
                                             candidates,
                                             u"--host"_s,
                                             TlsTestServer::host(),
                                             u"--template"_s,
                                             server->urlTemplate(TlsTestServer::Endpoint::Good),
                                             u"--ca-file"_s,
                                             work->filePath(u"ca.pem"_s)};

        // Counters are cleared so that acceptedTotal() counts only this run's connections.
        server->resetCounters();
        Result r = runAs(root, args, historyDir());
        if (r.exitCode == 125)
            QSKIP("cannot run the command line as another user");
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("access to the hosts file") && r.err.contains("is denied"),
                 r.err.constData());
        // The lines to add by hand carry ADDRESS as a placeholder, since no address was looked
        // for.
        QVERIFY2(r.err.contains("add these lines by hand:\nADDRESS a.test\nADDRESS b.test\n"),
                 r.err.constData());
        QVERIFY2(r.err.contains("nothing was probed"), r.err.constData());
        QVERIFY(r.out.isEmpty());
        // No connection reached the server: the refusal came before the first probe.
        QCOMPARE(server->acceptedTotal(), 0);
        QCOMPARE(readFile(file), before);

        // --dry-run writes nothing, so it probes (acceptedTotal above 0) and reports what it would
        // pin, leaving the file alone.
        r = runAs(root, args + QStringList{u"--dry-run"_s}, historyDir());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.out.contains("would pin 127.0.0.3 "), r.out.constData());
        QVERIFY(server->acceptedTotal() > 0);
        QCOMPARE(readFile(file), before);
#endif
    }

    // Under pkexec the helper pins DNS host names only, at most 16 of them, and never one
    // that the file maps to a loopback address: refused before anything is written.
    void elevatedWriteRefusesNames_data()
    {
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("message");
        const QString dns = u"under pkexec only DNS host names are pinned"_s;
        const QString loopback = u"it is one of the machine's own names"_s;
        QTest::newRow("an underscore") << u"a.test,_x.test"_s << dns;
        QTest::newRow("a non-ASCII letter") << u"b\u00fccher.test"_s << dns;
        QTest::newRow("a right-to-left override") << u"tset.\u202ea"_s << dns;
        QTest::newRow("a zero-width space") << u"a\u200b.test"_s << dns;
        QTest::newRow("a 64-character label") << QString(64, u'a') + u".test"_s << dns;
        QTest::newRow("a trailing dot") << u"a.test."_s << dns;
        // n0.test to n16.test make 17 names, one over the limit.
        QStringList many;
        for (int i = 0; i < 17; ++i)
            many.append(u"n%1.test"_s.arg(i));
        QTest::newRow("17 names") << many.join(u',') << u"at most 16 host names"_s;
        QTest::newRow("localhost") << u"localhost"_s << loopback;
        QTest::newRow("ip6-localhost, off the ::1 line") << u"a.test,ip6-localhost"_s << loopback;
        QTest::newRow("the machine's own name") << u"mybox"_s << loopback;
        // The resolvers compare names without regard to case: these are the same names.
        QTest::newRow("the machine's names in capitals") << u"MYBOX,LOCALHOST"_s << loopback;
        QTest::newRow("a label starting with a hyphen") << u"-x.test"_s << dns;
        QTest::newRow("a label ending with a hyphen") << u"x-.test"_s << dns;
        QTest::newRow("an address") << u"10.0.0.1"_s << dns;
        QTest::newRow("a number") << u"2130706433"_s << dns;
        // What the system calls the machine, whatever the file holds.
        const QString machine = QSysInfo::machineHostName();
        // The machine's real name, upper-cased, is added only when it passes is_dns_host_name.
        if (is_dns_host_name(machine))
            QTest::newRow("the name the system gives the machine") << machine.toUpper() << loopback;
    }

    void elevatedWriteRefusesNames()
    {
        QFETCH(QString, names);
        QFETCH(QString, message);
        // These lines supply the names localhost, mybox and ip6-localhost that the loopback rows
        // use.
        const QByteArray before("127.0.0.1\tlocalhost\n127.0.1.1\tmybox.home mybox\n"
                                "::1     localhost ip6-localhost ip6-loopback\n");
        QVERIFY(writeFile(hostsFile(), before));
        underPkexec = true;
        const std::optional<Result> r =
            runOverEtcHosts({u"hosts"_s, u"write"_s, u"--hosts="_s + names, u"--"_s, u"10.0.0.1"_s}, false);
        if (!r)
            QSKIP("needs root and a mount namespace to stand a scratch file in for /etc/hosts");
        // A refused write ends with exit 2, leaves the file's bytes alone and does not even create
        // the history folder.
        QCOMPARE(r->exitCode, 2);
        QVERIFY2(QString::fromUtf8(r->err).contains(message), r->err.constData());
        QCOMPARE(readFile(hostsFile()), before);
        QVERIFY(!QFile::exists(historyDir()));

        // Names that pass are pinned, in the one file, in place.
        const std::optional<Result> ok = runOverEtcHosts(
            {u"hosts"_s, u"write"_s, u"--hosts=a.test,B-2.example"_s, u"--"_s, u"10.0.0.1"_s}, false);
        QVERIFY(ok);
        QVERIFY2(ok->exitCode == 0, ok->err.constData());
        // Accepted names are appended one line each, in the order given and with their case kept.
        QCOMPARE(readFile(hostsFile()), before + "10.0.0.1 a.test\n10.0.0.1 B-2.example\n");
    }

    // The scheduled run moves none of the machine's own names, and says so before any probe.
    void scheduledRunRefusesTheMachinesNames()
    {
        const QByteArray before("127.0.0.1\tlocalhost\n127.0.1.1\tmybox\n");
        QVERIFY(writeFile(hostsFile(), before));
        // /etc is read-only as the service sees it, and the file maps mybox to 127.0.1.1.
        const std::optional<Result> r =
            runOverEtcHosts({u"repin"_s, u"--scheduled"_s, u"--hosts"_s, u"a.test,mybox"_s}, true);
        if (!r)
            QSKIP("needs root and a mount namespace to stand a scratch file in for /etc/hosts");
        QCOMPARE(r->exitCode, 2);
        QVERIFY2(r->err.contains("refused to pin mybox: it is one of the machine's own names"),
                 r->err.constData());
        QCOMPARE(readFile(hostsFile()), before);
        // The refusal came before anything was written: no history folder either.
        QVERIFY(!QFile::exists(historyDir()));
    }

    // The repin service sees /etc read-only and only /etc/hosts writable (mounted on
    // itself): the writer takes its in-place path and its lock on the read-only /etc.
    void readOnlyEtcWithTheHostsFileMountedWritable()
    {
        const QByteArray before("127.0.0.1 localhost\n10.0.0.9 a.test # old\n");
        QVERIFY(writeFile(hostsFile(), before));
        std::optional<Result> r =
            runOverEtcHosts({u"hosts"_s, u"write"_s, u"10.0.0.1"_s, u"--hosts"_s, u"a.test,b.test"_s}, true);
        if (!r)
            QSKIP("needs root and a mount namespace to make /etc read-only around a scratch hosts file");
        QVERIFY2(r->exitCode == 0, r->err.constData());
        const QByteArray pinned("127.0.0.1 localhost\n10.0.0.1 a.test\n10.0.0.1 b.test\n");
        QCOMPARE(readFile(hostsFile()), pinned);
        // The version went to the scratch history folder, not into the file's folder.
        QCOMPARE(versionFiles(), QStringList{u"1.version"_s});
        r = runOverEtcHosts({u"hosts"_s, u"remove"_s, u"--hosts"_s, u"b.test"_s}, true);
        QVERIFY(r && r->exitCode == 0);
        QCOMPARE(readFile(hostsFile()), QByteArray("127.0.0.1 localhost\n10.0.0.1 a.test\n"));
        r = runOverEtcHosts({u"hosts"_s, u"undo"_s}, true);
        QVERIFY(r && r->exitCode == 0);
        QCOMPARE(readFile(hostsFile()), pinned);
        // Nothing but the file itself was written in its folder.
        QCOMPARE(QDir(work->path()).entryList({u"*hosts*"_s}, QDir::AllEntries | QDir::Hidden),
                 QStringList{u"hosts"_s});
    }

    // Another writer holds the file's lock: the write waits a few seconds, then refuses
    // and says why, and writes nothing. The writers of one user share the lock through
    // their history folder, which this one shares with the child.
    void lockedFileRefusedAfterAWait()
    {
        const QByteArray before("127.0.0.1 localhost\n");
        QVERIFY(writeFile(hostsFile(), before));
        const QString kept = HostsHistory::folder();
        // The test process uses the child's history folder, so the HostsLock taken here is the
        // lock the child's write waits for; the guard puts the folder back afterwards.
        HostsHistory::setFolderForTesting(historyDir());
        const auto restore = qScopeGuard([&] { HostsHistory::setFolderForTesting(kept); });
        {
            const HostsLock held(hostsFile());
            QVERIFY(held.held());
            QElapsedTimer timer;
            timer.start();
            const Result r = hosts({u"write"_s, u"10.0.0.1"_s, u"--hosts"_s, u"a.test"_s});
            QCOMPARE(r.exitCode, 3);
            // The child must have waited at least HostsLock::kWaitMs, less half a second of
            // margin, before refusing.
            QVERIFY(timer.elapsed() >= HostsLock::kWaitMs - 500);
            QVERIFY2(r.err.contains("another program kept the hosts file") && r.err.contains("locked") &&
                         r.err.contains("nothing was written"),
                     r.err.constData());
            QCOMPARE(readFile(hostsFile()), before);
            QVERIFY(versionFiles().isEmpty());
        }
        // Leaving the block destroys held, and the same write then succeeds.
        const Result r = hosts({u"write"_s, u"10.0.0.1"_s, u"--hosts"_s, u"a.test"_s});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(lineText(readFile(hostsFile())), before + "10.0.0.1 a.test\n");
    }

    // The default history folder is checked like any other: a user's folder that others
    // may write is refused and left as it is.
    void untrustedDefaultFolderRefused()
    {
#ifndef Q_OS_LINUX
        QSKIP("POSIX owners and modes");
#else
        const QString setpriv = findTool(u"setpriv"_s);
        if (::geteuid() != 0 || setpriv.isEmpty())
            QSKIP("needs root and setpriv to run as another user");
        // The same id as kNobody.
        const uid_t nobody = 65534;
        const QString state = work->filePath(u"state"_s);
        const QString folder = state + u"/pinglark/hosts-history"_s;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n"));
        // Every folder on the path, and the file, belong to "nobody", so the folder's 0777 mode is
        // the only thing to refuse.
        for (const QString& path : {work->path(), state, state + u"/pinglark"_s, folder, hostsFile()})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
        QCOMPARE(::chmod(QFile::encodeName(work->path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without PINGLARK_HOSTS_HISTORY the child uses its default folder, which with this
        // XDG_STATE_HOME is the folder made above.
        env.remove(u"PINGLARK_HOSTS_HISTORY"_s);
        env.insert(u"XDG_STATE_HOME"_s, state);
        env.insert(u"XDG_CONFIG_HOME"_s, work->filePath(u"config"_s));
        env.insert(u"HOME"_s, work->path());
        const ProcessRun r =
            runProcess(setpriv,
                       {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, cliPath(), u"hosts"_s,
                        u"write"_s, u"10.0.0.1"_s, u"--hosts"_s, u"a.test"_s, u"--hosts-file"_s, hostsFile()},
                       60000, env);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("other users may write to the folder (mode 0777)") &&
                     r.err.contains(QFile::encodeName(folder)),
                 r.err.constData());
        QCOMPARE(readFile(hostsFile()), QByteArray("127.0.0.1 localhost\n"));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The folder is left with its 0777 mode and empty: nothing in it was changed or written.
        QCOMPARE(st.st_mode & 07777, mode_t(0777));
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
#endif
    }

    // Blanks that a killed in-place write left after the last change's text: history still
    // names the version undo would undo, and undo works.
    void blanksAfterTheLastChange()
    {
        const QByteArray before("127.0.0.1 localhost\n");
        QVERIFY(writeFile(hostsFile(), before));
        QCOMPARE(hosts({u"write"_s, u"10.0.0.1"_s, u"--hosts"_s, u"a.test"_s}).exitCode, 0);
        const QByteArray pinned = readFile(hostsFile());
        // A line of spaces after the pinned text, as a killed in-place write would leave.
        QVERIFY(writeFile(hostsFile(), pinned + "                \n"));
        // History still offers version 1 for undo despite the trailing blanks.
        QCOMPARE(json(hosts({u"history"_s, u"--json"_s}).out).value(u"undo"_s).toInteger(), 1);
        const Result show = hosts({u"show"_s, u"--hosts"_s, u"a.test"_s});
        QCOMPARE(show.out, QByteArray("a.test  10.0.0.1  line 2\n"));
        const Result r = hosts({u"undo"_s});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(readFile(hostsFile()), before);
    }

    // Version numbers have 64 bits, on the command line too.
    void restoreTakesLargeVersionNumbers()
    {
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n"));
        // This number fits a signed 64-bit integer, so it is parsed and simply not found: exit 3.
        Result r = hosts({u"restore"_s, u"9007199254740993"_s});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("there is no version 9007199254740993 of the hosts file"), r.err.constData());
        // One more than the largest signed 64-bit value, 9223372036854775807, cannot be parsed: a
        // usage error, exit 2.
        r = hosts({u"restore"_s, u"9223372036854775808"_s});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("not \"9223372036854775808\""), r.err.constData());
    }

    // Under pkexec the window may ask, beyond its write, for an undo or a restore of the
    // system's hosts file and for root's versions of it as JSON, and for nothing else.
    // With an empty history an undo or restore can only refuse, before the file is read.
    void versionCommandsUnderPkexec()
    {
#ifdef Q_OS_WIN
        QSKIP("pkexec is Linux's; UAC elevation has its own checks");
#endif
        underPkexec = true;
        QVERIFY(!QFile::exists(historyDir()));
        // run() adds no --hosts-file here, and under pkexec the child names /etc/hosts; with an
        // empty history the undo refuses with exit 3.
        Result r = run({u"hosts"_s, u"undo"_s});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("no change of the hosts file /etc/hosts is kept"), r.err.constData());
        for (const QStringList& args : {QStringList{u"hosts"_s, u"restore"_s, u"1"_s},
                                        QStringList{u"hosts"_s, u"restore"_s, u"--force"_s, u"7"_s}}) {
            r = run(args);
            QCOMPARE(r.exitCode, 3);
            QVERIFY2(r.err.contains("there is no version " + args.last().toUtf8() +
                                    " of the hosts file /etc/hosts"),
                     r.err.constData());
        }
        // The JSON listing is allowed and names /etc/hosts with no versions; the history folder is
        // still not created.
        r = run({u"hosts"_s, u"history"_s, u"--json"_s});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(json(r.out).value(u"hosts_file"_s).toString(), u"/etc/hosts"_s);
        QVERIFY(json(r.out).value(u"versions"_s).toArray().isEmpty());
        QVERIFY(!QFile::exists(historyDir()));
        // Anything else is a usage error under pkexec, an allowed command with --hosts-file or
        // --help included, as is the plain-text history.
        for (const QStringList& args :
             {QStringList{u"hosts"_s, u"undo"_s, u"--hosts-file"_s, hostsFile()},
              QStringList{u"hosts"_s, u"restore"_s, u"1"_s, u"--hosts-file"_s, hostsFile()},
              QStringList{u"hosts"_s, u"restore"_s, u"1"_s, u"--help"_s},
              QStringList{u"hosts"_s, u"remove"_s}, QStringList{u"repin"_s, u"--dry-run"_s},
              QStringList{u"schedule"_s, u"status"_s}, QStringList{u"schedule"_s, u"on"_s, u"--help"_s},
              QStringList{u"hosts"_s, u"history"_s},
              QStringList{u"hosts"_s, u"history"_s, u"--json"_s, u"--hosts-file"_s, hostsFile()}}) {
            r = run(args);
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(
                r.err.contains("under pkexec only 'hosts write ADDRESS --hosts NAMES', 'hosts undo', 'hosts "
                               "restore VERSION [--force]', 'hosts history --json', 'schedule on', 'schedule "
                               "off' and 'repin --scheduled'"),
                r.err.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestCliHosts)
#include "tst_cli_hosts.moc"
