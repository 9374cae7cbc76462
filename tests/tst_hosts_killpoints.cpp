// Kills a real hosts-file edit at every system call it makes, on each way the file can
// be written, and checks what is left: the old text or the new one (at worst followed by
// blanks), no stray files but the program's own temporary ones, and a next edit that
// succeeds and clears those. strace finds the calls in a dry run and then kills the
// process at each one in turn.

#include "hosts/HostsEdit.h"
#include "util/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Layout
{
    Plain,      // a lone file in a writable folder
    HardLink,   // a second name for the file
    BindMount,  // another file mounted over it
    NoTempFile, // a folder where no temporary file can be made
};

constexpr uid_t nobody = 65534;
const QString host = u"a.test"_s;
const QByteArray placeholder("placeholder\n");

struct KillPoint
{
    QString syscall;
    int occurrence; // counted from the start of the process, as strace counts
};

// One prepared folder for one run of the edit.
struct Scene
{
    QString dir;
    QString path;        // the file the edit is given
    QString content;     // the file whose bytes it changes
    QStringList options; // for hosts_edit
    QStringList files;   // the names that belong in the folder
    QString history;     // the edit's history folder, in which its lock lives
};

struct Run
{
    bool killed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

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

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.sort();
    return names;
}

bool isOwnTemp(const QString& name)
{
    static const QRegularExpression pattern(u"^\\.hosts\\.pinglark-[A-Za-z0-9]{6}$"_s);
    return pattern.match(name).hasMatch();
}

// "old", "new", either followed by "+ blanks", or empty when the file is neither.
QString classify(const QByteArray& bytes, const QByteArray& before, const QByteArray& after)
{
    if (bytes == after)
        return u"new"_s;
    if (bytes == before)
        return u"old"_s;
    const auto blanksAfter = [&bytes](const QByteArray& text) {
        return bytes.startsWith(text) && std::all_of(bytes.begin() + text.size(), bytes.end(),
                                                     [](char c) { return c == ' ' || c == '\n'; });
    };
    if (blanksAfter(after))
        return u"new + blanks"_s;
    if (blanksAfter(before))
        return u"old + blanks"_s;
    return {};
}

// The system calls between the two getppid() marks of hosts_edit in an strace log.
QList<KillPoint> killPoints(const QString& log)
{
    static const QRegularExpression call(u"^(\\d+)\\s+([a-z0-9_]+)\\("_s);
    static const QStringList inert = {u"getrandom"_s, u"futex"_s,    u"brk"_s,     u"mmap"_s,
                                      u"munmap"_s,    u"mprotect"_s, u"madvise"_s, u"clock_gettime"_s};
    QMap<QString, int> seen;
    QList<KillPoint> points;
    QString pid;
    int marks = 0;
    for (const QByteArray& raw : readAll(log).split('\n')) {
        const QRegularExpressionMatch m = call.match(QString::fromUtf8(raw));
        if (!m.hasMatch())
            continue;
        if (!pid.isEmpty() && m.captured(1) != pid)
            continue;
        const QString name = m.captured(2);
        const int occurrence = ++seen[name];
        if (name == u"getppid") {
            pid = m.captured(1);
            if (++marks == 2)
                break;
            continue;
        }
        // Calls that touch no file cannot tear one, and some (Qt seeding its hashes from
        // getrandom) come and go with thread timing, so a kill there might never fire.
        if (marks == 1 && !inert.contains(name))
            points.append({name, occurrence});
    }
    return marks == 2 ? points : QList<KillPoint>{};
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestHostsKillPoints : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killAnywhere_data();
    void killAnywhere();

private:
    Scene setUp(Layout layout, const QByteArray& before, bool stale);
    void tearDown(const Scene& scene);
    Run run(const QString& program, const QStringList& args, const QString& history);
    Run edit(const Scene& scene, const QString& ip, const QStringList& strace = {});

    QString m_strace;
    QTemporaryDir m_root;
    int m_scenes = 0;
};

void TestHostsKillPoints::initTestCase()
{
    m_strace = QStandardPaths::findExecutable(u"strace"_s);
    if (m_strace.isEmpty())
        QSKIP(
            "strace is not installed (scripts/deps.sh installs it): the edit cannot be killed at its calls");
    QVERIFY(QFile::exists(QStringLiteral(HOSTS_EDIT_PATH)));
    QVERIFY(m_root.isValid());
    // An unprivileged edit must reach its folder.
    QCOMPARE(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0);
}

