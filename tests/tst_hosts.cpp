#include "TestEnv.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsLock.h"
#include "util/TextCodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <filesystem>
#include <memory>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;
using Status = HostsResult::Status;
using Write = HostsResult::Write;

namespace {
// Faults are injected as the platform's own error codes.
#ifdef Q_OS_WIN
constexpr int kDiskFull = ERROR_DISK_FULL;
constexpr int kIoError = ERROR_IO_DEVICE;
constexpr int kDenied = ERROR_ACCESS_DENIED;
constexpr int kBusy = ERROR_SHARING_VIOLATION;
// A rewrite gives every line the platform's line end.
constexpr char kEol[] = "\r\n";
#else
constexpr int kDiskFull = ENOSPC;
constexpr int kIoError = EIO;
constexpr int kDenied = EACCES;
constexpr int kBusy = EBUSY;
constexpr char kEol[] = "\n";
#endif

// Paths in messages are written the platform's way.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

class TestHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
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
    void pinText_data();
    void pinText();
    void unpinText_data();
    void unpinText();
    void manyHostsAsOneAfterAnother_data();
    void manyHostsAsOneAfterAnother();
    void dnsHostNames_data();
    void dnsHostNames();
    void loopbackNames_data();
    void loopbackNames();

    void refusedBeforeFileAccess_data();
    void refusedBeforeFileAccess();
    void checkCoversEveryHost();

    void interruptedRewriteLeavesOriginal_data();
    void interruptedRewriteLeavesOriginal();
    void renameImpossibleRewritesInPlace();
    void inPlaceFailureRestoresOriginal_data();
    void inPlaceFailureRestoresOriginal();
    void interruptedAppendIsCutBack();
    void ownerAndModeKept();
    void extendedAttributesKept();
    void symlinkTargetEdited();
    void hardLinksStayLinked();
    void permissionDenied_data();
    void permissionDenied();
    void staleTempsRemoved_data();
    void staleTempsRemoved();
    void bindMountedFileRewrittenInPlace();
    void changedFileIsLeftAlone();
    void lockIsOnTheFileWhateverItsName_data();
    void lockIsOnTheFileWhateverItsName();
    void waiterTakesTheFileThatReplacedIt();
    void writerWaitsForTheLockThenRefuses();
    void readersCannotHoldTheLock_data();
    void readersCannotHoldTheLock();
    void largeFileRefusedUnread_data();
    void largeFileRefusedUnread();

