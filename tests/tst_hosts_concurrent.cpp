// Several pinglark-cli writers started at the same moment on one hosts file, round after
// round, on each way the file is written: every change a writer reports is in the file,
// no line is spliced or padded with blanks, and the history is one unbroken chain, each
// version's text being what the one before it wrote.

#include "TestEnv.h"

#include "hosts/HostsHistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What one writer of a round asked for.
struct Pin
{
    QString ip;
    QString host;
};

} // namespace

class TestHostsConcurrent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writersAtOnce_data();
    void writersAtOnce();

private:
    static QString cliPath();
};

// PINGLARK_TEST_CLI runs the rounds against another build's pinglark-cli.
QString TestHostsConcurrent::cliPath()
{
    if (const QString other = qEnvironmentVariable("PINGLARK_TEST_CLI"); !other.isEmpty())
        return other;
#ifdef PINGLARK_CLI_PATH
    return QStringLiteral(PINGLARK_CLI_PATH);
#else
    return {};
#endif
}

void TestHostsConcurrent::initTestCase()
{
    isolateSettings();
    if (cliPath().isEmpty() || !QFileInfo(cliPath()).isExecutable())
        QSKIP("pinglark-cli is not built");
}

void TestHostsConcurrent::writersAtOnce_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("rounds");
    // About 25 s in all on a loaded two-core machine.
    for (const QString& layout : {u"rename"_s, u"in place"_s, u"append"_s}) {
        for (int writers : {2, 3})
            QTest::addRow("%s, %d writers", qPrintable(layout), writers) << layout << writers << 25;
    }
    // Each writer in a mount namespace of its own with another file mounted over the hosts
    // file, as the repin service and the administrator helper see /etc/hosts.
    QTest::addRow("bind mount, 3 writers") << u"bind mount"_s << 3 << 12;
    // One file under two names in two folders, the writers taking turns between them.
    QTest::addRow("hard links in two folders, 3 writers") << u"two names"_s << 3 << 25;
}

void TestHostsConcurrent::writersAtOnce()
{
    QFETCH(QString, layout);
    QFETCH(int, writers);
    QFETCH(int, rounds);
#ifdef Q_OS_WIN
    if (layout == u"rename")
        QSKIP("under Wine a writer now and then finds the file missing while another replaces it: "
              "being looked into");
#endif

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool twoNames = layout == u"two names";
    if (twoNames)
        QVERIFY(QDir(dir.path()).mkdir(u"a"_s) && QDir(dir.path()).mkdir(u"b"_s));
    const QString path = dir.filePath(twoNames ? u"a/hosts"_s : u"hosts"_s);
    // The name writer `w` is given.
    const auto pathOf = [&](int w) { return twoNames && w % 2 == 0 ? dir.filePath(u"b/hosts"_s) : path; };
    // The file whose bytes the writers change.
    const QString content = layout == u"bind mount" ? dir.filePath(u"real"_s) : path;
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
#ifdef Q_OS_UNIX
    if (layout == u"bind mount" && (::geteuid() != 0 || unshare.isEmpty()))
        QSKIP("bind-mounting a file needs root and unshare");
#else
    if (layout == u"bind mount")
        QSKIP("mount namespaces");
#endif
    const QString history = dir.filePath(u"history"_s);
    HostsHistory::setFolderForTesting(history);
    const auto restoreFolder = qScopeGuard([] { HostsHistory::setFolderForTesting({}); });

    // rename and in place: each writer re-pins its own name every round; append: each
    // writer adds a new name every round.
    QByteArray initial("127.0.0.1 localhost\n");
    if (layout != u"append") {
        for (int w = 1; w <= writers; ++w)
            initial += "10.9.9.9 w" + QByteArray::number(w) + ".test\n";
    }
    writeFile(content, initial);
    if (content != path)
        writeFile(path, "placeholder\n");
#ifdef Q_OS_UNIX
    if (layout == u"in place" || twoNames) {
        // A second name for the file: renaming would split them, so it is rewritten in place.
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(twoNames ? pathOf(2) : dir.filePath(u"hosts.link"_s)).constData()),
                 0);
    }
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(content).constData(), &before), 0);
#else
    if (layout == u"in place" || twoNames)
        QSKIP("a file with several names is refused there (tst_hosts)");
