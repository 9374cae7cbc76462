/*
 * Checks the version store behind pin_hosts, unpin_hosts, undo_hosts and restore_hosts on scratch
 * files. init() gives each test a new temporary folder and points the history folder into it.
 * cleanup() clears that redirection and any injected faults. A test writes a fixture with
 * makeHosts, makes a change, then compares the file's bytes through contents() and the kept
 * versions through HostsHistory::list and versionFiles(). Cases that need an ordinary user run
 * their edit through unprivileged(). Files built by forgedVersion plant version records that the
 * code under test did not write itself.
 */
#include "hosts/HistoryFolder.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "hosts/HostsHistoryJson.h"
#include "hosts/HostsLock.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;
using Status = HostsResult::Status;

namespace {
// For comparing which lines a file holds: on Windows CR LF reads as LF, since a change there
// ends the lines it writes with CR LF, which the hosts tests check.
QByteArray lineText(QByteArray bytes)
{
#ifdef Q_OS_WIN
    // Only CR LF pairs become LF; a lone CR is left as it is, so a file with mixed endings still
    // compares unequal.
    bytes.replace("\r\n", "\n");
#endif
    return bytes;
}

// Faults are injected as the platform's own error codes.
#ifdef Q_OS_WIN
constexpr int kIoError = ERROR_IO_DEVICE;
#else
constexpr int kIoError = EIO;
#endif
} // namespace

// The version store and the changes recorded in it, on a scratch hosts file and a scratch
// history folder.
class TestHostsHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The kept count is compared with HostsHistory::kKept, not with a literal, so only the
    // trimming rule is fixed here and not the number.
    void everyChangeKeptAndTrimmedAt20();
    void versionHoldsTheChange();
    void noChangeKeepsNoVersion();
    void folderAndFilesArePrivate();
    void writeRefusedWhenVersionCannotBeKept_data();
    void writeRefusedWhenVersionCannotBeKept();
    void failedWriteLeavesNoVersion();
    void writeThatDoesNotHoldFails_data();
    void writeThatDoesNotHoldFails();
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
    void pinRemoveCyclesLeaveNoBlankLines();
    void manyNamesPinnedInLinearTime();
    void loopbackNamesRefusedWhenAsked();
    void ownNamesRefusedAsTheResolversSpellThem_data();
    void ownNamesRefusedAsTheResolversSpellThem();

    void secondWriterWorksOnTheFirstOnesResult();
    void historyLockWaitIsBounded();

    void untrustedFolderRefusedAndLeftAsItIs_data();
    void untrustedFolderRefusedAndLeftAsItIs();
    void versionsOthersPlacedAreNeverRead_data();
    void versionsOthersPlacedAreNeverRead();

    void blanksAfterAKnownText_data();
    void blanksAfterAKnownText();
    void nextWriteTakesTheBlanksAway_data();
    void nextWriteTakesTheBlanksAway();

    void versionNumbersBeyond32Bits_data();
    void versionNumbersBeyond32Bits();

private:
    // Runs `edit` as an unprivileged user (root is never denied): in this process when it
    // is one, else in a child that gives up root for nobody, after giving the scratch
    // folder to nobody. Returns the edit's status.
    int unprivileged(const std::function<HostsResult()>& edit, QString* detail);
    // A name with subfolders works only when those folders already exist, because QFile does not
    // create them. A failure aborts the whole run rather than one test.
    QString makeHosts(const QByteArray& bytes, const QString& name = u"hosts"_s);
    // A file that cannot be opened reads as a marker rather than as empty bytes, so a missing file
    // never passes for an empty one.
    QByteArray contents(const QString& path) const;
    // This is below the scratch folder, so the first recorded change has to create state and
    // state/pinglark as well, unless a test puts a file there first.
    QString historyDir() const { return m_dir->filePath(u"state/pinglark/hosts-history"_s); }
    QStringList versionFiles() const;
    // A version file as record() writes it, with any id and texts.
    static QByteArray forgedVersion(qint64 id, const QString& hostsPath, const QByteArray& before,
                                    const QByteArray& after);

    // Replaced in each init(), which deletes the previous test's folder and everything in it as
    // the old QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostsHistory::init()
{
    // The assignment destroys the previous QTemporaryDir, and that removes its folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // From here on, every HostsHistory call in the test reads and writes inside the scratch
    // folder.
    HostsHistory::setFolderForTesting(historyDir());
}

void TestHostsHistory::cleanup()
{
    // Both seams are reset after every test, pass or fail, so a redirected folder or a fault never
    // reaches the next test.
    HostsHistory::setFolderForTesting({});
    setHostsFaultsForTesting({});
}