    void pathOverride();

private:
    QString makeHosts(const QByteArray& bytes, const QString& name = u"hosts"_s);
    QByteArray contents(const QString& path) const;
    QStringList dirEntries() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHosts::initTestCase()
{
    // The writers' lock lives beside the history folder: a scratch one, never root's.
    isolateSettings();
}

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
        << QByteArray("127.0.0.1 localhost\n#1.1.1.1 translate.googleapis.com\n142.250.1.1 "
                      "translate.googleapis.com\n")
        << Write::Appended;
    QTest::newRow("trailing comment replaced with the line")
        << QByteArray("1.1.1.1 translate.googleapis.com # pinned\nx\n") << ip << h
        << QByteArray("142.250.1.1 translate.googleapis.com\nx\n") << Write::Replaced;
    QTest::newRow("other names on the line keep it, the entry goes after it")
        << QByteArray("1.1.1.1 translate.googleapis.com  other.example # pinned\nx\n") << ip << h
        << QByteArray("1.1.1.1  other.example # pinned\n142.250.1.1 translate.googleapis.com\nx\n")
        << Write::Replaced;
    QTest::newRow("last of two lines replaced")
        << QByteArray("1.1.1.1 translate.googleapis.com\n2.2.2.2 translate.googleapis.com\n# end\n") << ip
        << h << QByteArray("1.1.1.1 translate.googleapis.com\n142.250.1.1 translate.googleapis.com\n# end\n")
        << Write::Replaced;
    QTest::newRow("longer name that contains the host is left alone")
        << QByteArray("1.1.1.1 translate.googleapis.com\n2.2.2.2 xtranslate.googleapis.com.cn\n") << ip << h
        << QByteArray("142.250.1.1 translate.googleapis.com\n2.2.2.2 xtranslate.googleapis.com.cn\n")
        << Write::Replaced;
    QTest::newRow("only a longer name: appended")
        << QByteArray("10.0.0.1 mytranslate.googleapis.com.internal\n") << ip << h
        << QByteArray("10.0.0.1 mytranslate.googleapis.com.internal\n142.250.1.1 translate.googleapis.com\n")
        << Write::Appended;
    QTest::newRow("match before a later # on a commented line")
        << QByteArray("2.2.2.2 translate.googleapis.com #x\n# translate.googleapis.com\n") << ip << h
        << QByteArray("142.250.1.1 translate.googleapis.com\n# translate.googleapis.com\n")
        << Write::Replaced;
    // The resolvers read the line as naming the host: an appended one would come after it.
    QTest::newRow("another case") << QByteArray("1.1.1.1 TRANSLATE.googleapis.com\n") << ip << h
                                  << QByteArray("142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    // An appended entry ends with a line end, so that a line added after it with
    // "echo ... >> hosts" stays a line of its own, and needs no empty line before it.
    QTest::newRow("append after final line end adds no empty line")
        << QByteArray("127.0.0.1 localhost\n") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com\n") << Write::Appended;
    QTest::newRow("append without final line end starts a line")
        << QByteArray("127.0.0.1 localhost") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com\n") << Write::Appended;
    QTest::newRow("append after a lone CR")
        << QByteArray("127.0.0.1 localhost\r") << ip << h
        << QByteArray("127.0.0.1 localhost\r142.250.1.1 translate.googleapis.com\n") << Write::Appended;
    QTest::newRow("empty file") << QByteArray() << ip << h
                                << QByteArray("142.250.1.1 translate.googleapis.com\n") << Write::Appended;
    QTest::newRow("rewrite gains a final line end")
        << QByteArray("1.1.1.1 translate.googleapis.com\n# last") << ip << h
        << QByteArray("142.250.1.1 translate.googleapis.com\n# last\n") << Write::Replaced;
    QTest::newRow("last line without end gains one")
        << QByteArray("127.0.0.1 localhost\n1.1.1.1 translate.googleapis.com") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    QTest::newRow("CR LF file rewritten with LF")
        << QByteArray("127.0.0.1 localhost\r\n1.1.1.1 translate.googleapis.com\r\n# c\r\n") << ip << h
        << QByteArray("127.0.0.1 localhost\n142.250.1.1 translate.googleapis.com\n# c\n") << Write::Replaced;
    QTest::newRow("lone CR file rewritten with LF")
        << QByteArray("x\r1.1.1.1 translate.googleapis.com\ry") << ip << h
        << QByteArray("x\n142.250.1.1 translate.googleapis.com\ny\n") << Write::Replaced;
    QTest::newRow("append keeps CR LF bytes")
        << QByteArray("127.0.0.1 localhost\r\n") << ip << h
        << QByteArray("127.0.0.1 localhost\r\n142.250.1.1 translate.googleapis.com\n") << Write::Appended;
    QTest::newRow("byte-order mark kept on another line")
        << QByteArray("\xEF\xBB\xBF# hosts\n1.1.1.1 translate.googleapis.com\n") << ip << h
        << QByteArray("\xEF\xBB\xBF# hosts\n142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    QTest::newRow("byte-order mark goes with a replaced first line")
        << QByteArray("\xEF\xBB\xBF"
                      "1.1.1.1 translate.googleapis.com\n")
        << ip << h << QByteArray("142.250.1.1 translate.googleapis.com\n") << Write::Replaced;
    QTest::newRow("IPv6 address") << QByteArray("::1 localhost\n") << u"2404:6800:4008:c01::5f"_s << h
                                  << QByteArray(
                                         "::1 localhost\n2404:6800:4008:c01::5f translate.googleapis.com\n")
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
    // Appends end like the file's lines; a rewrite uses the platform's line ends.
#ifdef Q_OS_WIN
    const QByteArray rewritten = "\r\n";
#else
    const QByteArray rewritten = "\n";
#endif
    const QString path = makeHosts("127.0.0.1 localhost\n");
    for (const QString& host : {u"translate.googleapis.com"_s, u"translate.google.com"_s})
        QVERIFY(update_hosts(path, u"1.1.1.1"_s, host).ok());
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\n1.1.1.1 translate.googleapis.com\n"
                                        "1.1.1.1 translate.google.com\n"));
    for (const QString& host : {u"translate.googleapis.com"_s, u"translate.google.com"_s})
        QVERIFY(update_hosts(path, u"2.2.2.2"_s, host).ok());
    QCOMPARE(contents(path), "127.0.0.1 localhost" + rewritten + "2.2.2.2 translate.googleapis.com" +
                                 rewritten + "2.2.2.2 translate.google.com" + rewritten);
}

void TestHosts::nonUtf8LocaleFallsBackToUtf8()
{
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    const QString path = makeHosts("# caf\xC3\xA9\n1.1.1.1 a.example\n");
    QVERIFY(update_hosts(path, u"2.2.2.2"_s, u"a.example"_s).ok());
    const QByteArray eol(kEol);
    QCOMPARE(contents(path), "# caf\xC3\xA9" + eol + "2.2.2.2 a.example" + eol);
    // The UTF-8 file takes a UTF-8 entry.
    QVERIFY(update_hosts(path, u"3.3.3.3"_s, u"\u00e9.example"_s).ok());
    QCOMPARE(contents(path),
             "# caf\xC3\xA9" + eol + "2.2.2.2 a.example" + eol + "3.3.3.3 \xC3\xA9.example" + eol);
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
#ifdef Q_OS_WIN
    // Every byte is a character in Windows-1252, the ANSI code page under Wine here.
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
#endif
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
#ifdef Q_OS_WIN
    QVERIFY2(r.detail.contains(qt_error_string(ERROR_FILE_NOT_FOUND)), qPrintable(r.detail));
#else
    QVERIFY2(r.detail.contains(u"No such file"), qPrintable(r.detail));
#endif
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
    QTest::newRow("tabs and leading blanks")
        << QStringList{u"x\n"_s, u"  1.1.1.1\t\th.example  \n"_s} << qsizetype(1);
    QTest::newRow("the address field is not a host name")
        << QStringList{u"h.example # h.example\n"_s, u"h.example 1.1.1.1\n"_s} << qsizetype(-1);
    QTest::newRow("longer names containing the host")
        << QStringList{u"1.1.1.1 xh.example h.example.cn h.examplex\n"_s} << qsizetype(-1);
    // As the resolvers read the file: ASCII case and one trailing dot make no other name.
    QTest::newRow("other case") << QStringList{u"1.1.1.1 H.EXAMPLE\n"_s} << qsizetype(0);
    QTest::newRow("trailing dot") << QStringList{u"1.1.1.1 h.Example.\n"_s} << qsizetype(0);
    QTest::newRow("two trailing dots") << QStringList{u"1.1.1.1 h.example..\n"_s} << qsizetype(-1);
    QTest::newRow("non-ASCII case stays apart")
        << QStringList{u"1.1.1.1 h.\u00c9xample\n"_s} << qsizetype(-1);
    QTest::newRow("last wins") << QStringList{u"a h.example\n"_s, u"x\n"_s, u"b c.example h.example\n"_s,
                                              u"c h.example.cn"_s}
                               << qsizetype(2);
}

