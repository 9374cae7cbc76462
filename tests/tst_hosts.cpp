#include "HostsFile.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using Status = HostsResult::Status;
using Write = HostsResult::Write;

class TestHosts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void edit_data();
    void edit();
    void twoHostsAppendThenReplace();
    void nonUtf8LocaleFallsBackToUtf8();
    void unencodableEntryLeavesFileAlone();
    void undecodableFileFails();
    void missingFileIsNotCreated();
    void directoryFails();
    void findLine_data();
    void findLine();

    void refusedBeforeFileAccess_data();
    void refusedBeforeFileAccess();
    void checkCoversEveryHost();

    void interruptedRewriteLeavesOriginal_data();
    void interruptedRewriteLeavesOriginal();
    void renameImpossibleRewritesInPlace();
    void inPlaceFailureRestoresOriginal();
    void interruptedAppendIsCutBack();
    void ownerAndModeKept();
    void extendedAttributesKept();
    void symlinkTargetEdited();
    void hardLinksStayLinked();
    void permissionDenied_data();
    void permissionDenied();

    void pathOverride();

private:
    QString makeHosts(const QByteArray& bytes, const QString& name = u"hosts"_s);
    QByteArray contents(const QString& path) const;
    QStringList dirEntries() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHosts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestHosts::cleanup()
{
    setHostsFaultsForTesting({});
    TextCodec::setLocaleEncodingForTesting({});
}

QString TestHosts::makeHosts(const QByteArray& bytes, const QString& name)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

QByteArray TestHosts::contents(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList TestHosts::dirEntries() const
{
    return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void TestHosts::edit_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<HostsResult::Write>("write");

    const QString h = u"translate.googleapis.com"_s;
    const QString ip = u"142.250.1.1"_s;
    QTest::newRow("host only after # is appended")
        << QByteArray("127.0.0.1 localhost\n#1.1.1.1 translate.googleapis.com\n") << ip << h
        << QByteArray("127.0.0.1 localhost\n#1.1.1.1 translate.googleapis.com\n\n142.250.1.1 "
                      "translate.googleapis.com")
        << Write::Appended;
    QTest::newRow("trailing comment replaced with the line")
        << QByteArray("1.1.1.1 translate.googleapis.com other.example # pinned\nx\n") << ip << h
        << QByteArray("142.250.1.1 translate.googleapis.com\nx\n") << Write::Replaced;
    QTest::newRow("last of two lines replaced")
        << QByteArray("1.1.1.1 translate.googleapis.com\n2.2.2.2 translate.googleapis.com\n# end\n") << ip
        << h << QByteArray("1.1.1.1 translate.googleapis.com\n142.250.1.1 translate.googleapis.com\n# end\n")
        << Write::Replaced;
    QTest::newRow("longer name that contains the host")
        << QByteArray("1.1.1.1 translate.googleapis.com\n2.2.2.2 xtranslate.googleapis.com.cn\n") << ip << h
        << QByteArray("1.1.1.1 translate.googleapis.com\n142.250.1.1 translate.googleapis.com\n")
        << Write::Replaced;
    QTest::newRow("match before a later # on a commented line")
        << QByteArray("2.2.2.2 translate.googleapis.com #x\n# translate.googleapis.com\n") << ip << h
        << QByteArray("142.250.1.1 translate.googleapis.com\n# translate.googleapis.com\n")
        << Write::Replaced;
    QTest::newRow("case-sensitive") << QByteArray("1.1.1.1 TRANSLATE.googleapis.com\n") << ip << h
                                    << QByteArray("1.1.1.1 TRANSLATE.googleapis.com\n\n142.250.1.1 "
                                                  "translate.googleapis.com")
                                    << Write::Appended;
    QTest::newRow("append after final line end leaves an empty line")
        << QByteArray("127.0.0.1 localhost\n") << ip << h
        << QByteArray("127.0.0.1 localhost\n\n142.250.1.1 translate.googleapis.com") << Write::Appended;
    QTest::newRow("append without final line end")
        << QByteArray("127.0.0.1 localhost") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com") << Write::Appended;
    QTest::newRow("empty file") << QByteArray() << ip << h
                                << QByteArray("\n142.250.1.1 translate.googleapis.com") << Write::Appended;
    QTest::newRow("last line without end gains one")
        << QByteArray("127.0.0.1 localhost\n1.1.1.1 translate.googleapis.com") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    QTest::newRow("CR LF file rewritten with LF")
        << QByteArray("127.0.0.1 localhost\r\n1.1.1.1 translate.googleapis.com\r\n# c\r\n") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com\n# c\n") << Write::Replaced;
    QTest::newRow("lone CR file rewritten with LF")
        << QByteArray("x\r1.1.1.1 translate.googleapis.com\ry") << ip << h
        << QByteArray("x\n142.250.1.1 translate.googleapis.com\ny") << Write::Replaced;
    QTest::newRow("append keeps CR LF bytes")
        << QByteArray("127.0.0.1 localhost\r\n") << ip << h
        << QByteArray("127.0.0.1 localhost\r\n\n142.250.1.1 translate.googleapis.com") << Write::Appended;
    QTest::newRow("byte-order mark kept on another line")
        << QByteArray("\xEF\xBB\xBF# hosts\n1.1.1.1 translate.googleapis.com\n") << ip << h
        << QByteArray("\xEF\xBB\xBF# hosts\n142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    QTest::newRow("byte-order mark goes with a replaced first line")
        << QByteArray("\xEF\xBB\xBF"
                      "1.1.1.1 translate.googleapis.com\n")
        << ip << h << QByteArray("142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    QTest::newRow("IPv6 address") << QByteArray("::1 localhost\n") << u"2404:6800:4008:c01::5f"_s << h
                                  << QByteArray(
                                         "::1 localhost\n\n2404:6800:4008:c01::5f translate.googleapis.com")
                                  << Write::Appended;
    QTest::newRow("non-ASCII host, UTF-8 file") << QByteArray("1.1.1.1 b\xC3\xBC"
                                                              "cher.example\n")
                                                << ip << u"b\u00fccher.example"_s
                                                << QByteArray("142.250.1.1 b\xC3\xBC"
                                                              "cher.example\n")
                                                << Write::Replaced;
}

void TestHosts::edit()
{
#ifdef Q_OS_WIN
    QSKIP("expected bytes are written with LF line ends");
#endif
    QFETCH(QByteArray, before);
    QFETCH(QString, ip);
    QFETCH(QString, host);
    QFETCH(QByteArray, after);
    QFETCH(HostsResult::Write, write);
    const QString path = makeHosts(before);
    const HostsResult r = update_hosts(path, ip, host);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.write, write);
    QCOMPARE(contents(path), after);
    QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
}

void TestHosts::twoHostsAppendThenReplace()
{
    const QString path = makeHosts("127.0.0.1 localhost\n");
    for (const QString& host : {u"translate.googleapis.com"_s, u"translate.google.com"_s})
        QVERIFY(update_hosts(path, u"1.1.1.1"_s, host).ok());
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\n\n1.1.1.1 translate.googleapis.com\n"
                                        "1.1.1.1 translate.google.com"));
    for (const QString& host : {u"translate.googleapis.com"_s, u"translate.google.com"_s})
        QVERIFY(update_hosts(path, u"2.2.2.2"_s, host).ok());
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\n\n2.2.2.2 translate.googleapis.com\n"
                                        "2.2.2.2 translate.google.com\n"));
}

