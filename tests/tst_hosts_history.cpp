#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>

using namespace Qt::StringLiterals;
using Status = HostsResult::Status;

// The version store and the changes recorded in it, on a scratch hosts file and a scratch
// history folder.
class TestHostsHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyChangeKeptAndTrimmedAt20();
    void versionHoldsTheChange();
    void noChangeKeepsNoVersion();
    void folderAndFilesArePrivate();
    void writeRefusedWhenVersionCannotBeKept_data();
    void writeRefusedWhenVersionCannotBeKept();
    void failedWriteLeavesNoVersion();
    void permissionDeniedBeforeAnyVersion();

    void undo_data();
    void undo();
    void undoRefusedAfterOutsideEdit();
    void undoPassesOverVersionThatNeverReachedTheFile();
    void damagedVersionIsNeverUsed();
    void restore();
    void historyOfOtherFilesIsApart();

    void removeNames_data();
    void removeNames();

private:
    // Runs `edit` as an unprivileged user (root is never denied): in this process when it
    // is one, else in a child that gives up root for nobody, after giving the scratch
    // folder to nobody. Returns the edit's status.
    int unprivileged(const std::function<HostsResult()>& edit, QString* detail);
    QString makeHosts(const QByteArray& bytes, const QString& name = u"hosts"_s);
    QByteArray contents(const QString& path) const;
    QString historyDir() const { return m_dir->filePath(u"state/pinglark/hosts-history"_s); }
    QStringList versionFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostsHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    HostsHistory::setFolderForTesting(historyDir());
}

void TestHostsHistory::cleanup()
{
    HostsHistory::setFolderForTesting({});
    setHostsFaultsForTesting({});
}

QString TestHostsHistory::makeHosts(const QByteArray& bytes, const QString& name)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

QByteArray TestHostsHistory::contents(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

int TestHostsHistory::unprivileged(const std::function<HostsResult()>& edit, QString* detail)
{
#ifndef Q_OS_UNIX
    const HostsResult r = edit();
    *detail = r.detail;
    return int(r.status);
#else
    if (::geteuid() != 0) {
        const HostsResult r = edit();
        *detail = r.detail;
        return int(r.status);
    }
    const uid_t nobody = 65534;
    QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    if (::chown(QFile::encodeName(m_dir->path()).constData(), nobody, nobody) != 0)
        return -1;
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody) != 0)
            return -1;
    }
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(100);
        const HostsResult r = edit();
        const QByteArray text = r.detail.toUtf8();
        (void)!::write(pipe[1], text.constData(), size_t(text.size()));
        ::_exit(int(r.status));
    }
    ::close(pipe[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(pipe[0]);
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) == 100)
        return -1;
    *detail = QString::fromUtf8(text);
    return WEXITSTATUS(wstatus);
#endif
}

QStringList TestHostsHistory::versionFiles() const
{
    return QDir(historyDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestHostsHistory::everyChangeKeptAndTrimmedAt20()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    QList<QByteArray> texts{contents(path)};
    // What a writer killed before its rename leaves behind; the next change clears it.
    QVERIFY(QDir().mkpath(historyDir()));
    makeHosts("half", u"state/pinglark/hosts-history/.version-Ab12Cd"_s);
    for (int i = 1; i <= 25; ++i) {
        const HostsResult r = pin_hosts(path, u"10.0.0.%1"_s.arg(i), {u"a.example"_s});
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.version, i);
        texts.append(contents(path));
    }
    const HostsHistory::Listing history = HostsHistory::list(path);
    QVERIFY(history.error.isEmpty());
    QCOMPARE(history.versions.size(), HostsHistory::kKept);
    QCOMPARE(versionFiles().size(), HostsHistory::kKept);
    // Newest first; version i holds the text before change i, and what change i wrote.
    for (int k = 0; k < history.versions.size(); ++k) {
        const HostsVersion& v = history.versions[k];
        const int id = 25 - k;
        QCOMPARE(v.id, id);
        QCOMPARE(v.before, texts[id - 1]);
        QCOMPARE(v.afterSha256, HostsHistory::sha256(texts[id]));
        QCOMPARE(v.change, u"pin 10.0.0.%1 a.example"_s.arg(id));
    }
}