void TestHosts::findLine()
{
    QFETCH(QStringList, lines);
    QFETCH(qsizetype, index);
    QCOMPARE(find_hosts_line(lines, u"h.example"_s), index);
    // The name asked for is read the same way.
    QCOMPARE(find_hosts_line(lines, u"H.Example."_s), index);
}

void TestHosts::pinText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("appends");
    QTest::newRow("only the host: replaced whole, comment too")
        << u"1.1.1.1 h.example # old\nx\n"_s << u"9.9.9.9 h.example\nx\n"_s << false;
    QTest::newRow("only the host, twice")
        << u"1.1.1.1 h.example h.example"_s << u"9.9.9.9 h.example\n"_s << false;
    QTest::newRow("other names kept, entry on the next line")
        << u"1.1.1.1 a.example h.example b.example # c\nx\n"_s
        << u"1.1.1.1 a.example b.example # c\n9.9.9.9 h.example\nx\n"_s << false;
    QTest::newRow("first of several names")
        << u"1.1.1.1  h.example\ta.example\n"_s << u"1.1.1.1\ta.example\n9.9.9.9 h.example\n"_s << false;
    QTest::newRow("last name before a comment") << u"1.1.1.1 a.example h.example\t# c\n"_s
                                                << u"1.1.1.1 a.example\t# c\n9.9.9.9 h.example\n"_s << false;
    QTest::newRow("every occurrence taken out") << u"1.1.1.1 h.example a.example h.example\n"_s
                                                << u"1.1.1.1 a.example\n9.9.9.9 h.example\n"_s << false;
    QTest::newRow("shared last line gains a line end")
        << u"x\n1.1.1.1 a.example h.example"_s << u"x\n1.1.1.1 a.example\n9.9.9.9 h.example\n"_s << false;
    QTest::newRow("# glued to the name") << u"1.1.1.1 h.example#c\n"_s << u"9.9.9.9 h.example\n"_s << false;
    QTest::newRow("earlier matching line untouched")
        << u"1.1.1.1 h.example a.example\n2.2.2.2 h.example\n"_s
        << u"1.1.1.1 h.example a.example\n9.9.9.9 h.example\n"_s << false;
    QTest::newRow("rewrite turns CR LF into LF") << u"1.1.1.1 a.example h.example\r\nz\r\n"_s
                                                 << u"1.1.1.1 a.example\n9.9.9.9 h.example\nz\n"_s << false;
    QTest::newRow("longer names: appended, CR LF kept")
        << u"1.1.1.1 myh.example h.example.internal\r\n"_s
        << u"1.1.1.1 myh.example h.example.internal\r\n9.9.9.9 h.example\n"_s << true;
    QTest::newRow("name as the address field: appended")
        << u"h.example 1.1.1.1"_s << u"h.example 1.1.1.1\n9.9.9.9 h.example\n"_s << true;
    QTest::newRow("name after #: appended") << u"1.1.1.1 a.example #h.example\n"_s
                                            << u"1.1.1.1 a.example #h.example\n9.9.9.9 h.example\n"_s << true;
    QTest::newRow("empty text") << QString() << u"9.9.9.9 h.example\n"_s << true;
    QTest::newRow("another spelling of the name: replaced whole")
        << u"1.1.1.1 H.EXAMPLE. # old\n"_s << u"9.9.9.9 h.example\n"_s << false;
    QTest::newRow("another spelling among other names")
        << u"1.1.1.1 a.example H.Example\n"_s << u"1.1.1.1 a.example\n9.9.9.9 h.example\n"_s << false;
    QTest::newRow("a later line without line end gains one")
        << u"1.1.1.1 h.example\n# end"_s << u"9.9.9.9 h.example\n# end\n"_s << false;
}

void TestHosts::pinText()
{
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(bool, appends);
    const HostsEdit edit = pin_hosts_text(text, u"9.9.9.9"_s, u"h.example"_s);
    QCOMPARE(edit.text, after);
    QVERIFY(edit.changed);
    QCOMPARE(edit.appends, appends);
    if (appends)
        QCOMPARE(text + edit.added, after);
}

void TestHosts::unpinText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("no line names it: text kept as it is")
        << u"1.1.1.1 h.example.cn\r\n# 2.2.2.2 h.example\r\n"_s
        << u"1.1.1.1 h.example.cn\r\n# 2.2.2.2 h.example\r\n"_s;
    QTest::newRow("lines naming only the host dropped")
        << u"1.1.1.1 h.example\n127.0.0.1 localhost\n2.2.2.2 h.example h.example # old\n"_s
        << u"127.0.0.1 localhost\n"_s;
    QTest::newRow("taken out of shared lines")
        << u"1.1.1.1 a.example h.example # c\n2.2.2.2 h.example\tb.example\n"_s
        << u"1.1.1.1 a.example # c\n2.2.2.2\tb.example\n"_s;
    QTest::newRow("comments and longer names stay")
        << u"# 1.1.1.1 h.example\n1.1.1.1 h.example.cn\r\n3.3.3.3 h.example\n"_s
        << u"# 1.1.1.1 h.example\n1.1.1.1 h.example.cn\n"_s;
    QTest::newRow("last line without line end") << u"x\n1.1.1.1 h.example"_s << u"x\n"_s;
    QTest::newRow("the new last line gains a line end") << u"1.1.1.1 h.example\nx"_s << u"x\n"_s;
    QTest::newRow("no empty line where the entry was") << u"a\n1.1.1.1 h.example\nb\n"_s << u"a\nb\n"_s;
    QTest::newRow("the only line") << u"1.1.1.1 h.example\n"_s << QString();
    QTest::newRow("every spelling of the name")
        << u"1.1.1.1 H.EXAMPLE a.example\n2.2.2.2 h.example.\n"_s << u"1.1.1.1 a.example\n"_s;
}