QString TestHostsHistory::makeHosts(const QByteArray& bytes, const QString& name)
{
    // The path is absolute because QTemporaryDir gives an absolute path, and the tests compare
    // recorded paths against it.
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
    // Where there are no POSIX users, the edit runs in this process as it is.
    const HostsResult r = edit();
    *detail = r.detail;
    return int(r.status);
#else
    // A process that is not root is already refused what an ordinary user is refused, so no child
    // is needed.
    if (::geteuid() != 0) {
        const HostsResult r = edit();
        *detail = r.detail;
        return int(r.status);
    }
    // The child takes this id for both its user and its group.
    const uid_t nobody = 65534;
    // The iterator lists every entry below the folder, hidden ones included. lchown changes a
    // symbolic link itself and not what it points at.
    QDirIterator it(m_dir->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The top folder gets its own chown, because the iterator yields only what lies inside it.
    if (::chown(QFile::encodeName(m_dir->path()).constData(), nobody, nobody) != 0)
        return -1;
    while (it.hasNext()) {
        if (::lchown(QFile::encodeName(it.next()).constData(), nobody, nobody) != 0)
            return -1;
    }
    // The pipe carries the edit's detail text back to the parent, because only the status fits in
    // the child's exit code.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // Supplementary groups are dropped first and the group before the user, because setgroups
        // and setgid are refused once the user is no longer root. Exit code 100 means the drop
        // failed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(100);
        // The edit runs in the child on the inherited scratch folder, which now belongs to the
        // user the child has become.
        const HostsResult r = edit();
        const QByteArray text = r.detail.toUtf8();
        (void)!::write(pipe[1], text.constData(), size_t(text.size()));
        ::_exit(int(r.status));
    }
    ::close(pipe[1]);
    // The loop reads until every write end is closed. The child's end closes at _exit, and the
    // parent's was closed just above.
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    ::close(pipe[0]);
    int wstatus = 0;
    // A failed fork is caught here, after reading hit end of file at once. A failed fork, a child
    // that did not exit normally and exit code 100 all give -1, which matches no status.
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) == 100)
        return -1;
    *detail = QString::fromUtf8(text);
    // WEXITSTATUS keeps only the low eight bits of the child's int(r.status).
    return WEXITSTATUS(wstatus);
#endif
}

// Every file of the folder but the lock of its writers.
QStringList TestHostsHistory::versionFiles() const
{
    // Hidden entries are listed so that leftover dot-named temporary versions are counted. Only
    // the lock file is taken out.
    QStringList names = QDir(historyDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeAll(u".lock"_s);
    return names;
}

QByteArray TestHostsHistory::forgedVersion(qint64 id, const QString& hostsPath, const QByteArray& before,
                                           const QByteArray& after)
{
    // The header carries the same fields as the one a real version file has. The tests that plant
    // these expect list() to accept them unless their owner or link gives them away.
    const QJsonObject header{
        {u"format"_s, 1},
        {u"id"_s, id},
        {u"time"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {u"change"_s, u"pin 6.6.6.6 a.example"_s},
        {u"path"_s, HostsHistory::hostsKey(hostsPath)},
        {u"before_size"_s, double(before.size())},
        {u"before_sha256"_s, QString::fromLatin1(HostsHistory::sha256(before).toHex())},
        {u"after_size"_s, double(after.size())},
        {u"after_sha256"_s, QString::fromLatin1(HostsHistory::sha256(after).toHex())},
    };
    // Compact output keeps the header on one line, so its newline is the first in the file. The
    // before text follows byte for byte, while the after text appears only as its size and hash.
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + before;
}

void TestHostsHistory::writeThatDoesNotHoldFails_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("change"); // 0 pin, 1 remove, 2 undo
    QTest::newRow("a pin added at the end") << QByteArray("127.0.0.1 localhost\n") << 0;
    QTest::newRow("a pin that replaces a line")
        << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.example\n") << 0;
    QTest::newRow("a remove") << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.example\n") << 1;
    // For undo, the setup pin makes version 1, so the undo under the fault becomes version 2.
    QTest::newRow("an undo") << QByteArray("127.0.0.1 localhost\n") << 2;
}

// Security software that puts the old text back right after a write (the fault seam does
// what it does): the change is a failure that says so, never a success, whichever way the
// bytes were written; the file keeps what the software left and the history its version.
void TestHostsHistory::writeThatDoesNotHoldFails()
{
    QFETCH(QByteArray, before);
    QFETCH(int, change);
    const QString path = makeHosts(before);
    // The setup pin runs before any fault is set, so it writes normally.
    if (change == 2)
        QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray current = contents(path);
    // ReadBack is the only step with a fault, so nothing else in the change sees an error. Only
    // the check of the written bytes is affected.
    setHostsFaultsForTesting({{HostsStep::ReadBack, 0}});
    const HostsResult r = change == 0   ? pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s})
                          : change == 1 ? unpin_hosts(path, {u"a.example"_s})
                                        : undo_hosts(path);
    // The fault is cleared at once, so the list() and plan_hosts_undo calls below run without it.
    setHostsFaultsForTesting({});
    QCOMPARE(r.status, HostsResult::Status::Reverted);
    QVERIFY2(r.detail.contains(u"holds other bytes"_s) && r.detail.contains(u"security software"_s),
             qPrintable(r.detail));
    QCOMPARE(contents(path), current);
    // The version is numbered even though the change did not hold: 1 for a pin or a remove on an
    // empty history, 2 for the undo after the setup pin.
    QCOMPARE(r.version, qint64(change == 2 ? 2 : 1));
    // Its before text is the text that was in place, which the file holds again, and
    // plan_hosts_undo then treats the reverted version as never having reached the file.
    QCOMPARE(HostsHistory::list(path).versions.first().before, current);
    // Nothing of it is taken for a change that reached the file.
    QCOMPARE(plan_hosts_undo(path).status,
             change == 2 ? HostsUndoPlan::Status::Ready : HostsUndoPlan::Status::NothingToUndo);
}