void TestHostsHistory::versionHoldsTheChange()
{
    const QByteArray before("\xEF\xBB\xBF# caf\xC3\xA9\r\n1.1.1.1 a.example\r\n");
    const QString path = makeHosts(before);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
    const HostsResult r = pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s, u"b.example"_s});
    QVERIFY2(r.ok(), qPrintable(r.detail));
    // Two names, one write, one version.
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    QCOMPARE(versions.size(), 1);
    const HostsVersion& v = versions.first();
    QCOMPARE(v.change, u"pin 2.2.2.2 a.example b.example"_s);
    QCOMPARE(v.path, QFileInfo(path).absoluteFilePath());
    QCOMPARE(v.before, before);
    QCOMPARE(v.afterSize, contents(path).size());
    QCOMPARE(v.time.timeSpec(), Qt::UTC);
    QVERIFY(v.time >= start && v.time <= QDateTime::currentDateTimeUtc().addSecs(1));
    // The text before the change is kept byte for byte after a readable header line.
    const QByteArray file = contents(historyDir() + u"/1.version"_s);
    QVERIFY(file.endsWith(before));
    QVERIFY(file.indexOf('\n') == file.size() - before.size() - 1);
}

void TestHostsHistory::noChangeKeepsNoVersion()
{
    const QString path = makeHosts("2.2.2.2 a.example\n");
    const HostsResult pin = pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s});
    QVERIFY(pin.ok());
    QCOMPARE(pin.write, HostsResult::Write::None);
    const HostsResult remove = unpin_hosts(path, {u"b.example"_s});
    QVERIFY(remove.ok());
    QCOMPARE(remove.write, HostsResult::Write::None);
    QCOMPARE(HostsHistory::list(path).versions.size(), 0);
}

void TestHostsHistory::folderAndFilesArePrivate()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX modes");
#else
    const QString path = makeHosts("x\n");
    QVERIFY(pin_hosts(path, u"1.1.1.1"_s, {u"a.example"_s}).ok());
    struct stat st
    {
    };
    for (const QString& dir :
         {m_dir->filePath(u"state"_s), m_dir->filePath(u"state/pinglark"_s), historyDir()}) {
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
    QCOMPARE(::stat(QFile::encodeName(historyDir() + u"/1.version"_s).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(versionFiles(), QStringList{u"1.version"_s}); // no temporary file left

    // A folder made readable to others by hand is made private again.
    QVERIFY(::chmod(QFile::encodeName(historyDir()).constData(), 0755) == 0);
    QVERIFY(pin_hosts(path, u"1.1.1.2"_s, {u"a.example"_s}).ok());
    QCOMPARE(::stat(QFile::encodeName(historyDir()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
#endif
}

void TestHostsHistory::writeRefusedWhenVersionCannotBeKept_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder is a file") << u"folder-file"_s << u"not a folder"_s;
    QTest::newRow("a parent is a file") << u"parent-file"_s << u"cannot create the folder"_s;
    QTest::newRow("folder of another user") << u"other-owner"_s << u"another user"_s;
    QTest::newRow("folder not writable") << u"read-only"_s << u"Permission denied"_s;
}

void TestHostsHistory::writeRefusedWhenVersionCannotBeKept()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QByteArray before("1.1.1.1 a.example\n");
    const QString path = makeHosts(before);
    const QString dir = historyDir();
    if (setup == u"folder-file") {
        QVERIFY(QDir().mkpath(QFileInfo(dir).path()));
        makeHosts("x", u"state/pinglark/hosts-history"_s);
    } else if (setup == u"parent-file") {
        makeHosts("x", u"state"_s);
    } else {
#ifndef Q_OS_UNIX
        QSKIP("POSIX owners and modes");
#else
        QVERIFY(QDir().mkpath(dir));
        if (setup == u"other-owner") {
            if (::geteuid() != 0)
                QSKIP("needs root to give the folder away");
            QCOMPARE(::chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
        }
#endif
    }
    QString detail;
    int status = 0;
    if (setup == u"read-only") {
        // Root writes into any folder.
        status = unprivileged(
            [&] {
                ::chmod(QFile::encodeName(dir).constData(), 0500);
                return pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s});
            },
            &detail);
    } else {
        const HostsResult r = pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s});
        status = int(r.status);
        detail = r.detail;
    }
    QCOMPARE(status, int(Status::Failed));
    QVERIFY2(detail.contains(u"was not changed"), qPrintable(detail));
    QVERIFY2(detail.contains(reason), qPrintable(detail));
    QVERIFY2(detail.contains(QDir::toNativeSeparators(dir)), qPrintable(detail));
    QCOMPARE(contents(path), before);
    QVERIFY(versionFiles().isEmpty());
}