void TestHosts::unpinText()
{
    QFETCH(QString, text);
    QFETCH(QString, after);
    const HostsEdit edit = unpin_hosts_text(text, u"h.example"_s);
    QCOMPARE(edit.text, after);
    QCOMPARE(edit.changed, after != text);
    QVERIFY(!edit.appends);
}

void TestHosts::manyHostsAsOneAfterAnother_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hosts");
    const QStringList ab{u"a.example"_s, u"b.example"_s};
    QTest::newRow("both appended") << u"x"_s << ab;
    QTest::newRow("one replaced, one appended") << u"1.1.1.1 b.example # c\r\nz"_s << ab;
    QTest::newRow("both on one shared line") << u"1.1.1.1 a.example b.example c.example\n"_s << ab;
    QTest::newRow("both alone on one line") << u"1.1.1.1 b.example a.example\n#\n"_s << ab;
    QTest::newRow("a name twice") << u"1.1.1.1 a.example x\n"_s
                                  << QStringList{u"a.example"_s, u"b.example"_s, u"a.example"_s};
    QTest::newRow("the later of two lines") << u"1.1.1.1 a.example\n2.2.2.2 a.example b.example\n"_s << ab;
    QTest::newRow("already pinned") << u"9.9.9.9 a.example\n9.9.9.9 b.example\n"_s << ab;
    QTest::newRow("no names") << u"1.1.1.1 a.example\r\n"_s << QStringList();
}

// Pinning several names at once is pinning them one after the other, in one pass.
void TestHosts::manyHostsAsOneAfterAnother()
{
    QFETCH(QString, text);
    QFETCH(QStringList, hosts);
    HostsEdit expected;
    expected.text = text;
    expected.appends = true;
    for (const QString& host : hosts) {
        const HostsEdit step = pin_hosts_text(expected.text, u"9.9.9.9"_s, host);
        expected.appends = expected.appends && step.appends;
        expected.added += step.added;
        expected.text = step.text;
        expected.changed = expected.changed || step.changed;
    }
    const HostsEdit all = pin_hosts_text(text, u"9.9.9.9"_s, hosts);
    QCOMPARE(all.text, expected.text);
    QCOMPARE(all.changed, expected.changed);
    QCOMPARE(all.appends, expected.changed && expected.appends && !expected.added.isEmpty());
    if (all.appends)
        QCOMPARE(all.added, expected.added);

    QString removed = text;
    for (const QString& host : hosts)
        removed = unpin_hosts_text(removed, host).text;
    QCOMPARE(unpin_hosts_text(text, hosts).text, removed);
}

void TestHosts::dnsHostNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("usual") << u"translate.googleapis.com"_s << true;
    QTest::newRow("one label, digits, hyphen") << u"db-01"_s << true;
    QTest::newRow("upper case") << u"Translate.Google.COM"_s << true;
    QTest::newRow("63-character label") << QString(63, u'a') + u".example"_s << true;
    QTest::newRow("64-character label") << QString(64, u'a') + u".example"_s << false;
    const QString threeLabels = (QString(63, u'a') + u'.').repeated(3);
    QTest::newRow("253 in all") << threeLabels + QString(61, u'b') << true;
    QTest::newRow("254 in all") << threeLabels + QString(62, u'b') << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("empty label") << u"a..example"_s << false;
    QTest::newRow("leading dot") << u".example"_s << false;
    QTest::newRow("trailing dot") << u"a.example."_s << false;
    QTest::newRow("underscore") << u"_srv.example"_s << false;
    QTest::newRow("non-ASCII letter") << u"b\u00fccher.example"_s << false;
    QTest::newRow("right-to-left override") << u"a\u202eb.example"_s << false;
    QTest::newRow("zero-width space") << u"a\u200b.example"_s << false;
    QTest::newRow("byte-order mark") << u"\ufeffa.example"_s << false;
    QTest::newRow("space") << u"a example"_s << false;
    QTest::newRow("slash") << u"a/b"_s << false;
    QTest::newRow("a label starting with a hyphen") << u"-x.example"_s << false;
    QTest::newRow("a label ending with a hyphen") << u"x-.example"_s << false;
    QTest::newRow("a lone hyphen") << u"-"_s << false;
    // Names that the resolvers read as IPv4 addresses before any lookup.
    QTest::newRow("a dotted quad") << u"10.0.0.1"_s << false;
    QTest::newRow("one number") << u"2130706433"_s << false;
    QTest::newRow("a number last") << u"a.example.1"_s << false;
    QTest::newRow("a hexadecimal number last") << u"1.0x7F"_s << false;
    QTest::newRow("digits first") << u"3com.example"_s << true;
    QTest::newRow("a number before the last label") << u"10.example"_s << true;
    QTest::newRow("hexadecimal-looking label with more") << u"a.0x7fz"_s << true;
}

void TestHosts::dnsHostNames()
{
    QFETCH(QString, host);
    QTEST(is_dns_host_name(host), "accepted");
}