#endif

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PINGLARK_HOSTS_HISTORY"_s, history);
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));

    // Every address and name that is in the file once its round is over.
    QMap<QString, QString> pinned;
    for (int w = 1; w <= writers && layout != u"append"; ++w)
        pinned.insert(u"w%1.test"_s.arg(w), u"10.9.9.9"_s);
    int reported = 0;
    static const QRegularExpression entry(u"^(\\S+) (\\S+)$"_s);

    for (int round = 1; round <= rounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> procs;
        // A round that fails part-way still waits for its writers.
        const auto waitForAll = qScopeGuard([&procs] {
            for (const auto& p : procs)
                p->waitForFinished(30000);
        });
        QList<Pin> pins;
        for (int w = 1; w <= writers; ++w) {
            const Pin pin{u"10.%1.%2.1"_s.arg(round).arg(w),
                          layout == u"append" ? u"r%1-w%2.test"_s.arg(round).arg(w) : u"w%1.test"_s.arg(w)};
            pins.append(pin);
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            const QStringList args{u"hosts"_s, u"write"_s,        pin.ip,   u"--hosts"_s,
                                   pin.host,   u"--hosts-file"_s, pathOf(w)};
            if (layout == u"bind mount") {
                const QString script = u"mount --bind \"$1\" \"$2\" || exit 100; shift 2; exec \"$@\""_s;
                p->start(unshare, QStringList{u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                                              script, u"sh"_s, content, path, cliPath()} +
                                      args);
            } else {
                p->start(cliPath(), args);
            }
            procs.push_back(std::move(p));
        }
        int written = 0;
        for (int w = 0; w < writers; ++w) {
            QProcess& p = *procs[std::size_t(w)];
            QVERIFY(p.waitForFinished(30000));
            const QByteArray err = p.readAllStandardError();
            if (p.exitCode() == 100)
                QSKIP(qPrintable(u"no mount namespace here: "_s + QString::fromLocal8Bit(err)));
            if (p.exitCode() == 0) {
                pinned.insert(pins[w].host, pins[w].ip);
                ++written;
                continue;
            }
            // The only acceptable failure: the lock was not free in time, and nothing
            // was written.
            QVERIFY2(p.exitCode() == 3 && err.contains("locked"), err.constData());
        }
        reported += written;

        const QByteArray bytes = readAll(content);
        QByteArray text = bytes;
#ifdef Q_OS_WIN
        // Lines written there end with CR LF; which lines there are is what counts here.
        text.replace("\r\n", "\n");
#endif
        const QString where = u"round %1: %2"_s.arg(round).arg(QString::fromUtf8(bytes));
        QVERIFY2(text.endsWith('\n'), qPrintable(where));
        QMap<QString, QString> found;
        const QList<QByteArray> lines = text.chopped(1).split('\n');
        QCOMPARE(lines.first(), QByteArray("127.0.0.1 localhost"));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // A spliced entry or a line of blanks would not match, or name nobody's host.
            const QRegularExpressionMatch m = entry.match(QString::fromUtf8(lines[i]));
            QVERIFY2(m.hasMatch() && pinned.contains(m.captured(2)) && !found.contains(m.captured(2)),
                     qPrintable(where));
            found.insert(m.captured(2), m.captured(1));
        }
        // Every change that a writer reported is in the file.
        QVERIFY2(found == pinned, qPrintable(where));
#ifdef Q_OS_UNIX
        struct stat now = {};
        QCOMPARE(::stat(QFile::encodeName(content).constData(), &now), 0);
        if (layout == u"in place" || twoNames) {
            QCOMPARE(now.st_ino, before.st_ino);
            QCOMPARE(readAll(twoNames ? pathOf(2) : dir.filePath(u"hosts.link"_s)), bytes);
        }
        if (layout == u"bind mount") {
            QCOMPARE(now.st_ino, before.st_ino);
            QCOMPARE(readAll(path), QByteArray("placeholder\n"));
        }
#endif

        // One version per reported change, each the text its predecessor wrote, the newest
        // what the file holds.
        // Through two names, the versions of both are one chain.
        const QList<HostsVersion> versions = HostsHistory::list(twoNames ? QString() : path).versions;
        QCOMPARE(versions.size(), std::min(reported, HostsHistory::kKept));
        QCOMPARE(versions.first().afterSha256, HostsHistory::sha256(bytes));
        for (qsizetype k = 0; k + 1 < versions.size(); ++k) {
            QCOMPARE(versions[k].id, versions[k + 1].id + 1);
            QVERIFY2(HostsHistory::sha256(versions[k].before) == versions[k + 1].afterSha256,
                     qPrintable(u"round %1: version %2 was not made from what version %3 wrote"_s.arg(round)
                                    .arg(versions[k].id)
                                    .arg(versions[k + 1].id)));
        }
        QSet<QString> changes;
        for (qsizetype k = 0; k < written; ++k)
            changes.insert(versions[k].change);
        for (int w = 0; w < writers; ++w) {
            if (procs[std::size_t(w)]->exitCode() == 0)
                QVERIFY(changes.contains(u"pin %1 %2"_s.arg(pins[w].ip, pins[w].host)));
        }
    }
    QVERIFY(reported > 0);
}

QTEST_GUILESS_MAIN(TestHostsConcurrent)
#include "tst_hosts_concurrent.moc"