void TestHostsHistory::failedWriteLeavesNoVersion()
{
    const QString path = makeHosts("127.0.0.1 localhost\n1.1.1.1 a.example\n");
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray after = contents(path);
    setHostsFaultsForTesting({{HostsStep::TempWrite, EIO, 3}, {HostsStep::InPlaceWrite, EIO, 3}});
    const HostsResult r = pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s});
    QCOMPARE(r.status, Status::Failed);
    QCOMPARE(contents(path), after);
    setHostsFaultsForTesting({});
    // Only the first change is kept, and undo still finds it.
    QCOMPARE(versionFiles(), QStringList{u"1.version"_s});
    QCOMPARE(plan_hosts_undo(path).status, HostsUndoPlan::Status::Ready);
}

void TestHostsHistory::permissionDeniedBeforeAnyVersion()
{
    // The refusal that lets the window offer to write as administrator comes first: no
    // version is kept for a write that cannot happen.
    const QString path = makeHosts("1.1.1.1 a.example\n");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    QString detail;
    const int status = unprivileged([&] { return pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}); }, &detail);
    QCOMPARE(status, int(Status::PermissionDenied));
    QVERIFY2(detail.contains(u"Permission denied"), qPrintable(detail));
    QVERIFY(!QFile::exists(historyDir()));
}

void TestHostsHistory::undo_data()
{
    QTest::addColumn<int>("writes");
    QTest::newRow("after one write") << 1;
    QTest::newRow("after two writes") << 2;
}

void TestHostsHistory::undo()
{
    QFETCH(int, writes);
    const QString path = makeHosts("127.0.0.1 localhost\r\n");
    QList<QByteArray> texts{contents(path)};
    for (int i = 1; i <= writes; ++i) {
        QVERIFY(pin_hosts(path, u"10.0.0.%1"_s.arg(i), {u"a.example"_s, u"b.example"_s}).ok());
        texts.append(contents(path));
    }
    // Undo goes back one change and is itself a change that can be undone.
    int undone = 0;
    HostsResult r = undo_hosts(path, &undone);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(undone, writes);
    QCOMPARE(contents(path), texts[writes - 1]);
    QCOMPARE(r.version, writes + 1);
    QCOMPARE(HostsHistory::list(path).versions.first().change, u"undo %1"_s.arg(writes));

    r = undo_hosts(path, &undone);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(undone, writes + 1);
    QCOMPARE(contents(path), texts[writes]);
}

void TestHostsHistory::undoRefusedAfterOutsideEdit()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray edited = contents(path) + "\n10.1.1.1 mine.example\n";
    makeHosts(edited);
    QCOMPARE(plan_hosts_undo(path).status, HostsUndoPlan::Status::ChangedSince);
    const HostsResult r = undo_hosts(path);
    QCOMPARE(r.status, Status::Changed);
    QVERIFY2(r.detail.contains(u"version 1 (pin 2.2.2.2 a.example)"), qPrintable(r.detail));
    QCOMPARE(contents(path), edited);
    QCOMPARE(versionFiles().size(), 1);
}