void TestHosts::loopbackNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("refused");
    const QString debian = u"127.0.0.1\tlocalhost\n127.0.1.1\tmybox.home mybox\n\n"
                           "::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\n"
                           "10.0.0.5 db.internal # 127.0.0.1 a.example\n"_s;
    QTest::newRow("a Debian hosts file")
        << debian << QStringList{u"localhost"_s, u"mybox"_s, u"ip6-localhost"_s};
    QTest::newRow("IPv4-mapped loopback") << u"::ffff:127.0.0.1 a.example\n"_s << QStringList{u"a.example"_s};
    QTest::newRow("anywhere in 127/8") << u"127.200.3.4 a.example\n"_s << QStringList{u"a.example"_s};
    QTest::newRow("empty file") << QString() << QStringList();
}

void TestHosts::loopbackNames()
{
    QFETCH(QString, text);
    const QStringList asked{u"localhost"_s,    u"db.internal"_s, u"mybox"_s,     u"ip6-localhost"_s,
                            u"ip6-allnodes"_s, u"a.example"_s,   u"localhost"_s, u"mybox.home.example"_s};
    QTEST(hosts_loopback_names(text, asked), "refused");
    // Spelt otherwise, they are the same names to the resolvers, and refused the same.
    QStringList other;
    for (const QString& name : asked)
        other.append(name.toUpper() + u'.');
    QFETCH(QStringList, refused);
    for (QString& name : refused)
        name = name.toUpper() + u'.';
    QCOMPARE(hosts_loopback_names(text.toUpper(), other), refused);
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
    // Names that look like another on screen, or hide what they are.
    QTest::newRow("paragraph separator in host") << ip << u"a\u2029b"_s << Status::InvalidHost;
    QTest::newRow("C1 control (CSI) in host") << ip << u"a.example\u009b31m"_s << Status::InvalidHost;
    QTest::newRow("right-to-left override in host") << ip << u"moc.elgoog\u202e.a"_s << Status::InvalidHost;
    QTest::newRow("zero-width space in host") << ip << u"goo\u200bgle.com"_s << Status::InvalidHost;
    QTest::newRow("byte-order mark in host") << ip << u"\ufeffa.example"_s << Status::InvalidHost;
    QTest::newRow("soft hyphen in host") << ip << u"a\u00adb.example"_s << Status::InvalidHost;
    QTest::newRow("tag character beyond the BMP in host")
        << ip << u"a.example"_s + QString::fromUcs4(U"\U000E0041") << Status::InvalidHost;
    QTest::newRow("bytes that were not text")
        << ip << QString::fromUtf8("a\xff.example") << Status::InvalidHost;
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
    // The refused text can be shown: every hidden character is written as an escape.
    for (QChar c : r.detail) {
        QVERIFY(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format &&
                c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph &&
                !c.isSurrogate());
    }
    QVERIFY(dirEntries().isEmpty());
}

void TestHosts::checkCoversEveryHost()
{
    for (const QString& ip : {u"1.2.3.4"_s, u"::1"_s, u"2001:db8::1"_s, u"::ffff:1.2.3.4"_s, u"0.0.0.0"_s})
        QVERIFY2(check_hosts_input(ip, {u"a.example"_s}).ok(), qPrintable(ip));
    const HostsResult r = check_hosts_input(u"1.2.3.4"_s, {u"a.example"_s, u"b example"_s, u"c#"_s});
    QCOMPARE(r.status, Status::InvalidHost);
    QCOMPARE(r.detail, u"\"b example\""_s);
    QCOMPARE(check_hosts_input(u"1.2.3.4"_s, {u"a\nb"_s}).detail, u"\"a\\u000ab\""_s);
    QCOMPARE(check_hosts_input(u"1.2.3.4"_s, {u"a\u202eb"_s}).detail, u"\"a\\u202eb\""_s);
    QVERIFY(check_hosts_input(u"1.2.3.4"_s, {}).ok());
}

void TestHosts::interruptedRewriteLeavesOriginal_data()
{
    QTest::addColumn<HostsStep>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<qsizetype>("afterBytes");
    QTest::addColumn<HostsResult::Status>("status");
    QTest::newRow("disk full mid temp write")
        << HostsStep::TempWrite << kDiskFull << qsizetype(10) << Status::Failed;
    QTest::newRow("I/O error on flush") << HostsStep::TempSync << kIoError << qsizetype(0) << Status::Failed;
    QTest::newRow("denied mid temp write")
        << HostsStep::TempWrite << kDenied << qsizetype(0) << Status::PermissionDenied;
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
    QVERIFY2(r.detail.contains(shown(path)), qPrintable(r.detail));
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
#ifdef Q_OS_WIN
    for (int error : {kBusy}) {
#else
    for (int error : {EBUSY, EXDEV}) {
#endif
        const QString path = makeHosts("1.1.1.1 a.example\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
#ifdef Q_OS_UNIX
        const ino_t inode = statOf(path).st_ino;
#endif
        setHostsFaultsForTesting({{HostsStep::Rename, error}});
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.write, Write::RewrittenInPlace);
        QCOMPARE(contents(path), "2.2.2.2 a.example" + QByteArray(kEol));
        QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
#ifdef Q_OS_UNIX
        QCOMPARE(statOf(path).st_ino, inode);
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(0640));
#endif
    }
}

void TestHosts::inPlaceFailureRestoresOriginal_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<HostsStep>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<qsizetype>("afterBytes");
    const QByteArray shrinks("1.1.1.1 a.example # a rather long comment here\nz\n");
    const QByteArray grows("1.1.1.1 a.example\n");
    QTest::newRow("shrinking, disk full mid write")
        << shrinks << HostsStep::InPlaceWrite << kDiskFull << qsizetype(5);
    QTest::newRow("shrinking, cut fails") << shrinks << HostsStep::Truncate << kIoError << qsizetype(0);
    QTest::newRow("shrinking, flush fails") << shrinks << HostsStep::Sync << kIoError << qsizetype(0);
    QTest::newRow("growing, no room for the blanks")
        << grows << HostsStep::Extend << kDiskFull << qsizetype(3);
    QTest::newRow("growing, disk full mid write")
        << grows << HostsStep::InPlaceWrite << kDiskFull << qsizetype(5);
    QTest::newRow("growing, flush fails") << grows << HostsStep::Sync << kIoError << qsizetype(0);
}

