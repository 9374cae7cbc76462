/*
 * Runs the pinglark-cli executable as a child process under chosen locale variables and checks two
 * things: its human-facing text comes out in English or Chinese, and its exit statuses and
 * machine-readable output stay the same. initTestCase must run first. It starts a loopback TLS
 * server, writes small address and hosts files into a temporary directory, and records one kept
 * hosts version that the history rows rely on. Each test takes its arguments from data rows and
 * replaces the "@" placeholders through expand. It then starts the child through run, which strips
 * the caller's locale and proxy variables and points config and history at the temporary
 * directory. The catalogue test instead runs lupdate on a copy of the translation file.
 */
#include "ProcessRun.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The locale variables a child gets; unset ones are left out.
struct Locale
{
    // A null QString leaves the variable out of the child's environment. An empty but non-null one
    // is inserted as an empty variable, which the "empty LC_ALL" row relies on.
    QString lcAll;
    QString lcMessages;
    QString lang;
};

// Only LC_ALL is set. Because run removes LANG, LC_MESSAGES and LANGUAGE first, each of these two
// locales alone decides the child's language.
const Locale kEnglish{u"C.UTF-8"_s, {}, {}};
const Locale kChinese{u"zh_CN.UTF-8"_s, {}, {}};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if the file opens, with any old content truncated, and every byte is written; a
    // short write counts as failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Columns a terminal gives the line: two for each wide (East Asian) character.
int displayWidth(QStringView line)
{
    // Counts per UTF-16 unit: a unit in either range below adds 2, any other adds 1. So "用法" gives
    // 4 and "ab" gives 2.
    int width = 0;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        width += (u >= 0x2e80 && u <= 0xa4cf) || (u >= 0xff00 && u <= 0xff60) ? 2 : 1;
    }
    return width;
}

} // namespace

// pinglark-cli in the user's language: its messages, reports and help in Chinese under a
// Chinese locale and in English elsewhere, while what scripts read stays the same.
class TestCliI18n : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;
    // Holds the hosts and address files, the children's config and the hosts history;
    // QTemporaryDir removes it when the test object goes away.
    QTemporaryDir work;

    // PINGLARK_CLI_PATH is a compile-time string macro naming the executable under test.
    static QString cliPath() { return QString::fromUtf8(PINGLARK_CLI_PATH); }

    // Also takes nested names such as "config/…", which are joined below the temporary directory.
    QString path(const QString& name) const { return work.filePath(name); }

    // The loopback server's host and template, and its CA unless `untrusted`.
    QStringList probeArgs(bool untrusted = false) const
    {
        // Needs the server from initTestCase. With `untrusted` no CA file is passed, so the
        // loopback certificate cannot be verified; the CertificateError rows expect exactly that.
        QStringList args{u"--host"_s, TlsTestServer::host(), u"--template"_s,
                         server->urlTemplate(TlsTestServer::Endpoint::Good)};
        if (!untrusted)
            args << u"--ca-file"_s << server->caFile();
        return args;
    }

    // Returns an empty ProcessRun if the child does not start within 10 seconds. Otherwise
    // collectServingEvents gathers the child's results with a 60-second limit.
    ProcessRun run(const QStringList& args, const Locale& locale) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Clearing the caller's locale and proxy variables makes the outcome depend only on
        // `locale`, and no proxy setting from the caller reaches the child's loopback connections.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "http_proxy", "https_proxy",
                                 "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(QString::fromLatin1(name));
        // LC_CTYPE is fixed to UTF-8 and is not among the variables the rows vary, so only the
        // message language can change between runs.
        env.insert(u"LC_CTYPE"_s, u"C.UTF-8"_s);
        // Together with PINGLARK_HOSTS_HISTORY, this keeps the children's settings (on Linux) and
        // kept hosts versions inside the temporary directory.
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"PINGLARK_HOSTS_HISTORY"_s, path(u"history"_s));
        // Applied after the removals above; each non-null value is set, so a row can set any mix
        // of the three.
        const std::pair<const char*, QString> vars[] = {
            {"LC_ALL", locale.lcAll}, {"LC_MESSAGES", locale.lcMessages}, {"LANG", locale.lang}};
        for (const auto& [name, value] : vars) {
            if (!value.isNull())
                env.insert(QString::fromLatin1(name), value);
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(cliPath(), args);
        // Closing standard input means a child that reads it sees end of input instead of waiting.
        p.closeWriteChannel();
        if (!p.waitForStarted(10000))
            return {};
        return collectServingEvents(p, 60000);
    }

    // "@hosts" and the other placeholders of the tables, for the files made in initTestCase.
    QStringList expand(QStringList args) const
    {
        // "@probe" becomes the host, template and CA arguments, and "@probe-untrusted" the same
        // without the CA. Any other "@name" becomes a path in the temporary directory, e.g.
        // "@hosts" gives work/hosts. Other arguments pass through unchanged.
        QStringList out;
        for (const QString& a : args) {
            if (a == u"@probe")
                out << probeArgs();
            else if (a == u"@probe-untrusted")
                out << probeArgs(true);
            else if (a.startsWith(u'@'))
                out << path(a.mid(1));
            else
                out << a;
        }
        return out;
    }

    // The children's store: an INI file under XDG_CONFIG_HOME on Linux, the user's registry
    // key on Windows.
    std::unique_ptr<QSettings> childStore()
    {
#ifdef Q_OS_WIN
        // Windows does not use XDG_CONFIG_HOME, so the children read the native user-scope store;
        // initTestCase and csvHeaderFollowsTheSetting clear it.
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, u"Thornwick"_s,
                                           u"Pinglark"_s);