void TestHosts::nonUtf8LocaleFallsBackToUtf8()
{
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    const QString path = makeHosts("# caf\xC3\xA9\n1.1.1.1 a.example\n");
    QVERIFY(update_hosts(path, u"2.2.2.2"_s, u"a.example"_s).ok());
    QCOMPARE(contents(path), QByteArray("# caf\xC3\xA9\n2.2.2.2 a.example\n"));
    // The UTF-8 file takes a UTF-8 entry.
    QVERIFY(update_hosts(path, u"3.3.3.3"_s, u"\u00e9.example"_s).ok());
    QCOMPARE(contents(path), QByteArray("# caf\xC3\xA9\n2.2.2.2 a.example\n\n3.3.3.3 \xC3\xA9.example"));
}

void TestHosts::unencodableEntryLeavesFileAlone()
{
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    const QByteArray before("127.0.0.1 localhost\n1.1.1.1 a.example\n");
    const QString path = makeHosts(before);
    for (const QString& host : {u"\u00e9.example"_s, u"a.example.\u4e00"_s}) {
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, host);
        QCOMPARE(r.status, Status::Failed);
        QVERIFY(r.detail.contains(u"encoded"));
        QCOMPARE(contents(path), before);
    }
}

void TestHosts::undecodableFileFails()
{
    const QByteArray before("1.1.1.1 a.example\n\xFF\xFE\n");
    const QString path = makeHosts(before);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QCOMPARE(r.status, Status::Failed);
    QCOMPARE(contents(path), before);
}