void TestHosts::inPlaceFailureRestoresOriginal()
{
    QFETCH(QByteArray, before);
    QFETCH(HostsStep, step);
    QFETCH(int, error);
    QFETCH(qsizetype, afterBytes);
    const QString path = makeHosts(before);
    setHostsFaultsForTesting({{HostsStep::Rename, kBusy}, {step, error, afterBytes}});
    const HostsResult r = update_hosts(path, u"2404:6800:4008:c01::5f"_s, u"a.example"_s);
    QCOMPARE(r.status, Status::Failed);
    QVERIFY2(r.detail.startsWith(qt_error_string(error)), qPrintable(r.detail));
    QVERIFY2(!r.detail.contains(u"restoring"), qPrintable(r.detail));
    QCOMPARE(contents(path), before);
    QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
}

void TestHosts::interruptedAppendIsCutBack()
{
    const QByteArray before("127.0.0.1 localhost\n");
    const QString path = makeHosts(before);
    setHostsFaultsForTesting({{HostsStep::Append, kDiskFull, 3}});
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
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a symbolic link");
#endif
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
    QCOMPARE(contents(target), QByteArray("2.2.2.2 a.example\n3.3.3.3 b.example\n"));
}

void TestHosts::hardLinksStayLinked()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX hard links");
#else
    const QString path = makeHosts("1.1.1.1 a.example\n");
    const QString other = m_dir->filePath(u"hosts.link"_s);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    // Seen before any text is copied: a copy would fail here.
    setHostsFaultsForTesting({{HostsStep::TempWrite, kIoError}});
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.write, Write::RewrittenInPlace);
    QCOMPARE(contents(other), QByteArray("2.2.2.2 a.example\n"));
#endif
}

void TestHosts::permissionDenied_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("dirMode");
    QTest::addColumn<QByteArray>("before");
    const QByteArray rewrite("1.1.1.1 a.example\n");
    const QByteArray append("127.0.0.1 localhost\n");
    QTest::newRow("unreadable") << 0200 << 0755 << rewrite;
    QTest::newRow("read-only file and folder, rewrite") << 0444 << 0555 << rewrite;
    QTest::newRow("read-only file and folder, append") << 0444 << 0555 << append;
    // The folder would let a temporary file replace it: the file's own mode still counts.
    QTest::newRow("read-only file, writable folder, rewrite") << 0444 << 0755 << rewrite;
    QTest::newRow("read-only file, writable folder, append") << 0444 << 0755 << append;
}

void TestHosts::permissionDenied()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permissions");
#else
    QFETCH(int, fileMode);
    QFETCH(int, dirMode);
    QFETCH(QByteArray, before);
    const QString path = makeHosts(before);
    const QByteArray nativeFile = QFile::encodeName(path);
    const QByteArray nativeDir = QFile::encodeName(m_dir->path());
    // The file and its folder belong to the user who edits: this one, or, since root is
    // never denied, an unprivileged user in a child process.
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        QCOMPARE(::chown(nativeFile.constData(), nobody, nobody), 0);
        QCOMPARE(::chown(nativeDir.constData(), nobody, nobody), 0);
    }
    QCOMPARE(::chmod(nativeFile.constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(nativeDir.constData(), mode_t(dirMode)), 0);

    int status = -1;
    QString detail;
    if (!root) {
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
        status = static_cast<int>(r.status);
        detail = r.detail;
    } else {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(100);
            const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
            ::_exit(static_cast<int>(r.status));
        }
        int wstatus = 0;
        QCOMPARE(::waitpid(pid, &wstatus, 0), pid);
        QVERIFY(WIFEXITED(wstatus));
        QVERIFY(WEXITSTATUS(wstatus) != 100);
        status = WEXITSTATUS(wstatus);
    }
    ::chmod(nativeDir.constData(), 0700);
    QCOMPARE(status, static_cast<int>(Status::PermissionDenied));
    if (!root)
        QVERIFY2(detail.contains(u"Permission denied"), qPrintable(detail));
    QCOMPARE(::chmod(nativeFile.constData(), 0600), 0);
    QCOMPARE(contents(path), before);
    QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
#endif
}

void TestHosts::staleTempsRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    const QString file = u"file"_s;
    QTest::newRow("left by a killed writer") << u".hosts.pinglark-Ab3xZ9"_s << file << true;
    QTest::newRow("held by a live writer") << u".hosts.pinglark-Ab3xZ9"_s << u"locked"_s << false;
    QTest::newRow("five characters") << u".hosts.pinglark-Ab3xZ"_s << file << false;
    QTest::newRow("seven characters") << u".hosts.pinglark-Ab3xZ9q"_s << file << false;
    QTest::newRow("not alphanumeric") << u".hosts.pinglark-Ab3x.9"_s << file << false;
    QTest::newRow("with a suffix") << u".hosts.pinglark-Ab3xZ9.bak"_s << file << false;
    QTest::newRow("without the leading dot") << u"hosts.pinglark-Ab3xZ9"_s << file << false;
    QTest::newRow("another file's") << u".hosts.txt.pinglark-Ab3xZ9"_s << file << false;
    QTest::newRow("a folder") << u".hosts.pinglark-Dir123"_s << u"folder"_s << false;
    QTest::newRow("a symbolic link") << u".hosts.pinglark-Lnk123"_s << u"link"_s << false;
    // In a folder that every user may write, anyone can make a file of that name.
    QTest::newRow("another user's, in a shared folder")
        << u".hosts.pinglark-Oth3r1"_s << u"foreign"_s << false;
}