#else
        // This is the INI file the children find under the XDG_CONFIG_HOME that run sets, named
        // after the organisation and application.
        return std::make_unique<QSettings>(path(u"config/Thornwick/Pinglark.conf"_s), QSettings::IniFormat);
#endif
    }

    void writeLanguageSetting(const QString& language)
    {
        // Defaults are written first, so the store looks like a complete settings file and not
        // just a lone language key.
        const auto s = childStore();
        Settings::writeDefaults(*s, u"fusion"_s, QVariant(u"Sans Serif,10"_s));
        s->setValue(Settings::kLanguage, language);
        s->sync();
        // On failure this QCOMPARE returns only from the helper; the failure is still recorded for
        // the calling test.
        QCOMPARE(s->status(), QSettings::NoError);
    }

private slots:
    void initTestCase()
    {
        isolateSettings();
#ifdef Q_OS_WIN
        childStore()->clear();
#endif
        // The server must exist before any probe arguments are built, and before the pin run
        // below.
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        server->setDroppedAddresses({u"127.0.0.5"_s});
        QVERIFY(work.isValid());
        QVERIFY(writeFile(path(u"hosts"_s), "127.0.0.1 a.test\n127.0.0.1 p%4.test\n"));
        // A single address for repin --from and the CSV test.
        QVERIFY(writeFile(path(u"good"_s), "127.0.0.2\n"));
        // A passing and a refused entry: their outcomes are the same on every run.
        QVERIFY(writeFile(path(u"mixed"_s), "127.0.0.2\nbogus\n"));
        // Probed only with @probe-untrusted, so its check fails on the certificate.
        QVERIFY(writeFile(path(u"untrusted"_s), "127.0.0.7\n"));
        // One kept version, for the history.
        QVERIFY(writeFile(path(u"versioned"_s), "127.0.0.1 localhost\n"));
        const ProcessRun pin = run({u"hosts"_s, u"write"_s, u"127.0.0.3"_s, u"--hosts"_s, u"c.test"_s,
                                    u"--hosts-file"_s, path(u"versioned"_s)},
                                   kEnglish);
        // Runs under kEnglish, but the language does not matter here; only success is needed.
        QVERIFY2(pin.ok(), pin.report().constData());
    }

    void language_data()
    {
        // The rows check precedence: a non-empty LC_ALL beats LC_MESSAGES, which beats LANG. "C"
        // counts as English, zh_TW counts as Chinese, and "en_ZH" does not.
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("chinese");
        // A null QString, so run leaves the variable out entirely.
        const QString unset;
        QTest::newRow("nothing set") << unset << unset << unset << false;
        QTest::newRow("LANG Chinese") << unset << unset << u"zh_CN.UTF-8"_s << true;
        QTest::newRow("LANG Chinese, Taiwan") << unset << unset << u"zh_TW.UTF-8"_s << true;
        QTest::newRow("LANG English") << unset << unset << u"en_US.UTF-8"_s << false;
        QTest::newRow("LC_MESSAGES over LANG") << unset << u"zh_CN.UTF-8"_s << u"C"_s << true;
        QTest::newRow("LC_MESSAGES C over a Chinese LANG") << unset << u"C"_s << u"zh_CN.UTF-8"_s << false;
        QTest::newRow("LC_ALL over everything") << u"zh_CN.UTF-8"_s << u"C"_s << u"en_US.UTF-8"_s << true;
        QTest::newRow("LC_ALL C over everything") << u"C"_s << u"zh_CN.UTF-8"_s << u"zh_CN.UTF-8"_s << false;
        QTest::newRow("empty LC_ALL counts as unset") << u""_s << unset << u"zh_CN.UTF-8"_s << true;
        QTest::newRow("zh inside the name is not Chinese") << unset << unset << u"en_ZH"_s << false;
    }

    void language()
    {
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(bool, chinese);
        // An unknown command must exit with status 2 and print exactly these two lines on standard
        // error in either language.
        const ProcessRun r = run({u"frobnicate"_s}, {lcAll, lcMessages, lang});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.errText(),
                 chinese ? u"pinglark-cli: 未知命令“frobnicate”\n请尝试“pinglark-cli --help”。\n"_s
                         : u"pinglark-cli: unknown command \"frobnicate\"\nTry 'pinglark-cli --help'.\n"_s);
    }

    void messages_data()
    {
        // Each pattern is a regular expression, so dots, parentheses and braces are escaped, and
        // \S+ or .+ stands in for timings, paths and reasons.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("toStdout");
        QTest::addColumn<QString>("english"); // patterns
        QTest::addColumn<QString>("chinese");

        // Unanchored patterns may match anywhere in the stream; the prefix check in messages still
        // covers the start of the error text.
        QTest::newRow("bad option value") << QStringList{u"test"_s, u"--workers"_s, u"0"_s} << 2 << false
                                          << u"--workers must be from 1 to 1024, not 0\n"_s
                                          << u"--workers 必须在 1 到 1024 之间，而不是 0\n"_s;
        QTest::newRow("invalid range")
            << QStringList{u"expand"_s, u"10.0.0.1/24"_s} << 2 << false
            << u"invalid range \"10\\.0\\.0\\.1/24\": host bits are set \\(the network would be 10\\.0\\.0\\.0/24\\)"_s
            << u"无效的 IP 段“10\\.0\\.0\\.1/24”：主机位不为零（网络应为 10\\.0\\.0\\.0/24）"_s;
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << true
                              << u"^Usage: pinglark-cli COMMAND .*\n(.*\n)*Commands:\n"_s
                              << u"^用法：pinglark-cli COMMAND .*\n(.*\n)*命令：\n"_s;
        QTest::newRow("help of a command") << QStringList{u"help"_s, u"hosts"_s, u"undo"_s} << 0 << true
                                           << u"^Usage: pinglark-cli hosts undo .*\n\nPuts back the text"_s
                                           << u"^用法：pinglark-cli hosts undo .*\n\n把 Hosts 文件恢复为"_s;
        QTest::newRow("hosts show") << QStringList{u"hosts"_s,         u"show"_s,         u"--hosts"_s,
                                                   u"a.test,b.test"_s, u"--hosts-file"_s, u"@hosts"_s}
                                    << 1 << true
                                    << u"^a\\.test  127\\.0\\.0\\.1  line 1\nb\\.test  not pinned\n$"_s
                                    << u"^a\\.test  127\\.0\\.0\\.1  第 1 行\nb\\.test  未写入\n$"_s;
        QTest::newRow("hosts show --check")
            << QStringList{u"hosts"_s,        u"show"_s,   u"--check"_s,  u"--hosts"_s, u"a.test"_s,
                           u"--hosts-file"_s, u"@hosts"_s, u"--repeat"_s, u"1"_s,       u"@probe"_s}
            << 0 << true << u"^a\\.test  127\\.0\\.0\\.1  line 1  passed \\S+\n$"_s
            << u"^a\\.test  127\\.0\\.0\\.1  第 1 行  通过 \\S+\n$"_s;
        QTest::newRow("history") << QStringList{u"hosts"_s, u"history"_s, u"--hosts-file"_s, u"@versioned"_s}
                                 << 0 << true << u"^1  \\S+Z  20 bytes  pin 127\\.0\\.0\\.3 c\\.test\n$"_s
                                 << u"^1  \\S+Z  20 字节  写入 127\\.0\\.0\\.3 c\\.test\n$"_s;
        // Said also when standard error is no terminal.
        QTest::newRow("history of none")
            << QStringList{u"hosts"_s, u"history"_s, u"--hosts-file"_s, u"@hosts"_s} << 0 << false
            << u"^pinglark-cli: no version of the hosts file \\S+ is kept for this "
               u"user \\(in .+\\)\n"_s
            << u"^pinglark-cli: 这个用户没有保存 Hosts 文件 \\S+ 的版本（版本保存在 "
               u".+）\n"_s;
        QTest::newRow("CA file that is not there")
            << QStringList{u"test"_s, u"--ca-file"_s, u"nosuch.pem"_s} << 2 << false
            << u"^pinglark-cli: cannot use --ca-file nosuch\\.pem: there is no such file\n$"_s
            << u"^pinglark-cli: 无法使用 --ca-file nosuch\\.pem：没有这个文件\n$"_s;
        QTest::newRow("where a template came from")
            << QStringList{u"test"_s, u"--template"_s, u"https://{}/{}"_s} << 2 << false
            << u"^pinglark-cli: invalid request template \"https://\\{\\}/\\{\\}\" \\(from --template\\): "_s
            << u"^pinglark-cli: 请求模板“https://\\{\\}/\\{\\}”无效（来自选项 --template）："_s;
        // Exit status 3 marks that there was nothing to undo, unlike 1 for a failed probe and 2
        // for bad usage.
        QTest::newRow("nothing to undo") << QStringList{u"hosts"_s, u"undo"_s, u"--hosts-file"_s, u"@hosts"_s}
                                         << 3 << false << u"no change of the hosts file \\S+ is kept in "_s
                                         << u"中没有保存 Hosts 文件 \\S+ 的任何修改"_s;
        QTest::newRow("nothing passed, certificates most")
            << QStringList{u"test"_s, u"@untrusted"_s, u"--repeat"_s, u"1"_s, u"@probe-untrusted"_s} << 1
            << false
            << u"no address passed: 1 CertificateError \\(.+\\)\nThe addresses answered .+:\n  pinglark-cli "
               u"check "
               u"127\\.0\\.0\\.7 .+\nIf a private CA .+ --ca-file FILE\\.\n$"_s
            << u"没有地址通过：1 CertificateError \\(.+\\)\n这些地址出示的证书.+：\n  pinglark-cli check "
               u"127\\.0\\.0\\.7 .+\n如果这里本就使用私有 CA .+ --ca-file FILE .+。\n$"_s;
        QTest::newRow("nothing answered a scan")
            << QStringList{u"scan"_s, u"127.0.0.5/32"_s, u"@probe"_s} << 1 << false
            << u"no address answered: 1 address probed\n$"_s << u"没有地址应答：共探测 1 个地址\n$"_s;
        QTest::newRow("check")
            << QStringList{u"check"_s, u"127.0.0.2"_s, u"@probe"_s} << 0 << true
            << u"^attempt 1: \\S+ ms\n  phases       TCP connect .+\n(.*\n)*  certificate  .+\n(.*\n)*"
               u"  host name    translate\\.googleapis\\.com matches\n(.*\n)*1 of 1 attempts answered: mean "_s
            << u"^第 1 次尝试：\\S+ ms\n  各阶段       TCP 连接 .+\n(.*\n)*  证书         .+\n(.*\n)*"
               u"  主机名       translate\\.googleapis\\.com 匹配\n(.*\n)*1 次尝试中 1 次有应答：平均 "_s;
        QTest::newRow("repin keeps the pin")
            << QStringList{u"repin"_s,  u"--hosts"_s,  u"a.test"_s, u"--hosts-file"_s,
                           u"@hosts"_s, u"--repeat"_s, u"1"_s,      u"@probe"_s}
            << 0 << true
            << u"^a\\.test: 127\\.0\\.0\\.1 passed in \\S+ \\(limit 300ms\\); nothing changed\n$"_s
            << u"^a\\.test：127\\.0\\.0\\.1 通过，用时 \\S+（上限 300ms）；未做任何修改\n$"_s;
        // A name is filled in as it is, even one that looks like a placeholder.
        QTest::newRow("repin keeps the pin of a name with a %")
            << QStringList{u"repin"_s,  u"--hosts"_s,  u"p%4.test"_s, u"--hosts-file"_s,
                           u"@hosts"_s, u"--repeat"_s, u"1"_s,        u"@probe"_s}
            << 0 << true
            << u"^p%4\\.test: 127\\.0\\.0\\.1 passed in \\S+ \\(limit 300ms\\); nothing changed\n$"_s
            << u"^p%4\\.test：127\\.0\\.0\\.1 通过，用时 \\S+（上限 300ms）；未做任何修改\n$"_s;
        // The certificate of the good endpoint names translate.google.com too, not c.test.
        QTest::newRow("repin would pin")
            << QStringList{u"repin"_s,        u"--dry-run"_s, u"--hosts"_s, u"translate.google.com"_s,
                           u"--hosts-file"_s, u"@hosts"_s,    u"--from"_s,  u"@good"_s,
                           u"--repeat"_s,     u"1"_s,         u"@probe"_s}
            << 0 << true
            << u"^translate\\.google\\.com: not pinned\nwould pin 127\\.0\\.0\\.2 \\(\\S+, fastest of 1 "
               u"passed, "
               u"1 tested\\) for translate\\.google\\.com; nothing changed \\(--dry-run\\)\n$"_s
            << u"^translate\\.google\\.com：未写入\n将写入 127\\.0\\.0\\.2（\\S+，测试 1 个，通过 1 "
               u"个，其中最快）用于 "
               u"translate\\.google\\.com；未做任何修改（--dry-run）\n$"_s;
        QTest::newRow("repin finds no address that serves the name")
            << QStringList{u"repin"_s,        u"--dry-run"_s, u"--hosts"_s, u"c.test"_s,
                           u"--hosts-file"_s, u"@hosts"_s,    u"--from"_s,  u"@good"_s,
                           u"--repeat"_s,     u"1"_s,         u"@probe"_s}
            << 1 << true
            << u"^c\\.test: not pinned\nc\\.test failed its check on 127\\.0\\.0\\.2: CertificateError "
               u"\\(.*\\)\n"
               u"none of 1 addresses checked serves c\\.test; the hosts file was left as it is\n$"_s
            << u"^c\\.test：未写入\nc\\.test 未通过在 127\\.0\\.0\\.2 上的检查：CertificateError \\(.*\\)\n"
               u"检查过的 1 个地址都不为 c\\.test 提供服务；Hosts 文件保持原样\n$"_s;
    }

    // The same command under an English and a Chinese locale: the same exit status, and the
    // words of each language.
    void messages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, toStdout);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Each row runs twice, once per locale; the exit status expected is the same for both.
        for (const auto& [locale, pattern] : {std::pair{kEnglish, english}, std::pair{kChinese, chinese}}) {
            const ProcessRun r = run(expand(args), locale);
            // Checks finished and exitCode directly, because the empty ProcessRun from a start
            // failure must not pass.
            QVERIFY2(r.finished && r.exitCode == exitCode, r.report().constData());
            const QString text = toStdout ? r.outText() : r.errText();
            // MultilineOption lets ^ and $ match at every line, so "\n$" accepts the end of text
            // after the last line.
            const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
            QVERIFY2(re.match(text).hasMatch(), qPrintable(pattern + u"\n---\n"_s + text));
            // Every error line comes first with the program's name.
            if (!toStdout)
                QVERIFY2(text.startsWith(u"pinglark-cli: "_s), qPrintable(text));
        }
    }

    void machineOutputIsTheSame_data()
    {
        QTest::addColumn<QStringList>("args");
        // Timed rows are compared after masking numbers; untimed rows must match byte for byte.
        QTest::addColumn<bool>("timed"); // the numbers differ from run to run
        QTest::newRow("hosts show --json")
            << QStringList{u"hosts"_s,         u"show"_s,         u"--json"_s, u"--hosts"_s,
                           u"a.test,b.test"_s, u"--hosts-file"_s, u"@hosts"_s}
            << false;
        QTest::newRow("hosts history --json")
            << QStringList{u"hosts"_s, u"history"_s, u"--json"_s, u"--hosts-file"_s, u"@versioned"_s}
            << false;
        QTest::newRow("test --json") << QStringList{u"test"_s,     u"@mixed"_s, u"--json"_s,
                                                    u"--repeat"_s, u"1"_s,      u"@probe"_s}
                                     << true;
        QTest::newRow("test --json --keep-going")
            << QStringList{u"test"_s,     u"@mixed"_s, u"--json"_s, u"--keep-going"_s,
                           u"--repeat"_s, u"2"_s,      u"@probe"_s}
            << true;
        QTest::newRow("test, plain results")
            << QStringList{u"test"_s, u"@mixed"_s, u"--repeat"_s, u"1"_s, u"@probe"_s} << true;
        QTest::newRow("check --json")
            << QStringList{u"check"_s, u"127.0.0.7"_s, u"--json"_s, u"@probe-untrusted"_s} << true;
        QTest::newRow("repin --json")
            << QStringList{u"repin"_s,  u"--json"_s,       u"--dry-run"_s, u"--hosts"_s,
                           u"b.test"_s, u"--hosts-file"_s, u"@hosts"_s,    u"--from"_s,
                           u"@mixed"_s, u"--repeat"_s,     u"1"_s,         u"@probe"_s}
            << true;
        QTest::newRow("scan") << QStringList{u"scan"_s, u"127.0.0.2/32"_s, u"@probe"_s} << false;
        QTest::newRow("expand") << QStringList{u"expand"_s, u"10.0.0.0/29"_s, u"--random"_s} << false;
    }

    // JSON keys and values, result lines and exit statuses are the same in every language.
    void machineOutputIsTheSame()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, timed);
        // The random order of expand depends on the run, never on the language.
        const bool random = args.contains(u"--random"_s);
        // Both runs get freshly expanded arguments; only the locale differs.
        const ProcessRun english = run(expand(args), kEnglish);
        const ProcessRun chinese = run(expand(args), kChinese);
        // Only the English run is checked for finishing and output. The Chinese run must then
        // match its exit status and output.
        QVERIFY2(english.finished && !english.out.isEmpty(), english.report().constData());
        QCOMPARE(chinese.exitCode, english.exitCode);
        static const QRegularExpression number(u"\\d+(\\.\\d+)?(e-?\\d+)?(ms|s)?"_s);
        auto masked = [timed](const QByteArray& out) {
            QString text = QString::fromUtf8(out);
            if (timed)
                text.replace(number, u"0"_s);
            return text;
        };
        if (random) {
            // Sorting the lines keeps the comparison of the sets of lines while ignoring the
            // order, which changes between runs.
            QStringList a = english.outText().split(u'\n');
            QStringList b = chinese.outText().split(u'\n');
            a.sort();
            b.sort();
            QCOMPARE(b, a);
        } else if (timed) {
            QCOMPARE(masked(chinese.out), masked(english.out));
        } else {
            // Untimed output compared as raw bytes, so even spacing and encoding must be
            // identical.
            QCOMPARE(chinese.out, english.out);
        }
    }

    void csvHeaderFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("header");
        // The header is compared as bytes, so the UTF-8 encoding of the Chinese header is checked
        // too.
        QTest::newRow("Chinese") << u"zh_CN"_s << QByteArray("IP,响应时间(ms)\n");
        QTest::newRow("English") << u"en_US"_s << QByteArray("IP,Response time(ms)\n");
    }

    // The export's header is the window's, in the window's language, whatever the locale.
    void csvHeaderFollowsTheSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, header);
        writeLanguageSetting(setting);
        // Both locales must give the same header, because the stored setting decides the language
        // here, not the environment.
        for (const Locale& locale : {kEnglish, kChinese}) {
            const ProcessRun r =
                run(expand({u"test"_s, u"@good"_s, u"--csv"_s, u"--repeat"_s, u"1"_s, u"@probe"_s}), locale);
            QVERIFY2(r.ok(), r.report().constData());
            QVERIFY2(r.out.startsWith(header), r.out.constData());
        }