void TestHosts::missingFileIsNotCreated()
{
    const QString path = m_dir->filePath(u"hosts"_s);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QCOMPARE(r.status, Status::Failed);
    QVERIFY2(r.detail.contains(u"No such file"), qPrintable(r.detail));
    QVERIFY(!QFile::exists(path));
    QVERIFY(dirEntries().isEmpty());
}

void TestHosts::directoryFails()
{
    QCOMPARE(update_hosts(m_dir->path(), u"2.2.2.2"_s, u"a.example"_s).status, Status::Failed);
}

void TestHosts::findLine_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qsizetype>("index");
    QTest::newRow("none") << QStringList{u"127.0.0.1 localhost\n"_s} << qsizetype(-1);
    QTest::newRow("# before host") << QStringList{u"# 1.1.1.1 h.example\n"_s} << qsizetype(-1);
    QTest::newRow("# right after host") << QStringList{u"1.1.1.1 h.example#\n"_s} << qsizetype(0);
    QTest::newRow("# inside an earlier word") << QStringList{u"1#1 h.example\n"_s} << qsizetype(-1);
    QTest::newRow("first occurrence counts")
        << QStringList{u"h.example # h.example\n"_s, u"# h.example\n"_s} << qsizetype(0);
    QTest::newRow("last wins") << QStringList{u"a h.example\n"_s, u"x\n"_s, u"b h.example.cn\n"_s, u"y"_s}
                               << qsizetype(2);
}

void TestHosts::findLine()
{
    QFETCH(QStringList, lines);
    QFETCH(qsizetype, index);
    QCOMPARE(find_hosts_line(lines, u"h.example"_s), index);
}

void TestHosts::refusedBeforeFileAccess_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("host");
    QTest::addColumn<HostsResult::Status>("status");
    const QString ip = u"1.2.3.4"_s;
    const QString host = u"a.example"_s;
    QTest::newRow("line injection in address")
        << u"1.2.3.4\n6.6.6.6 evil.example"_s << host << Status::InvalidAddress;
    QTest::newRow("address with trailing space") << u"1.2.3.4 "_s << host << Status::InvalidAddress;
    QTest::newRow("address with leading space") << u" 1.2.3.4"_s << host << Status::InvalidAddress;
    QTest::newRow("empty address") << QString() << host << Status::InvalidAddress;
    QTest::newRow("short IPv4") << u"1.2.3"_s << host << Status::InvalidAddress;
    QTest::newRow("leading zero") << u"01.2.3.4"_s << host << Status::InvalidAddress;
    QTest::newRow("octet too big") << u"256.2.3.4"_s << host << Status::InvalidAddress;
    QTest::newRow("host name as address") << u"evil.example"_s << host << Status::InvalidAddress;
    QTest::newRow("bracketed IPv6") << u"[::1]"_s << host << Status::InvalidAddress;
    QTest::newRow("IPv6 with zone") << u"fe80::1%eth0"_s << host << Status::InvalidAddress;
    QTest::newRow("two double colons") << u"1::2::3"_s << host << Status::InvalidAddress;
    QTest::newRow("empty host") << ip << QString() << Status::InvalidHost;
    QTest::newRow("space in host") << ip << u"a.example evil.example"_s << Status::InvalidHost;
    QTest::newRow("tab in host") << ip << u"a.example\t"_s << Status::InvalidHost;
    QTest::newRow("LF in host") << ip << u"a.example\n6.6.6.6 evil.example"_s << Status::InvalidHost;
    QTest::newRow("CR in host") << ip << u"a.example\r"_s << Status::InvalidHost;
    QTest::newRow("# in host") << ip << u"a.example#x"_s << Status::InvalidHost;
    QTest::newRow("control char in host") << ip << u"a.exa\u0001mple"_s << Status::InvalidHost;
    QTest::newRow("DEL in host") << ip << u"a.example\u007f"_s << Status::InvalidHost;
    QTest::newRow("ideographic space in host") << ip << u"a.example\u3000"_s << Status::InvalidHost;
    QTest::newRow("line separator in host") << ip << u"a\u2028b"_s << Status::InvalidHost;
}

void TestHosts::refusedBeforeFileAccess()
{
    QFETCH(QString, ip);
    QFETCH(QString, host);
    QFETCH(HostsResult::Status, status);
    // A missing file would fail with Failed if it were looked at.
    const HostsResult r = update_hosts(m_dir->filePath(u"missing"_s), ip, host);
    QCOMPARE(r.status, status);
    QVERIFY(r.detail.startsWith(u'"'));
    for (QChar c : r.detail)
        QVERIFY(c.category() != QChar::Other_Control);
    QVERIFY(dirEntries().isEmpty());
}