void TestHosts::staleTempsRemoved()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX temporary-file names and locks");
#else
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    const QString path = makeHosts("1.1.1.1 a.example\n");
    const QString entry = m_dir->filePath(name);
    QFile held(entry);
    if (kind == u"folder") {
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    } else if (kind == u"link") {
        makeHosts("keep\n", u"keep"_s);
        QVERIFY(QFile::link(u"keep"_s, entry));
    } else {
        makeHosts("1.1.1.1 half", name);
        if (kind == u"foreign") {
            if (::geteuid() != 0)
                QSKIP("making another user's file needs root");
            QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 01777), 0);
            QCOMPARE(::chown(QFile::encodeName(entry).constData(), 65534, 65534), 0);
        }
        // Its writer holds a lock on it for as long as it lives.
        if (kind == u"locked") {
            QVERIFY(held.open(QIODevice::ReadOnly));
            QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        }
    }
    for (const QString& host : {u"a.example"_s, u"b.example"_s}) { // replace, then append
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, host);
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(QFileInfo::exists(entry) || QFileInfo(entry).isSymLink(), !removed);
    }
    QCOMPARE(contents(path), QByteArray("2.2.2.2 a.example\n2.2.2.2 b.example\n"));
    QStringList expected{u"hosts"_s};
    if (!removed)
        expected.append(name);
    if (kind == u"link")
        expected.append(u"keep"_s);
    expected.sort();
    QCOMPARE(dirEntries(), expected);
#endif
}

void TestHosts::bindMountedFileRewrittenInPlace()
{
#ifndef Q_OS_LINUX
    QSKIP("Linux mount namespaces");
#else
    if (::geteuid() != 0)
        QSKIP("bind-mounting a file needs root");
    const QString real = makeHosts("1.1.1.1 a.example\n", u"real"_s);
    const QString path = makeHosts("placeholder\n");
    // The mount is seen before any text is copied: a copy would fail here.
    setHostsFaultsForTesting({{HostsStep::TempWrite, kIoError}});
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(QFile::encodeName(real).constData(), QFile::encodeName(path).constData(), nullptr,
                    MS_BIND, nullptr) != 0)
            ::_exit(100);
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
        ::_exit(r.ok() ? static_cast<int>(r.write) : 50 + static_cast<int>(r.status));
    }
    int wstatus = 0;
    QCOMPARE(::waitpid(pid, &wstatus, 0), pid);
    QVERIFY(WIFEXITED(wstatus));
    if (WEXITSTATUS(wstatus) == 100)
        QSKIP("no mount namespace here");
    QCOMPARE(WEXITSTATUS(wstatus), static_cast<int>(Write::RewrittenInPlace));
    QCOMPARE(contents(real), QByteArray("2.2.2.2 a.example\n"));
    QCOMPARE(contents(path), QByteArray("placeholder\n"));
    QCOMPARE(dirEntries(), (QStringList{u"hosts"_s, u"real"_s}));
#endif
}

void TestHosts::changedFileIsLeftAlone()
{
    const QByteArray before("1.1.1.1 a.example\n");
    const QString path = makeHosts(before);
    // Computed from a text that the file no longer holds: another program got there first.
    for (const QByteArray& expected : {QByteArray("1.1.1.1 b.example\n"), QByteArray("1.1.1.1 a.example")}) {
        const HostsResult r = write_hosts_file(path, expected, expected + "\n2.2.2.2 a.example");
        QCOMPARE(r.status, Status::Failed);
        QVERIFY2(r.detail.contains(u"changed") && r.detail.contains(shown(path)), qPrintable(r.detail));
        QCOMPARE(contents(path), before);
    }
    const HostsResult r = write_hosts_file(path, before, "2.2.2.2 a.example\n");
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), QByteArray("2.2.2.2 a.example\n"));
}

void TestHosts::lockIsOnTheFileWhateverItsName_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the same name") << u"same"_s;
    QTest::newRow("through a symbolic link") << u"link"_s;
    // Two names of one file in two folders: writers through either change the same bytes.
    QTest::newRow("through a hard link in another folder") << u"hard link"_s;
}

void TestHosts::lockIsOnTheFileWhateverItsName()
{
    QFETCH(QString, how);
    QVERIFY(QDir(m_dir->path()).mkdir(u"a"_s) && QDir(m_dir->path()).mkdir(u"b"_s));
    const QString path = makeHosts("1.1.1.1 a.example\n", u"a/hosts"_s);
    HostsLock::setWaitForTesting(200);
    const auto restore = qScopeGuard([] { HostsLock::setWaitForTesting(-1); });
    const HostsLock held(path);
    QVERIFY2(held.held(), qPrintable(held.result().detail));
    QString other = path;
    if (how == u"link") {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a symbolic link");
#endif
        other = m_dir->filePath(u"link"_s);
        QVERIFY(QFile::link(path, other));
    } else if (how == u"hard link") {
        other = m_dir->filePath(u"b/hosts"_s);
        std::error_code error;
        std::filesystem::create_hard_link(path.toStdU16String(), other.toStdU16String(), error);
        QVERIFY2(!error, error.message().c_str());
    }
    const HostsLock second(other);
    QVERIFY(!second.held());
    QCOMPARE(second.result().status, Status::Failed);
#ifdef Q_OS_WIN
    // A lock beside each name could not keep them apart: such a file is refused there.
    if (how == u"hard link") {
        QVERIFY2(second.result().detail.contains(u"hard links"), qPrintable(second.result().detail));
        return;
    }
#endif
    QVERIFY2(second.result().detail.contains(u"locked"), qPrintable(second.result().detail));
}