Scene TestHostsKillPoints::setUp(Layout layout, const QByteArray& before, bool stale)
{
    Scene s;
    s.dir = m_root.filePath(QString::number(++m_scenes));
    if (!QDir().mkpath(s.dir) || ::chmod(QFile::encodeName(s.dir).constData(), 0755) != 0)
        qFatal("cannot make %s", qPrintable(s.dir));
    s.path = s.dir + u"/hosts"_s;
    s.content = s.path;
    s.files = {u"hosts"_s};
    // Outside the scene's folder, whose entries are checked; the edit's own user's.
    s.history = m_root.filePath(u"state-root/history"_s);
    writeFile(s.path, before);
    if (stale)
        writeFile(s.dir + u"/.hosts.pinglark-Stale1"_s, "10.9.9.9 a.te");
    switch (layout) {
    case Layout::Plain:
        break;
    case Layout::HardLink:
        if (::link(QFile::encodeName(s.path).constData(),
                   QFile::encodeName(s.dir + u"/hosts.link"_s).constData()))
            qFatal("cannot link");
        s.files.append(u"hosts.link"_s);
        break;
    case Layout::BindMount:
        s.content = s.dir + u"/real"_s;
        writeFile(s.content, before);
        writeFile(s.path, placeholder);
        s.options = {u"--bind"_s, s.content};
        s.files.append(u"real"_s);
        break;
    case Layout::NoTempFile:
        if (::geteuid() == 0) {
            // Root may write any folder: the edit runs as an unprivileged owner of the file.
            if (::chown(QFile::encodeName(s.path).constData(), nobody, nobody) != 0)
                qFatal("cannot chown");
            s.options = {u"--uid"_s, QString::number(nobody)};
            const QString state = m_root.filePath(u"state-nobody"_s);
            if (!QDir().mkpath(state) || ::chown(QFile::encodeName(state).constData(), nobody, nobody) != 0)
                qFatal("cannot make %s", qPrintable(state));
            s.history = state + u"/history"_s;
        } else if (::chmod(QFile::encodeName(s.dir).constData(), 0555) != 0) {
            qFatal("cannot chmod");
        }
        break;
    }
    s.files.sort();
    return s;
}

void TestHostsKillPoints::tearDown(const Scene& scene)
{
    ::chmod(QFile::encodeName(scene.dir).constData(), 0755);
    QDir(scene.dir).removeRecursively();
}

Run TestHostsKillPoints::run(const QString& program, const QStringList& args, const QString& history)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PINGLARK_HOSTS_HISTORY"_s, history);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not start or finish: " + program.toUtf8();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // strace ends the way its tracee ended, by the same signal.
    r.killed = p.exitStatus() == QProcess::CrashExit || p.exitCode() == 128 + SIGKILL;
    r.exitCode = p.exitCode();
    return r;
}

Run TestHostsKillPoints::edit(const Scene& scene, const QString& ip, const QStringList& strace)
{
    const QStringList args = scene.options + QStringList{scene.path, ip, host};
    if (strace.isEmpty())
        return run(QStringLiteral(HOSTS_EDIT_PATH), args, scene.history);
    return run(m_strace, strace + QStringList{QStringLiteral(HOSTS_EDIT_PATH)} + args, scene.history);
}

void TestHostsKillPoints::killAnywhere_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("stale");

    const QByteArray absent("127.0.0.1 localhost\n");
    const QByteArray present("127.0.0.1 localhost\n10.0.0.1 a.test # an older pin\n");
    const QByteArray shorter("127.0.0.1 localhost\n10.0.0.2 a.test\n");
    const QByteArray shared("127.0.0.1 localhost\n10.0.0.1 a.test b.test\n");
    const QByteArray split("127.0.0.1 localhost\n10.0.0.1 b.test\n2001:db8:0:1234::2 a.test\n");
    const QString v4 = u"10.0.0.2"_s;
    const QString v6 = u"2001:db8:0:1234::2"_s;

    QTest::newRow("append") << Layout::Plain << absent << v4 << QByteArray(absent + "10.0.0.2 a.test\n")
                            << u"Appended"_s << true;
    QTest::newRow("replace through a temporary file")
        << Layout::Plain << present << v4 << shorter << u"Replaced"_s << true;
    QTest::newRow("in place, hard link, shorter")
        << Layout::HardLink << present << v4 << shorter << u"RewrittenInPlace"_s << true;
    QTest::newRow("in place, hard link, longer")
        << Layout::HardLink << shared << v6 << split << u"RewrittenInPlace"_s << false;
    QTest::newRow("in place, bind mount, shorter")
        << Layout::BindMount << present << v4 << shorter << u"RewrittenInPlace"_s << true;
    QTest::newRow("in place, bind mount, longer")
        << Layout::BindMount << shared << v6 << split << u"RewrittenInPlace"_s << false;
    QTest::newRow("in place, no temporary file, shorter")
        << Layout::NoTempFile << present << v4 << shorter << u"RewrittenInPlace"_s << false;
    QTest::newRow("in place, no temporary file, longer")
        << Layout::NoTempFile << shared << v6 << split << u"RewrittenInPlace"_s << false;
}