void TestHosts::checkCoversEveryHost()
{
    for (const QString& ip : {u"1.2.3.4"_s, u"::1"_s, u"2001:db8::1"_s, u"::ffff:1.2.3.4"_s, u"0.0.0.0"_s})
        QVERIFY2(check_hosts_input(ip, {u"a.example"_s}).ok(), qPrintable(ip));
    const HostsResult r = check_hosts_input(u"1.2.3.4"_s, {u"a.example"_s, u"b example"_s, u"c#"_s});
    QCOMPARE(r.status, Status::InvalidHost);
    QCOMPARE(r.detail, u"\"b example\""_s);
    QCOMPARE(check_hosts_input(u"1.2.3.4"_s, {u"a\nb"_s}).detail, u"\"a\\x0ab\""_s);
    QVERIFY(check_hosts_input(u"1.2.3.4"_s, {}).ok());
}

void TestHosts::interruptedRewriteLeavesOriginal_data()
{
    QTest::addColumn<HostsStep>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<qsizetype>("afterBytes");
    QTest::addColumn<HostsResult::Status>("status");
    QTest::newRow("disk full mid temp write")
        << HostsStep::TempWrite << ENOSPC << qsizetype(10) << Status::Failed;
    QTest::newRow("I/O error on flush") << HostsStep::TempSync << EIO << qsizetype(0) << Status::Failed;
    QTest::newRow("denied mid temp write")
        << HostsStep::TempWrite << EACCES << qsizetype(0) << Status::PermissionDenied;
}

void TestHosts::interruptedRewriteLeavesOriginal()
{
    QFETCH(HostsStep, step);
    QFETCH(int, error);
    QFETCH(qsizetype, afterBytes);
    QFETCH(HostsResult::Status, status);
    const QByteArray before("127.0.0.1 localhost\n1.1.1.1 a.example\n# tail\n");
    const QString path = makeHosts(before);
    setHostsFaultsForTesting({{step, error, afterBytes}});
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QCOMPARE(r.status, status);
    QVERIFY(r.detail.contains(path));
    QCOMPARE(contents(path), before);
    QCOMPARE(dirEntries(), QStringList{u"hosts"_s}); // no temporary file left behind
}

#ifdef Q_OS_UNIX
namespace {
struct stat statOf(const QString& path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}
} // namespace
#endif

void TestHosts::renameImpossibleRewritesInPlace()
{
    // A bind-mounted file (containers) cannot be renamed over: EBUSY, or EXDEV.
    for (int error : {EBUSY, EXDEV}) {
        const QString path = makeHosts("1.1.1.1 a.example\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
#ifdef Q_OS_UNIX
        const ino_t inode = statOf(path).st_ino;
#endif
        setHostsFaultsForTesting({{HostsStep::Rename, error}});
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.write, Write::RewrittenInPlace);
        QCOMPARE(contents(path), QByteArray("2.2.2.2 a.example\n"));
        QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
#ifdef Q_OS_UNIX
        QCOMPARE(statOf(path).st_ino, inode);
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(0640));
#endif
    }
}

void TestHosts::inPlaceFailureRestoresOriginal()
{
    // Shrinking and growing rewrites: the restore must undo both.
    for (const QByteArray& before :
         {QByteArray("1.1.1.1 a.example b.example c.example # long comment here\nz\n"),
          QByteArray("1.1.1.1 a.example\n")}) {
        const QString path = makeHosts(before);
        setHostsFaultsForTesting({{HostsStep::Rename, EBUSY}, {HostsStep::InPlaceWrite, ENOSPC, 5}});
        const HostsResult r = update_hosts(path, u"2404:6800:4008:c01::5f"_s, u"a.example"_s);
        QCOMPARE(r.status, Status::Failed);
        QVERIFY2(r.detail.contains(u"No space left"), qPrintable(r.detail));
        QVERIFY2(!r.detail.contains(u"restoring"), qPrintable(r.detail));
        QCOMPARE(contents(path), before);
    }
}

void TestHosts::interruptedAppendIsCutBack()
{
    const QByteArray before("127.0.0.1 localhost\n");
    const QString path = makeHosts(before);
    setHostsFaultsForTesting({{HostsStep::Append, ENOSPC, 3}});
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QCOMPARE(r.status, Status::Failed);
    QCOMPARE(contents(path), before);
}