void TestHostsHistory::everyChangeKeptAndTrimmedAt20()
{
    // texts[0] is the starting text, and texts[i] is what pin i wrote.
    const QString path = makeHosts("127.0.0.1 localhost\n");
    QList<QByteArray> texts{contents(path)};
    // What a writer killed before its rename leaves behind; the next change clears it.
    QVERIFY(QDir().mkpath(historyDir()));
    // This leftover is named like a temporary version. After the pins, versionFiles() has to count
    // exactly kKept names, which shows it was removed.
    makeHosts("half", u"state/pinglark/hosts-history/.version-Ab12Cd"_s);
    // Each pin moves the same name to a new address, so every pin writes and records. With kKept
    // at most 25, the oldest 25 − kKept versions are trimmed.
    for (int i = 1; i <= 25; ++i) {
        const HostsResult r = pin_hosts(path, u"10.0.0.%1"_s.arg(i), {u"a.example"_s});
        QVERIFY2(r.ok(), qPrintable(r.detail));
        // Ids start at 1 in an empty history and rise by one for each recorded change.
        QCOMPARE(r.version, qint64(i));
        texts.append(contents(path));
    }
    const HostsHistory::Listing history = HostsHistory::list(path);
    QVERIFY(history.error.isEmpty());
    // The listing and the folder agree, so trimmed versions are deleted from disk and not only
    // hidden.
    QCOMPARE(history.versions.size(), HostsHistory::kKept);
    QCOMPARE(versionFiles().size(), HostsHistory::kKept);
    // Newest first; version i holds the text before change i, and what change i wrote.
    for (int k = 0; k < history.versions.size(); ++k) {
        const HostsVersion& v = history.versions[k];
        // For example, k = 0 is id 25. With kKept at 20, k = 19 is id 6, whose before is texts[5],
        // the text pin 5 wrote.
        const int id = 25 - k;
        QCOMPARE(v.id, qint64(id));
        QCOMPARE(v.before, texts[id - 1]);
        QCOMPARE(v.afterSha256, HostsHistory::sha256(texts[id]));
        QCOMPARE(v.change, u"pin 10.0.0.%1 a.example"_s.arg(id));
    }
}

void TestHostsHistory::versionHoldsTheChange()
{
    // Non-ASCII bytes and CR LF endings, so a byte-for-byte match shows the text is stored raw,
    // neither decoded nor normalised.
    const QByteArray before("\xEF\xBB\xBF# caf\xC3\xA9\r\n1.1.1.1 a.example\r\n");
    const QString path = makeHosts(before);
    // A second of slack on each side keeps the time check independent of how finely the time is
    // stored.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
    const HostsResult r = pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s, u"b.example"_s});
    QVERIFY2(r.ok(), qPrintable(r.detail));
    // Two names, one write, one version.
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    // Two names pinned in one call give one version, not one per name.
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
    // The file ends with the before text exactly.
    QVERIFY(file.endsWith(before));
    // The first newline ends the header. Its index is the file size minus the before text and that
    // newline: with a 100-byte file and a 40-byte before, the index is 59. So the header holds no
    // line break of its own.
    QVERIFY(file.indexOf('\n') == file.size() - before.size() - 1);
}