void TestHostsKillPoints::killAnywhere()
{
    QFETCH(Layout, layout);
    QFETCH(QByteArray, before);
    QFETCH(QString, ip);
    QFETCH(QByteArray, after);
    QFETCH(QString, write);
    QFETCH(bool, stale);
    if (layout == Layout::BindMount && ::geteuid() != 0)
        QSKIP("bind-mounting a file needs root");

    // The dry run: every system call of the edit, and its result.
    const Scene dry = setUp(layout, before, stale);
    const QString log = m_root.filePath(u"trace.log"_s);
    const Run traced = edit(dry, ip, {u"-f"_s, u"-qq"_s, u"-o"_s, log});
    if (traced.exitCode == 100 && layout == Layout::BindMount)
        QSKIP(qPrintable(u"no mount namespace here: "_s + QString::fromLocal8Bit(traced.err)));
    if (traced.exitCode != 0 && traced.err.contains("ptrace"))
        QSKIP(qPrintable(u"strace cannot trace here: "_s + QString::fromLocal8Bit(traced.err)));
    QVERIFY2(traced.exitCode == 0, traced.err.constData());
    QCOMPARE(traced.out.trimmed(), write.toUtf8());
    QCOMPARE(readAll(dry.content), after);
    QCOMPARE(entries(dry.dir), dry.files);
    tearDown(dry);
    const QList<KillPoint> points = killPoints(log);
    QVERIFY2(points.size() > 10, "the edit's system calls were not found in the trace");

    QMap<QString, int> outcomes;
    QStringList calls;
    for (const KillPoint& point : points) {
        const QString at = u"%1 #%2"_s.arg(point.syscall).arg(point.occurrence);
        calls.append(point.syscall);
        const Scene s = setUp(layout, before, stale);
        const Run killed =
            edit(s, ip,
                 {u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + point.syscall, u"-e"_s,
                  u"inject=%1:signal=KILL:when=%2"_s.arg(point.syscall).arg(point.occurrence)});
        QVERIFY2(killed.killed,
                 qPrintable(u"not killed at %1: %2"_s.arg(at, QString::fromLocal8Bit(killed.err))));

        const QByteArray left = readAll(s.content);
        const QString state = classify(left, before, after);
        QVERIFY2(!state.isEmpty(),
                 qPrintable(u"killed at %1, the file holds: %2"_s.arg(at, QString::fromUtf8(left))));
        ++outcomes[state];
        for (const QString& name : entries(s.dir))
            QVERIFY2(s.files.contains(name) || isOwnTemp(name),
                     qPrintable(u"killed at %1, a stray file: %2"_s.arg(at, name)));
        if (layout == Layout::BindMount)
            QCOMPARE(readAll(s.path), placeholder);

        // The next edit succeeds and clears whatever temporary file the killed one left.
        const Run again = edit(s, ip);
        QVERIFY2(again.exitCode == 0,
                 qPrintable(u"after a kill at %1: %2"_s.arg(at, QString::fromLocal8Bit(again.err))));
        QCOMPARE(entries(s.dir), s.files);
        const QStringList lines = TextCodec::splitLines(QString::fromUtf8(readAll(s.content)));
        const qsizetype pinned = find_hosts_line(lines, host);
        QVERIFY2(pinned >= 0 && lines[pinned].trimmed() == ip + u' ' + host, qPrintable(at));
        tearDown(s);
    }

    QStringList tally;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        tally.append(u"%1 %2"_s.arg(it.value()).arg(it.key()));
    qInfo("%s: %d kill points (%s): %s", QTest::currentDataTag(), int(points.size()),
          qPrintable(calls.join(u' ')), qPrintable(tally.join(u", "_s)));
}

QTEST_GUILESS_MAIN(TestHostsKillPoints)
#include "tst_hosts_killpoints.moc"