// A writer that waited while the holder renamed a new file into place works on the new file,
// under the new file's lock.
void TestHosts::waiterTakesTheFileThatReplacedIt()
{
    const QString path = makeHosts("1.1.1.1 a.example\n");
    HostsLock::setWaitForTesting(10000);
    const auto restore = qScopeGuard([] { HostsLock::setWaitForTesting(-1); });
    auto held = std::make_unique<HostsLock>(path);
    QVERIFY2(held->held(), qPrintable(held->result().detail));

    std::unique_ptr<HostsLock> waiter;
    std::unique_ptr<QThread> thread(QThread::create([&] { waiter = std::make_unique<HostsLock>(path); }));
    thread->start();
    QVERIFY(!thread->wait(300)); // it waits for the holder
    const QString fresh = makeHosts("2.2.2.2 a.example\n", u"fresh"_s);
    std::error_code error;
    std::filesystem::rename(fresh.toStdU16String(), path.toStdU16String(), error);
    QVERIFY(!error);
    held.reset();
    QVERIFY(thread->wait(10000));
    QVERIFY2(waiter->held(), qPrintable(waiter->result().detail));

    HostsLock::setWaitForTesting(100);
    const HostsLock third(path);
    QVERIFY(!third.held());
    QVERIFY2(third.result().detail.contains(u"locked"), qPrintable(third.result().detail));
}

void TestHosts::writerWaitsForTheLockThenRefuses()
{
    const QByteArray before("1.1.1.1 a.example\n");
    const QString path = makeHosts(before);
    HostsLock::setWaitForTesting(300);
    const auto restore = qScopeGuard([] { HostsLock::setWaitForTesting(-1); });
    {
        const HostsLock held(path);
        QVERIFY(held.held());
        QElapsedTimer timer;
        timer.start();
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
        QVERIFY(timer.elapsed() >= 250);
        QCOMPARE(r.status, Status::Failed);
        QVERIFY2(r.detail.contains(u"locked") && r.detail.contains(u"nothing was written"),
                 qPrintable(r.detail));
        QCOMPARE(contents(path), before);
    }
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), "2.2.2.2 a.example" + QByteArray(kEol));
}

void TestHosts::readersCannotHoldTheLock_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("flock on the folder") << u"folder flock"_s;
    QTest::newRow("flock on the file") << u"file flock"_s;
    QTest::newRow("a record read lock on the file") << u"record"_s;
    QTest::newRow("an open-file read lock on the file") << u"open-file"_s;
}

// Any user may read the system's hosts file and its folder; whatever lock such a user takes
// on them, the writers go on.
void TestHosts::readersCannotHoldTheLock()
{
#ifndef Q_OS_LINUX
    QSKIP("POSIX users and locks (tst_hosts_windows covers the named objects of Windows)");
#else
    QFETCH(QString, how);
    if (::geteuid() != 0)
        QSKIP("locking as another user needs root");
    const QByteArray before("127.0.0.1 localhost\n1.1.1.1 a.example\n");
    const QString path = makeHosts(before);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const QByteArray target = QFile::encodeName(how == u"folder flock" ? m_dir->path() : path);
    int ready[2];
    int release[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(release), 0);
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        char got = 'n';
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
            struct flock range = {};
            range.l_type = F_RDLCK;
            range.l_whence = SEEK_SET;
            bool locked = false;
            if (fd >= 0 && (how == u"folder flock" || how == u"file flock"))
                locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            else if (fd >= 0 && how == u"record")
                locked = ::fcntl(fd, F_SETLK, &range) == 0;
            else if (fd >= 0)
                locked = ::fcntl(fd, F_OFD_SETLK, &range) == 0;
            got = locked ? 'y' : 'n';
        }
        (void)!::write(ready[1], &got, 1);
        (void)!::read(release[0], &got, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    const auto finish = qScopeGuard([&] {
        (void)!::write(release[1], "x", 1);
        ::close(release[1]);
        ::close(ready[0]);
        ::waitpid(pid, nullptr, 0);
    });
    char got = 0;
    QCOMPARE(::read(ready[0], &got, 1), ssize_t(1));
    QCOMPARE(got, 'y'); // the reader holds its lock

    HostsLock::setWaitForTesting(300);
    const auto restore = qScopeGuard([] { HostsLock::setWaitForTesting(-1); });
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\n2.2.2.2 a.example\n"));
#endif
}

void TestHosts::largeFileRefusedUnread_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("at the limit") << kHostsMaxBytes << true;
    QTest::newRow("one byte more") << kHostsMaxBytes + 1 << false;
}

void TestHosts::largeFileRefusedUnread()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    // A pin and a comment line that fills the file to its size.
    QByteArray before("1.1.1.1 a.example\n#");
    before += QByteArray(size - before.size() - 1, 'x') + '\n';
    const QString path = makeHosts(before);
    const HostsFileContent read = read_hosts_file(path);
    QCOMPARE(read.result.ok(), accepted);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"a.example"_s);
    if (accepted) {
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QVERIFY(contents(path).startsWith("2.2.2.2 a.example"));
        return;
    }
    QVERIFY(read.bytes.isEmpty());
    QCOMPARE(read.result.status, Status::Failed);
    QCOMPARE(r.status, Status::Failed);
    QVERIFY2(r.detail.contains(u"is 16777217 bytes long, more than the 16777216 bytes (16 MB)") &&
                 r.detail.contains(shown(path)),
             qPrintable(r.detail));
    QCOMPARE(contents(path), before);
    QCOMPARE(dirEntries(), QStringList{u"hosts"_s});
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