void TestHostsHistory::noChangeKeepsNoVersion()
{
    const QString path = makeHosts("2.2.2.2 a.example\n");
    // The name already has this address, so nothing is written.
    const HostsResult pin = pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s});
    QVERIFY(pin.ok());
    QCOMPARE(pin.write, HostsResult::Write::None);
    // Removing a name the file never mentions also succeeds without a write.
    const HostsResult remove = unpin_hosts(path, {u"b.example"_s});
    QVERIFY(remove.ok());
    QCOMPARE(remove.write, HostsResult::Write::None);
    // Neither call records anything, so this path has no versions.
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
    // Every level the history created is expected at 0700, not only the last one.
    for (const QString& dir :
         {m_dir->filePath(u"state"_s), m_dir->filePath(u"state/pinglark"_s), historyDir()}) {
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
    QCOMPARE(::stat(QFile::encodeName(historyDir() + u"/1.version"_s).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    // The only file is the version itself; no temporary file is left behind.
    QCOMPARE(versionFiles(), QStringList{u"1.version"_s}); // no temporary file left

    // A folder made readable to others by hand is used as it is: its mode is the user's
    // choice, and the versions in it stay private.
    QVERIFY(::chmod(QFile::encodeName(historyDir()).constData(), 0755) == 0);
    // Writing into the 0755 folder still works, and the folder's mode is left alone.
    QVERIFY(pin_hosts(path, u"1.1.1.2"_s, {u"a.example"_s}).ok());
    QCOMPARE(::stat(QFile::encodeName(historyDir()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0755));
    QCOMPARE(::stat(QFile::encodeName(historyDir() + u"/2.version"_s).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
#endif
}

void TestHostsHistory::writeRefusedWhenVersionCannotBeKept_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder is a file") << u"folder-file"_s << u"not a folder"_s;
    // A file called state blocks the creation of the history folder at its first level.
    QTest::newRow("a parent is a file") << u"parent-file"_s << u"cannot create the folder"_s;
    QTest::newRow("folder of another user") << u"other-owner"_s << u"another user"_s;
    // This row expects the operating system's own error text in the detail.
    QTest::newRow("folder not writable") << u"read-only"_s << u"Permission denied"_s;
}

void TestHostsHistory::writeRefusedWhenVersionCannotBeKept()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const QByteArray before("1.1.1.1 a.example\n");
    const QString path = makeHosts(before);
    const QString dir = historyDir();
    // The parents are made first, because makeHosts cannot create folders.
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
            // With the process running as root, giving the folder to uid 65534 makes it another
            // user's.
            QCOMPARE(::chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
        }
#endif
    }
    QString detail;
    int status = 0;
    // The chmod runs inside the edit, so in the root case the child, which now owns the folder,
    // sets the mode.
    if (setup == u"read-only") {
        // Root writes into any folder.
        status = unprivileged(
            [&] {
#ifdef Q_OS_UNIX
                ::chmod(QFile::encodeName(dir).constData(), 0500);
#endif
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
    // The detail names the folder with native separators.
    QVERIFY2(detail.contains(QDir::toNativeSeparators(dir)), qPrintable(detail));
    QCOMPARE(contents(path), before);
    // In all four setups the hosts file keeps its bytes and no version file is left.
    QVERIFY(versionFiles().isEmpty());
}

void TestHostsHistory::failedWriteLeavesNoVersion()
{
    const QString path = makeHosts("127.0.0.1 localhost\n1.1.1.1 a.example\n");
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray after = contents(path);
    // Both ways of writing, through a temporary file and in place, fail with an I/O error, so the
    // pin fails whichever one it takes.
    setHostsFaultsForTesting({{HostsStep::TempWrite, kIoError, 3}, {HostsStep::InPlaceWrite, kIoError, 3}});
    const HostsResult r = pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s});
    QCOMPARE(r.status, Status::Failed);
    QCOMPARE(contents(path), after);
    setHostsFaultsForTesting({});
    // Only the first change is kept, and undo still finds it.
    QCOMPARE(versionFiles(), QStringList{u"1.version"_s});
    // The earlier version still counts as written, because the file still holds what it wrote.
    QCOMPARE(plan_hosts_undo(path).status, HostsUndoPlan::Status::Ready);
}

void TestHostsHistory::permissionDeniedBeforeAnyVersion()
{
    // The refusal that lets the window offer to write as administrator comes first: no
    // version is kept for a write that cannot happen.
    const QString path = makeHosts("1.1.1.1 a.example\n");
#ifdef Q_OS_WIN
    QSKIP("Wine marks the file read-only through its Unix mode, which does not stop root");
#endif
    // With read permission for its owner only, an ordinary user cannot open the file for writing.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    QString detail;
    // The pin runs as an ordinary user, because root would write despite the mode.
    const int status = unprivileged([&] { return pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}); }, &detail);
#ifdef Q_OS_WIN
    // There the file is marked read-only, which stops administrators too: a failure that
    // says what to do instead of an offer to write as administrator.
    QCOMPARE(status, int(Status::Failed));
    QVERIFY2(detail.contains(u"read-only"), qPrintable(detail));
#else
    QCOMPARE(status, int(Status::PermissionDenied));
    QVERIFY2(detail.contains(u"Permission denied"), qPrintable(detail));
#endif
    // The permission check comes before any history work, so not even the folder is created.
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
    // The CR LF start checks that undo gives back the original bytes and not lines rewritten with
    // other endings.
    const QString path = makeHosts("127.0.0.1 localhost\r\n");
    QList<QByteArray> texts{contents(path)};
    for (int i = 1; i <= writes; ++i) {
        QVERIFY(pin_hosts(path, u"10.0.0.%1"_s.arg(i), {u"a.example"_s, u"b.example"_s}).ok());
        texts.append(contents(path));
    }
    // Undo goes back one change and is itself a change that can be undone.
    qint64 undone = 0;
    // undone receives the id of the version that was undone.
    HostsResult r = undo_hosts(path, &undone);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    // After two writes, undo goes back over version 2, the newest, and the file returns to
    // texts[1].
    QCOMPARE(undone, qint64(writes));
    QCOMPARE(contents(path), texts[writes - 1]);
    // The undo records a version of its own, numbered after the writes: 3 after two writes.
    QCOMPARE(r.version, qint64(writes + 1));
    QCOMPARE(HostsHistory::list(path).versions.first().change, u"undo %1"_s.arg(writes));

    // The second undo undoes the first one, version writes + 1, and puts back texts[writes].
    r = undo_hosts(path, &undone);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(undone, qint64(writes + 1));
    QCOMPARE(contents(path), texts[writes]);
}

void TestHostsHistory::undoRefusedAfterOutsideEdit()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    // The appended lines mean the file no longer matches what version 1 wrote.
    const QByteArray edited = contents(path) + "\n10.1.1.1 mine.example\n";
    makeHosts(edited);
    // plan_hosts_undo reports the same refusal without writing anything.
    QCOMPARE(plan_hosts_undo(path).status, HostsUndoPlan::Status::ChangedSince);
    const HostsResult r = undo_hosts(path);
    QCOMPARE(r.status, Status::Changed);
    // The detail names the version by its id and its change.
    QVERIFY2(r.detail.contains(u"version 1 (pin 2.2.2.2 a.example)"), qPrintable(r.detail));
    QCOMPARE(contents(path), edited);
    // The refused undo records nothing, so only version 1 exists.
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
    qint64 undone = 0;
    // Undo passes over version 2, whose after text is not in the file, and undoes version 1, whose
    // after text is.
    QVERIFY(undo_hosts(path, &undone).ok());
    QCOMPARE(undone, qint64(1));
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
    // Three bytes are cut from the end, so the stored text falls short of what the header records
    // for it.
    f.write(whole.first(whole.size() - 3)); // cut short
    f.close();
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    // The damaged version is left out of the listing entirely; it does not appear as broken.
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().id, qint64(1));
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

    // An id that has no version gives NothingToUndo, even with force.
    QCOMPARE(restore_hosts(path, 99, true).status, Status::NothingToUndo);

    // After an outside edit only --force restores, and the edit is kept as a version.
    const QByteArray edited("# mine\n");
    makeHosts(edited);
    // Without force the outside edit blocks the restore, and the file keeps the edit.
    r = restore_hosts(path, 2, false);
    QCOMPARE(r.status, Status::Changed);
    QCOMPARE(contents(path), edited);
    // With force, version 2's before text, which is what the first pin wrote, goes into the file.
    r = restore_hosts(path, 2, true);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), first);
    // The forced restore kept the outside edit as its before text, so undoing the restore brings
    // the edit back.
    QCOMPARE(HostsHistory::list(path).versions.first().before, edited);
    QVERIFY(undo_hosts(path).ok());
    QCOMPARE(contents(path), edited);
}