#ifdef Q_OS_WIN
        // Removing the setting afterwards keeps it from steering later tests, whose language must
        // come from the locale alone.
        childStore()->clear();
#else
        // QFile::remove fails the test if writeLanguageSetting did not create the file at this
        // path.
        QVERIFY(QFile::remove(path(u"config/Thornwick/Pinglark.conf"_s)));
#endif
    }

    // Every text of the sources has its Chinese form, no form is left over from a text that
    // is gone, each keeps its placeholders, and the help stays within 80 columns.
    void catalogueIsComplete()
    {
        const QString source = QString::fromUtf8(PINGLARK_SOURCE_DIR);
        const QString lupdate = QString::fromUtf8(PINGLARK_LUPDATE);
        // Skipped, not failed, when the lupdate path from the build is not an executable file.
        if (!QFileInfo(lupdate).isExecutable())
            QSKIP("lupdate is not installed");
        const QString ts = work.filePath(u"catalogue.ts"_s);
        // Removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(ts);
        QVERIFY(QFile::copy(source + u"/translations/pinglark-cli_zh_CN.ts"_s, ts));
        // The copy may keep a read-only mode from the source tree, and lupdate must rewrite it.
        QVERIFY(QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner));
        // lupdate merges the texts it finds in src/cli into the copy; with no locations the file
        // holds only contexts, sources and translations.
        const ProcessRun update = runProcess(
            lupdate, {u"-silent"_s, u"-locations"_s, u"none"_s, source + u"/src/cli"_s, u"-ts"_s, ts});
        QVERIFY2(update.ok(), update.report().constData());

        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString context;
        QString text;
        int messages = 0;
        // Matches % with a single digit, so "%10" is seen as "%1". The lists are sorted, so a
        // translation may reorder placeholders but must keep each one as often as the source does.
        static const QRegularExpression placeholder(u"%\\d"_s);
        auto placeholders = [](const QString& s) {
            QStringList found;
            for (auto it = placeholder.globalMatch(s); it.hasNext();)
                found << it.next().captured();
            found.sort();
            return found;
        };
        // Relies on the catalogue order: a context's name comes before its messages, and each
        // source comes before its translation. `context` and `text` hold the latest ones seen.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"name") {
                context = xml.readElementText();
            } else if (xml.name() == u"source") {
                text = xml.readElementText();
            } else if (xml.name() == u"translation") {
                // lupdate marks new entries as unfinished and removed ones as vanished or obsolete
                // through this attribute, so any type at all fails the entry.
                const QString type = xml.attributes().value(u"type"_s).toString();
                const QString chinese = xml.readElementText();
                ++messages;
                // The context and the first 60 characters of the source name the failing entry.
                const QByteArray where = (context + u": "_s + text.left(60)).toUtf8();
                QVERIFY2(type.isEmpty() && !chinese.isEmpty(),
                         (where + " is " + (type.isEmpty() ? "empty" : type.toUtf8())).constData());
                QVERIFY2(placeholders(chinese) == placeholders(text), where.constData());
                // Help lines are measured with displayWidth, so a Chinese line of 40 wide
                // characters already reaches the 80-column limit.
                if (context == u"CliHelp") {
                    for (const QString& line : chinese.split(u'\n'))
                        QVERIFY2(displayWidth(line) <= 80, qPrintable(line));
                }
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // The count guards against a catalogue that parses but yields almost no entries and so
        // passes trivially.
        QVERIFY(messages > 100);
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestCliI18n)
#include "tst_cli_i18n.moc"