void TestHostsHistory::undoPassesOverVersionThatNeverReachedTheFile()
{
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeHosts(original);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray pinned = contents(path);
    // A writer killed after keeping its version, before writing.
    QVERIFY(HostsHistory::record(path, u"pin 3.3.3.3 a.example"_s, pinned, "whatever").ok());
    QCOMPARE(HostsHistory::list(path).versions.size(), 2);
    int undone = 0;
    QVERIFY(undo_hosts(path, &undone).ok());
    QCOMPARE(undone, 1);
    QCOMPARE(contents(path), original);
}

void TestHostsHistory::damagedVersionIsNeverUsed()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    QVERIFY(pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s}).ok());
    const QString second = historyDir() + u"/2.version"_s;
    const QByteArray whole = contents(second);
    QFile f(second);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(whole.first(whole.size() - 3)); // cut short
    f.close();
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().id, 1);
    // The file is what version 2 wrote, which version 1 does not know: undo refuses.
    QCOMPARE(undo_hosts(path).status, Status::Changed);
}

void TestHostsHistory::restore()
{
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeHosts(original);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray first = contents(path);
    QVERIFY(pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s}).ok());

    // Any version, as long as the file is what the last change wrote.
    HostsResult r = restore_hosts(path, 1, false);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), original);
    QCOMPARE(HostsHistory::list(path).versions.first().change, u"restore 1"_s);

    QCOMPARE(restore_hosts(path, 99, true).status, Status::NothingToUndo);

    // After an outside edit only --force restores, and the edit is kept as a version.
    const QByteArray edited("# mine\n");
    makeHosts(edited);
    r = restore_hosts(path, 2, false);
    QCOMPARE(r.status, Status::Changed);
    QCOMPARE(contents(path), edited);
    r = restore_hosts(path, 2, true);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), first);
    QCOMPARE(HostsHistory::list(path).versions.first().before, edited);
    QVERIFY(undo_hosts(path).ok());
    QCOMPARE(contents(path), edited);
}

void TestHostsHistory::historyOfOtherFilesIsApart()
{
    const QString one = makeHosts("1\n", u"one"_s);
    const QString two = makeHosts("2\n", u"two"_s);
    QVERIFY(pin_hosts(one, u"1.1.1.1"_s, {u"a.example"_s}).ok());
    QCOMPARE(plan_hosts_undo(two).status, HostsUndoPlan::Status::NothingToUndo);
    QCOMPARE(undo_hosts(two).status, Status::NothingToUndo);
    QCOMPARE(restore_hosts(two, 1, true).status, Status::NothingToUndo);
    QCOMPARE(contents(two), QByteArray("2\n"));
    QCOMPARE(HostsHistory::list().versions.size(), 1);
}

void TestHostsHistory::removeNames_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("alone on a line, comment goes with it")
        << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.example # pinned\n# end\n")
        << QStringList{u"a.example"_s} << QByteArray("127.0.0.1 localhost\n# end\n");
    QTest::newRow("shared with other names")
        << QByteArray("1.1.1.1 x.example a.example\ty.example # c\n") << QStringList{u"a.example"_s}
        << QByteArray("1.1.1.1 x.example\ty.example # c\n");
    QTest::newRow("two names, one line each and one shared")
        << QByteArray("1.1.1.1 a.example\n2.2.2.2 b.example keep.example\n3.3.3.3 a.example.cn\n")
        << QStringList{u"a.example"_s, u"b.example"_s}
        << QByteArray("2.2.2.2 keep.example\n3.3.3.3 a.example.cn\n");
    QTest::newRow("every line that names it, commented ones stay")
        << QByteArray("1.1.1.1 a.example\n#2.2.2.2 a.example\n3.3.3.3 a.example")
        << QStringList{u"a.example"_s} << QByteArray("#2.2.2.2 a.example\n");
}

void TestHostsHistory::removeNames()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, hosts);
    QFETCH(QByteArray, after);
    const QString path = makeHosts(before);
    const HostsResult r = unpin_hosts(path, hosts);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), after);
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().change, (QStringList{u"remove"_s} + hosts).join(u' '));
    QVERIFY(undo_hosts(path).ok());
    QCOMPARE(contents(path), before);
}

QTEST_GUILESS_MAIN(TestHostsHistory)
#include "tst_hosts_history.moc"