void TestHostsHistory::historyOfOtherFilesIsApart()
{
    const QString one = makeHosts("1\n", u"one"_s);
    const QString two = makeHosts("2\n", u"two"_s);
    QVERIFY(pin_hosts(one, u"1.1.1.1"_s, {u"a.example"_s}).ok());
    // two has no versions of its own, and one's version 1 is never applied to it, not even with
    // force.
    QCOMPARE(plan_hosts_undo(two).status, HostsUndoPlan::Status::NothingToUndo);
    QCOMPARE(undo_hosts(two).status, Status::NothingToUndo);
    QCOMPARE(restore_hosts(two, 1, true).status, Status::NothingToUndo);
    QCOMPARE(contents(two), QByteArray("2\n"));
    // list() without a path covers the whole folder: one version in all.
    QCOMPARE(HostsHistory::list().versions.size(), 1);
}

void TestHostsHistory::removeNames_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QByteArray>("after");
    // The comment at the end of the removed line goes with it, while the comment on its own line
    // stays.
    QTest::newRow("alone on a line, comment goes with it")
        << QByteArray("127.0.0.1 localhost\n1.1.1.1 a.example # pinned\n# end\n")
        << QStringList{u"a.example"_s} << QByteArray("127.0.0.1 localhost\n# end\n");
    // The space before a.example goes with it, and the tab after it stays, giving x.example
    // followed by a tab and y.example.
    QTest::newRow("shared with other names")
        << QByteArray("1.1.1.1 x.example a.example\ty.example # c\n") << QStringList{u"a.example"_s}
        << QByteArray("1.1.1.1 x.example\ty.example # c\n");
    // a.example.cn is a different name and does not match as a prefix. The shared line keeps
    // keep.example.
    QTest::newRow("two names, one line each and one shared")
        << QByteArray("1.1.1.1 a.example\n2.2.2.2 b.example keep.example\n3.3.3.3 a.example.cn\n")
        << QStringList{u"a.example"_s, u"b.example"_s}
        << QByteArray("2.2.2.2 keep.example\n3.3.3.3 a.example.cn\n");
    // The last entry has no line end. It is removed, the commented-out line is untouched, and the
    // kept line ends in a line end.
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
    // The expected bytes always use LF, so only the file read back is passed through lineText.
    QCOMPARE(lineText(contents(path)), after);
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    QCOMPARE(versions.size(), 1);
    // The change is recorded as "remove" followed by the names in the order they were given.
    QCOMPARE(versions.first().change, (QStringList{u"remove"_s} + hosts).join(u' '));
    QVERIFY(undo_hosts(path).ok());
    // Undo gives back the exact original bytes, compared without lineText.
    QCOMPARE(contents(path), before);
}

// Pins and removals, one after the other, leave the file as it was: no empty line piles
// up where an entry came and went.
void TestHostsHistory::pinRemoveCyclesLeaveNoBlankLines()
{
    // Three starting texts: one with a final line end, one without, and an empty file.
    for (const QByteArray& original :
         {QByteArray("127.0.0.1 localhost\n"), QByteArray("127.0.0.1 localhost"), QByteArray()}) {
        const QString path = makeHosts(original);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(pin_hosts(path, u"10.0.0.%1"_s.arg(i + 1), {u"a.example"_s, u"b.example"_s}).ok());
            // The pinned names end up on the last lines, ending in a line end even when the start
            // had none.
            QVERIFY(lineText(contents(path)).endsWith("b.example\n"));
            QVERIFY(unpin_hosts(path, {u"a.example"_s, u"b.example"_s}).ok());
            const QByteArray left = contents(path);
            // No removal leaves an empty line, and a file that is not empty ends in a line end.
            QVERIFY2(!left.contains("\n\n") && (left.isEmpty() || left.endsWith('\n')), left.constData());
            // The only lasting change is a line end added where there was none: localhost without
            // a newline gains one in the first cycle and keeps it.
            QCOMPARE(lineText(left),
                     original.isEmpty() || original.endsWith('\n') ? original : original + '\n');
        }
    }
}

// 14,000 names in one write: each name costs its own line, never a pass over the file.
void TestHostsHistory::manyNamesPinnedInLinearTime()
{
    QByteArray text("127.0.0.1 localhost\n::1 localhost ip6-localhost\n");
    QStringList hosts;
    // Even names already have a line with an old address and a comment, and odd names are new. So
    // the pin replaces 7,000 lines and appends 7,000 more.
    for (int i = 0; i < 14000; ++i) {
        hosts.append(u"h%1.example"_s.arg(i));
        if (i % 2 == 0)
            text += "10.1.1.1 h" + QByteArray::number(i) + ".example # old\n";
    }
    const QString path = makeHosts(text);
    QElapsedTimer timer;
    timer.start();
    const HostsResult pinned = pin_hosts(path, u"10.2.2.2"_s, hosts);
    const qint64 pinMs = timer.restart();
    QVERIFY2(pinned.ok(), qPrintable(pinned.detail));
    const QByteArray after = contents(path);
    // Two header lines plus one line per name, so no replaced line is duplicated.
    QCOMPARE(after.count('\n'), 2 + 14000);
    QCOMPARE(after.count("10.2.2.2 h"), 14000);
    // Every old line, comment included, was replaced rather than left beside the new one.
    QVERIFY(!after.contains("# old"));
    QVERIFY(unpin_hosts(path, hosts).ok());
    const qint64 unpinMs = timer.elapsed();
    QCOMPARE(lineText(contents(path)), QByteArray("127.0.0.1 localhost\n::1 localhost ip6-localhost\n"));
    // The times are printed so that slow runs can be seen even when they pass.
    qInfo("14000 names: pinned in %lld ms, removed in %lld ms", pinMs, unpinMs);
    // A fraction of a second each; a pass over the file per name takes minutes.
    QVERIFY2(pinMs < 5000 && unpinMs < 5000, qPrintable(u"%1 ms, %2 ms"_s.arg(pinMs).arg(unpinMs)));
}