void TestHosts::ownerAndModeKept()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX owner and mode");
#else
    const QString path = makeHosts("1.1.1.1 a.example\n");
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chmod(native.constData(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(native.constData(), 4242, 4343), 0);
    const ino_t inode = statOf(path).st_ino;
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.write, Write::Replaced);
    const struct stat st = statOf(path);
    QVERIFY(st.st_ino != inode); // really replaced, not rewritten
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    if (root) {
        QCOMPARE(st.st_uid, uid_t(4242));
        QCOMPARE(st.st_gid, gid_t(4343));
    }
    QCOMPARE(contents(path), QByteArray("2.2.2.2 a.example\n"));
#endif
}

void TestHosts::extendedAttributesKept()
{
#ifndef Q_OS_LINUX
    QSKIP("Linux extended attributes");
#else
    const QString path = makeHosts("1.1.1.1 a.example\n");
    const QByteArray native = QFile::encodeName(path);
    if (::setxattr(native.constData(), "user.pinglark", "label", 5, 0) != 0)
        QSKIP("no user extended attributes on this file system");
    QVERIFY(update_hosts(path, u"2.2.2.2"_s, u"a.example"_s).ok());
    char value[16] = {};
    QCOMPARE(::getxattr(native.constData(), "user.pinglark", value, sizeof value), ssize_t(5));
    QCOMPARE(QByteArray(value), QByteArray("label"));
#endif
}

void TestHosts::symlinkTargetEdited()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"real"_s));
    const QString target = makeHosts("1.1.1.1 a.example\n", u"real/hosts.txt"_s);
    const QString link = m_dir->filePath(u"hosts"_s);
    QVERIFY(QFile::link(u"real/hosts.txt"_s, link)); // relative link
    QVERIFY(update_hosts(link, u"2.2.2.2"_s, u"a.example"_s).ok());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contents(target), QByteArray("2.2.2.2 a.example\n"));
    QCOMPARE(QDir(m_dir->filePath(u"real"_s)).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"hosts.txt"_s});

    QVERIFY(update_hosts(link, u"3.3.3.3"_s, u"b.example"_s).ok()); // append through the link
    QCOMPARE(contents(target), QByteArray("2.2.2.2 a.example\n\n3.3.3.3 b.example"));
}

void TestHosts::hardLinksStayLinked()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX hard links");
#else
    const QString path = makeHosts("1.1.1.1 a.example\n");
    const QString other = m_dir->filePath(u"hosts.link"_s);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QVERIFY(r.ok());
    QCOMPARE(r.write, Write::RewrittenInPlace);
    QCOMPARE(contents(other), QByteArray("2.2.2.2 a.example\n"));
#endif
}

void TestHosts::permissionDenied_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("unreadable") << 0600 << QByteArray("1.1.1.1 a.example\n");
    QTest::newRow("read-only, rewrite") << 0644 << QByteArray("1.1.1.1 a.example\n");
    QTest::newRow("read-only, append") << 0644 << QByteArray("127.0.0.1 localhost\n");
}

void TestHosts::permissionDenied()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permissions");
#else
    QFETCH(int, mode);
    QFETCH(QByteArray, before);
    const QString path = makeHosts(before);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);

    if (::geteuid() != 0) {
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
        QCOMPARE(r.status, Status::PermissionDenied);
        QVERIFY(r.detail.contains(u"Permission denied"));
    } else {
        // Root is never denied: run the edit as an unprivileged user in a child.
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
            const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
            ::_exit(static_cast<int>(r.status));
        }
        int wstatus = 0;
        QCOMPARE(::waitpid(pid, &wstatus, 0), pid);
        QVERIFY(WIFEXITED(wstatus));
        QVERIFY(WEXITSTATUS(wstatus) != 100);
        QCOMPARE(WEXITSTATUS(wstatus), static_cast<int>(Status::PermissionDenied));
    }
    QCOMPARE(contents(path), before);
    QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
#endif
}

void TestHosts::pathOverride()
{
#ifdef Q_OS_WIN
    QCOMPARE(defaultHostsPath(), u"C:\\Windows\\System32\\drivers\\etc\\hosts"_s);
#else
    QCOMPARE(defaultHostsPath(), u"/etc/hosts"_s);
#endif
    QCOMPARE(hostsPath(), defaultHostsPath());
    setHostsPathForTesting(m_dir->filePath(u"hosts"_s));
    QCOMPARE(hostsPath(), m_dir->filePath(u"hosts"_s));
    setHostsPathForTesting({});
    QCOMPARE(hostsPath(), defaultHostsPath());
}

QTEST_GUILESS_MAIN(TestHosts)
#include "tst_hosts.moc"