void TestHostsHistory::loopbackNamesRefusedWhenAsked()
{
    const QByteArray before("127.0.0.1 localhost\n127.0.1.1 mybox\n::1 localhost ip6-localhost\n");
    const QString path = makeHosts(before);
    const HostsResult r = pin_hosts(path, u"10.0.0.1"_s, {u"a.example"_s, u"ip6-localhost"_s, u"mybox"_s},
                                    HostsPinRule::NotOnLoopback);
    QCOMPARE(r.status, Status::LoopbackHost);
    // Only the refused names are listed, in the order given and joined by a comma and a space.
    // a.example is allowed.
    QCOMPARE(r.detail, u"ip6-localhost, mybox"_s);
    QCOMPARE(contents(path), before);
    // The refusal comes before any history work.
    QVERIFY(!QFile::exists(historyDir()));
    QVERIFY(pin_hosts(path, u"10.0.0.1"_s, {u"a.example"_s}, HostsPinRule::NotOnLoopback).ok());
    // Without the rule the owner of the file may move any name.
    QVERIFY(pin_hosts(path, u"10.0.0.1"_s, {u"mybox"_s}).ok());
}

void TestHostsHistory::ownNamesRefusedAsTheResolversSpellThem_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("refused");
    const QByteArray debian("127.0.0.1 localhost\n127.0.1.1 myhost.lan myhost\n");
    const QByteArray other("10.0.0.5 db.internal\n");
    // The case differs from the file, yet both names are refused, and they are reported as the
    // caller spelt them.
    QTest::newRow("upper case") << debian << QStringList{u"MYHOST"_s, u"LOCALHOST"_s}
                                << u"MYHOST, LOCALHOST"_s;
    // A trailing dot names the same host, while a.example passes.
    QTest::newRow("a trailing dot") << debian << QStringList{u"a.example"_s, u"myhost.lan."_s}
                                    << u"myhost.lan."_s;
    // Two spellings of one name are reported once, as the first spelling.
    QTest::newRow("one name spelt twice")
        << debian << QStringList{u"localhost"_s, u"LocalHost."_s} << u"localhost"_s;
    // The resolvers answer these for the machine itself whatever the file says.
    QTest::newRow("localhost, not in the file") << other << QStringList{u"localhost"_s} << u"localhost"_s;
    // Any name under localhost counts, whatever its case.
    QTest::newRow("a name under localhost")
        << other << QStringList{u"printer.Localhost"_s} << u"printer.Localhost"_s;
    // The machine name is set to buildbox.lan below. Its first label in other case and the full
    // name with a trailing dot are both refused.
    QTest::newRow("the machine's name, not in the file")
        << other << QStringList{u"BuildBox"_s, u"a.example"_s, u"buildbox.lan."_s}
        << u"BuildBox, buildbox.lan."_s;
}

void TestHostsHistory::ownNamesRefusedAsTheResolversSpellThem()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, names);
    QFETCH(QString, refused);
    // A fixed name keeps the rows independent of the machine running them, and the guard clears it
    // again.
    setMachineHostNameForTesting(u"buildbox.lan"_s);
    const auto restore = qScopeGuard([] { setMachineHostNameForTesting({}); });
    const QString path = makeHosts(before);
    const HostsResult r = pin_hosts(path, u"10.66.66.66"_s, names, HostsPinRule::NotOnLoopback);
    QCOMPARE(r.status, Status::LoopbackHost);
    QCOMPARE(r.detail, refused);
    QCOMPARE(contents(path), before);
    QVERIFY(!QFile::exists(historyDir()));
}

// A writer that finds the file locked waits, then edits what the first one wrote.
void TestHostsHistory::secondWriterWorksOnTheFirstOnesResult()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    std::atomic<bool> locked{false};
    // The thread holds the hosts lock for 400 ms and appends a line while holding it, as another
    // writer would.
    QThread* first = QThread::create([&] {
        const HostsLock lock(path);
        // Set only once the lock is taken, so the pin below starts while it is held.
        locked = true;
        QThread::msleep(400);
        // What another writer does while it holds the lock.
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write("10.0.0.1 first.example\n");
    });
    first->start();
    // QTRY_VERIFY polls until the thread holds the lock.
    QTRY_VERIFY(locked.load());
    QElapsedTimer timer;
    timer.start();
    const HostsResult r = pin_hosts(path, u"10.0.0.2"_s, {u"second.example"_s});
    // 300 rather than 400 leaves room for the time between setting the flag and starting the
    // timer.
    QVERIFY(timer.elapsed() >= 300);
    // Deleting a QThread that is still running is fatal, so the thread is joined first.
    first->wait();
    delete first;
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(lineText(contents(path)),
             QByteArray("127.0.0.1 localhost\n10.0.0.1 first.example\n10.0.0.2 second.example\n"));
    // The second pin's before text already holds the first writer's line, so it read the file only
    // after the lock was free.
    QCOMPARE(HostsHistory::list(path).versions.first().before,
             QByteArray("127.0.0.1 localhost\n10.0.0.1 first.example\n"));
}

// The history's own lock is waited for as long as the hosts file's, then the change is
// refused: it never holds the writer, and the hosts lock with it, for good.
void TestHostsHistory::historyLockWaitIsBounded()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    // The first pin creates the history folder, so its lock can be taken below.
    QVERIFY(pin_hosts(path, u"10.0.0.1"_s, {u"a.example"_s}).ok());
    const QByteArray pinned = contents(path);
    // The lock wait drops to 300 ms, and the guard puts back the default with -1.
    HostsLock::setWaitForTesting(300);
    const auto restore = qScopeGuard([] { HostsLock::setWaitForTesting(-1); });
    {
        // Held for this block; the closing brace releases it.
        const HistoryFolder::Lock held(historyDir());
        QVERIFY2(held.error().isEmpty(), qPrintable(held.error()));
        QElapsedTimer timer;
        timer.start();
        const HostsResult r = pin_hosts(path, u"10.0.0.2"_s, {u"a.example"_s});
        // At least 250 ms, a little under the 300 ms set, shows that the pin waited before giving
        // up.
        QVERIFY(timer.elapsed() >= 250);
        QCOMPARE(r.status, Status::Failed);
        QVERIFY2(r.detail.contains(u"locked") && r.detail.contains(QDir::toNativeSeparators(historyDir())),
                 qPrintable(r.detail));
        QCOMPARE(contents(path), pinned);
    }
    // With the lock released, the same pin succeeds and makes version 2.
    QVERIFY(pin_hosts(path, u"10.0.0.2"_s, {u"a.example"_s}).ok());
    QCOMPARE(versionFiles().size(), 2);
}

void TestHostsHistory::untrustedFolderRefusedAndLeftAsItIs_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("reason");
    const QString others = u"other users may write to the folder"_s;
    QTest::newRow("world-writable") << 0777 << false << others;
    QTest::newRow("world-writable with the sticky bit, like /tmp") << 01777 << false << others;
    QTest::newRow("group-writable") << 0770 << false << others;
    // Write permission for others alone is enough for a refusal.
    QTest::newRow("writable by others only") << 0702 << false << others;
    // The folder itself is private, but it is reached through a link, and that alone is refused.
    QTest::newRow("a symbolic link to a private folder") << 0700 << true << u"symbolic link"_s;
}

void TestHostsHistory::untrustedFolderRefusedAndLeftAsItIs()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX owners and modes");
#else
    QFETCH(int, mode);
    QFETCH(bool, link);
    QFETCH(QString, reason);
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeHosts(original);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray pinned = contents(path);
    QString dir = historyDir();
    if (link) {
        // The real folder moves to elsewhere, and a link takes its name. The planted file and the
        // mode change then go to the real folder.
        QVERIFY(QDir().rename(historyDir(), m_dir->filePath(u"elsewhere"_s)));
        QVERIFY(QFile::link(m_dir->filePath(u"elsewhere"_s), historyDir()));
        dir = m_dir->filePath(u"elsewhere"_s);
    }
    // Someone else's version in a folder that others may write: undo would put it back.
    const QString planted = dir + u"/2.version"_s;
    // This creates the empty file, and the block below writes the forged version into it.
    QVERIFY(QFile(planted).open(QIODevice::WriteOnly));
    {
        QFile f(planted);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(forgedVersion(2, path, "6.6.6.6 a.example\n", pinned));
    }
    const QByteArray native = QFile::encodeName(dir);
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
    // The guard sets the mode back to 0700 when the test leaves, whether it passes or fails.
    const auto restoreMode = qScopeGuard([&] { ::chmod(native.constData(), 0700); });

    const HostsResult pin = pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s});
    QCOMPARE(pin.status, Status::Failed);
    QVERIFY2(pin.detail.contains(u"was not changed") && pin.detail.contains(reason), qPrintable(pin.detail));
    const HostsResult undo = undo_hosts(path);
    QCOMPARE(undo.status, Status::Failed);
    QVERIFY2(undo.detail.contains(reason), qPrintable(undo.detail));
    // Pin, undo and list all refuse, and the hosts file keeps pinned.
    QVERIFY(!HostsHistory::list(path).error.isEmpty());
    QCOMPARE(contents(path), pinned);
    struct stat st = {};
    QCOMPARE(::stat(native.constData(), &st), 0);
    // Refusing does not tighten the folder; its mode stays as it was set.
    QCOMPARE(int(st.st_mode & 07777), mode);
#endif
}

void TestHostsHistory::versionsOthersPlacedAreNeverRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a symbolic link to a version elsewhere") << u"link"_s;
    QTest::newRow("a file of another user") << u"owner"_s;
}

void TestHostsHistory::versionsOthersPlacedAreNeverRead()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX owners and links");
#else
    QFETCH(QString, kind);
    if (kind == u"owner" && ::geteuid() != 0)
        QSKIP("needs root to give a file away");
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeHosts(original);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    // A newer version whose change is what the file holds: undo would write its text.
    const QByteArray forged = forgedVersion(2, path, "6.6.6.6 a.example\n", contents(path));
    const QString planted = historyDir() + u"/2.version"_s;
    if (kind == u"link") {
        // Made at the scratch root, outside the history folder, and linked in under a version's
        // name.
        const QString elsewhere = makeHosts(forged, u"2.version"_s);
        QVERIFY(QFile::link(elsewhere, planted));
    } else {
        QFile f(planted);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(forged);
        f.close();
        // Giving the file away needs root, which is checked above.
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    }
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    // list() ignores the planted file, leaving only version 1.
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().id, qint64(1));
    // Undo uses version 1 and writes the original, not the forged text.
    QVERIFY(undo_hosts(path).ok());
    QCOMPARE(contents(path), original);
#endif
}

void TestHostsHistory::blanksAfterAKnownText_data()
{
    QTest::addColumn<bool>("neverReached");
    QTest::addColumn<QByteArray>("blanks");
    // What overwrite() leaves when killed: spaces ending in a line end.
    QTest::newRow("after the text the last change wrote") << false << QByteArray("        \n");
    // Spaces with no line end after them.
    QTest::newRow("after it, without a line end") << false << QByteArray("   ");
    // Version 2 is recorded but never written. The blanks then follow version 1's after text,
    // which is also version 2's before text.
    QTest::newRow("after the text from before a change that never reached the file")
        << true << QByteArray("              \n");
}

void TestHostsHistory::blanksAfterAKnownText()
{
    QFETCH(bool, neverReached);
    QFETCH(QByteArray, blanks);
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeHosts(original);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray pinned = contents(path);
    // This record's before is pinned, so its after, "whatever", never matches the file.
    if (neverReached)
        QVERIFY(HostsHistory::record(path, u"pin 2001:db8::1 a.example"_s, pinned, "whatever").ok());
    // The file becomes pinned followed by the blanks, a text that no version wrote exactly.
    makeHosts(pinned + blanks);

    const HostsUndoPlan plan = plan_hosts_undo(path);
    QCOMPARE(plan.status, HostsUndoPlan::Status::Ready);
    // Version 1 is found by its after text with the trailing blanks set aside. In the third row,
    // version 2 is passed over.
    QCOMPARE(plan.version.id, qint64(1));
    qint64 undone = 0;
    const HostsResult r = undo_hosts(path, &undone);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(undone, qint64(1));
    QCOMPARE(contents(path), original);
    // The text undone is kept without the blanks: undoing the undo gives it back clean.
    QVERIFY(undo_hosts(path).ok());
    QCOMPARE(contents(path), pinned);
}

void TestHostsHistory::nextWriteTakesTheBlanksAway_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a pin that appends") << u"append"_s;
    QTest::newRow("a pin that replaces") << u"replace"_s;
    QTest::newRow("a removal") << u"remove"_s;
}

void TestHostsHistory::nextWriteTakesTheBlanksAway()
{
    QFETCH(QString, change);
    const QString path = makeHosts("127.0.0.1 localhost\n");
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray pinned = contents(path);
    // Trailing spaces and a line end, as a killed overwrite leaves them, after a text that version
    // 1 wrote.
    makeHosts(pinned + "            \n");
    HostsResult r;
    QByteArray expected;
    if (change == u"append") {
        r = pin_hosts(path, u"3.3.3.3"_s, {u"b.example"_s});
        // The new line goes right after pinned, and the blanks are gone.
        expected = pinned + "3.3.3.3 b.example\n";
    } else if (change == u"replace") {
        r = pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s});
        expected = "127.0.0.1 localhost\n3.3.3.3 a.example\n";
    } else {
        r = unpin_hosts(path, {u"a.example"_s});
        expected = "127.0.0.1 localhost\n";
    }
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(lineText(contents(path)), lineText(expected));
    // The new version's before text is pinned without the blanks.
    QCOMPARE(HostsHistory::list(path).versions.first().before, pinned);

    // Blanks after a text that no version knows are the user's: they stay.
    makeHosts("# mine\n\n   \n");
    QVERIFY(pin_hosts(path, u"4.4.4.4"_s, {u"c.example"_s}).ok());
    // The user's empty line and spaces stay, and the new entry goes after them.
    QCOMPARE(lineText(contents(path)), QByteArray("# mine\n\n   \n4.4.4.4 c.example\n"));
}

void TestHostsHistory::versionNumbersBeyond32Bits_data()
{
    QTest::addColumn<qint64>("start");
    QTest::newRow("999,999,999") << qint64(999999999);
    QTest::newRow("2^32 - 1") << qint64(4294967295LL);
    // 2^53 + 1 is the smallest positive integer a double cannot hold, so any pass through a double
    // would change it.
    QTest::newRow("2^53 + 1, beyond a double's integers") << qint64(9007199254740993LL);
}

void TestHostsHistory::versionNumbersBeyond32Bits()
{
    QFETCH(qint64, start);
    const QByteArray original("127.0.0.1 localhost\n");
    const QString path = makeHosts(original);
    QVERIFY(pin_hosts(path, u"2.2.2.2"_s, {u"a.example"_s}).ok());
    const QByteArray pinned = contents(path);
    // The history as a long-lived system would have it.
    QVERIFY(QFile::remove(historyDir() + u"/1.version"_s));
    makeHosts(forgedVersion(start, path, original, pinned),
              u"state/pinglark/hosts-history/%1.version"_s.arg(start));

    // The next id follows the highest one on disk, start + 1.
    const HostsResult r = pin_hosts(path, u"3.3.3.3"_s, {u"a.example"_s});
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.version, start + 1);
    const QList<HostsVersion> versions = HostsHistory::list(path).versions;
    QCOMPARE(versions.size(), 2);
    QCOMPARE(versions[0].id, start + 1);
    QCOMPARE(versions[1].id, start);
    // As the administrator helper hands the listing to the window: exact, also beyond 2^53.
    const QByteArray json =
        QJsonDocument(QJsonObject{
                          {u"hosts_file"_s, HostsHistory::hostsKey(path)},
                          {u"versions"_s, QJsonArray{HostsHistoryJson::versionObject(versions[1])}},
                      })
            .toJson();
    // The JSON round trip has to return the id unchanged.
    const std::optional<HostsHistoryJson::Listing> listed = HostsHistoryJson::parse(json);
    QVERIFY(listed && listed->versions.size() == 1);
    QCOMPARE(listed->versions[0].id, start);
    qint64 undone = 0;
    QVERIFY(undo_hosts(path, &undone).ok());
    // Undo takes back start + 1, the newest version, and the file returns to pinned.
    QCOMPARE(undone, start + 1);
    QCOMPARE(contents(path), pinned);
    // Restoring the forged version by its large id writes its before text, the original.
    QVERIFY(restore_hosts(path, start, false).ok());
    QCOMPARE(contents(path), original);
    // Four versions in all: the forged one, the pin, the undo and the restore.
    QCOMPARE(HostsHistory::list(path).versions.size(), 4);
}

// No GUI application object is made; the tests run under QCoreApplication.
QTEST_GUILESS_MAIN(TestHostsHistory)
#include "tst_hosts_history.moc"
