// The hosts file as Windows has it: its fixed path, the ANSI code page with the UTF-8
// second attempt, CR LF line ends, the attributes and access list a rewrite must keep,
// and what a user is told about the read-only attribute and a file held open. The line-end
// and cache cases run everywhere, with each platform's expectation.

#include "TestEnv.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "hosts/HostsLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#endif

using namespace Qt::StringLiterals;
using Status = HostsResult::Status;
using Write = HostsResult::Write;

namespace {

#ifdef Q_OS_WIN
constexpr bool kWindows = true;

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The owner and access list as SDDL, empty when the system keeps none for the file.
QString securityOf(const QString& path)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(native(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return {};
    LPWSTR text = nullptr;
    QString result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = QString::fromWCharArray(text);
        LocalFree(text);
    }
    LocalFree(sd);
    return result;
}
#else
constexpr bool kWindows = false;
#endif

QByteArray crlf(QByteArray text)
{
    return kWindows ? text.replace("\n", "\r\n") : text;
}

} // namespace

class TestHostsWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void systemPath();
    void lineEnds_data();
    void lineEnds();
    void resolverCacheFlushedAfterWrite();
    void folderIsNoPermissionError();
    void gbkCommentRoundTrips_data();
    void gbkCommentRoundTrips();
    void utf8FileFallsBack();
    void readOnlyAttributeRefused();
    void fileHeldOpenRefused();
    void rewriteKeepsAttributesAndAccessList();
    void failedReplaceIsNeverPassedOver_data();
    void failedReplaceIsNeverPassedOver();
    void namedObjectOfAnotherUserIsNoLock();
    void readerOfTheOldHistoryLockIsNoHold();

private:
    QString makeHosts(const QByteArray& bytes);
    QByteArray contents(const QString& path);
    QStringList leftovers() const;

    std::optional<QTemporaryDir> m_dir;
};

void TestHostsWindows::initTestCase()
{
    isolateSettings();
}

void TestHostsWindows::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

QString TestHostsWindows::makeHosts(const QByteArray& bytes)
{
    const QString path = m_dir->filePath(u"hosts"_s);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray TestHostsWindows::contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList TestHostsWindows::leftovers() const
{
    QStringList names = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(u"hosts"_s);
    return names;
}

void TestHostsWindows::systemPath()
{
    QCOMPARE(defaultHostsPath(),
             kWindows ? u"C:\\Windows\\System32\\drivers\\etc\\hosts"_s : u"/etc/hosts"_s);
}

void TestHostsWindows::lineEnds_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<Write>("write");

    // A rewrite gives every line the platform's line end.
    QTest::newRow("rewrite of an LF file")
        << QByteArray("127.0.0.1 localhost\n1.1.1.1 h.example\n# end\n")
        << crlf("127.0.0.1 localhost\n2.2.2.2 h.example\n# end\n") << Write::Replaced;
    QTest::newRow("rewrite of a mixed file")
        << QByteArray("127.0.0.1 localhost\r\n1.1.1.1 h.example\rz")
        << crlf("127.0.0.1 localhost\n2.2.2.2 h.example\nz\n") << Write::Replaced;
    // An append leaves the old bytes, and its lines end like the file's last line, so an
    // LF file stays LF on Windows.
    QTest::newRow("append to an LF file")
        << QByteArray("127.0.0.1 localhost\n") << QByteArray("127.0.0.1 localhost\n2.2.2.2 h.example\n")
        << Write::Appended;
    QTest::newRow("append to LF lines without a last line end")
        << QByteArray("127.0.0.1 localhost\n# end")
        << QByteArray("127.0.0.1 localhost\n# end\n2.2.2.2 h.example\n") << Write::Appended;
    QTest::newRow("append to a CR LF file")
        << QByteArray("127.0.0.1 localhost\r\n")
        << (kWindows ? QByteArray("127.0.0.1 localhost\r\n2.2.2.2 h.example\r\n")
                     : QByteArray("127.0.0.1 localhost\r\n2.2.2.2 h.example\n"))
        << Write::Appended;
    QTest::newRow("append to a file without line ends")
        << QByteArray("127.0.0.1 localhost") << crlf("127.0.0.1 localhost\n2.2.2.2 h.example\n")
        << Write::Appended;
}

void TestHostsWindows::lineEnds()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(Write, write);
    const QString path = makeHosts(before);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.write, write);
    QCOMPARE(contents(path), after);
    QCOMPARE(leftovers(), QStringList());
}

void TestHostsWindows::resolverCacheFlushedAfterWrite()
{
    // Windows keeps a cache of lookups that outlives the change; Linux reads the file anew.
    const ResolverCache::Flush flush = ResolverCache::flush();
    QCOMPARE(flush.needed, kWindows);
    QCOMPARE(flush.done, kWindows);

    const QString path = makeHosts("127.0.0.1 localhost\n");
    HostsResult r = pin_hosts(path, u"2.2.2.2"_s, {u"h.example"_s});
    // Elevated (as Wine runs every program), versions are kept only in a folder owned by
    // the administrators, and Wine records no owner but the user.
    if (r.detail.contains(u"does not belong to the administrators"_s))
        QSKIP("this system keeps no folder owner an elevated run could trust (Wine)");
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.flush.needed, kWindows);
    QCOMPARE(r.flush.done, kWindows);
    QVERIFY2(r.flush.detail.isEmpty(), qPrintable(r.flush.detail));

    // Undo is a write too; a change that writes nothing empties nothing.
    r = undo_hosts(path);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.flush.needed, kWindows);
    r = unpin_hosts(path, {u"other.example"_s});
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.write, Write::None);
    QCOMPARE(r.flush.needed, false);
}

void TestHostsWindows::folderIsNoPermissionError()
{
    // Windows refuses to open a folder as a file with "access denied", which must not read
    // as a missing permission (that message sends the user to the administrator).
    const QString path = m_dir->filePath(u"hosts"_s);
    QVERIFY(QDir().mkpath(path));
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QCOMPARE(r.status, Status::Failed);
    if (kWindows)
        QVERIFY2(r.detail.contains(u"folder"_s), qPrintable(r.detail));
}

void TestHostsWindows::gbkCommentRoundTrips_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // "# 中文注释：本机" in GBK.
    const QByteArray comment = QByteArray::fromHex("2320d6d0cec4d7a2cacda3bab1bebbfa");
    QTest::newRow("rewrite") << comment + "\r\n1.1.1.1 h.example\n127.0.0.1 localhost"
                             << comment + "\r\n2.2.2.2 h.example\r\n127.0.0.1 localhost\r\n";
    QTest::newRow("append") << comment + "\r\n127.0.0.1 localhost\r\n"
                            << comment + "\r\n127.0.0.1 localhost\r\n2.2.2.2 h.example\r\n";
    QTest::newRow("rewrite before a comment at the end")
        << "1.1.1.1 h.example\r\n" + comment << "2.2.2.2 h.example\r\n" + comment + "\r\n";
}

void TestHostsWindows::gbkCommentRoundTrips()
{
#ifdef Q_OS_WIN
    if (GetACP() != 936)
        QSKIP("needs the ANSI code page 936 (under Wine: LANG=zh_CN.UTF-8)");
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = makeHosts(before);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), after);
#else
    QSKIP("the ANSI code page is Windows' own");
#endif
}

void TestHostsWindows::utf8FileFallsBack()
{
#ifdef Q_OS_WIN
    if (GetACP() != 936)
        QSKIP("needs the ANSI code page 936 (under Wine: LANG=zh_CN.UTF-8)");
    // "# 中" in UTF-8: its last byte starts a GBK pair that the line end cannot finish.
    const QByteArray comment = "# \xe4\xb8\xad";
    const QString path = makeHosts(comment + "\n1.1.1.1 h.example\n");
    const HostsFileContent read = read_hosts_file(path);
    QVERIFY2(read.result.ok(), qPrintable(read.result.detail));
    QCOMPARE(read.encoding, TextCodec::Encoding::Utf8);
    QCOMPARE(read.text, u"# 中\n1.1.1.1 h.example\n"_s);

    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), comment + "\r\n2.2.2.2 h.example\r\n");
#else
    QSKIP("the ANSI code page is Windows' own");
#endif
}

void TestHostsWindows::readOnlyAttributeRefused()
{
#ifdef Q_OS_WIN
    const QByteArray before = "127.0.0.1 localhost\r\n1.1.1.1 h.example\r\n";
    const QString path = makeHosts(before);
    QVERIFY(SetFileAttributesW(native(path).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto writable =
        qScopeGuard([&] { SetFileAttributesW(native(path).c_str(), FILE_ATTRIBUTE_NORMAL); });
    // Windows refuses to open the file for writing; Wine run as root does not, so the
    // refusal is the system's where it comes and stands in for it where it does not.
    const HANDLE probe = CreateFileW(native(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        setHostsFaultsForTesting({{HostsStep::Open, int(ERROR_ACCESS_DENIED)}});
    }
    const auto noFaults = qScopeGuard([] { setHostsFaultsForTesting({}); });

    for (const bool append : {false, true}) {
        const HostsResult r = update_hosts(path, u"2.2.2.2"_s, append ? u"new.example"_s : u"h.example"_s);
        QVERIFY(!r.ok());
        // Administrators meet it too: the message names the attribute and how to clear it.
        QVERIFY2(r.detail.contains(u"read-only"_s) && r.detail.contains(u"attrib -r"_s),
                 qPrintable(r.detail));
        QVERIFY2(r.detail.contains(QDir::toNativeSeparators(path)), qPrintable(r.detail));
        QCOMPARE(contents(path), before);
        QCOMPARE(leftovers(), QStringList());
    }
    // The whole change refuses before it keeps a version of the file.
    const HostsResult r = pin_hosts(path, u"2.2.2.2"_s, {u"h.example"_s});
    QVERIFY2(r.detail.contains(u"read-only"_s), qPrintable(r.detail));
    QCOMPARE(r.version, 0);
    QCOMPARE(GetFileAttributesW(native(path).c_str()) & FILE_ATTRIBUTE_READONLY,
             DWORD(FILE_ATTRIBUTE_READONLY));
#else
    QSKIP("the read-only attribute is Windows' own");
#endif
}

void TestHostsWindows::fileHeldOpenRefused()
{
#ifdef Q_OS_WIN
    const QByteArray before = "127.0.0.1 localhost\r\n1.1.1.1 h.example\r\n";
    const QString path = makeHosts(before);
    // Another program (security software, an editor) holds the file without sharing it.
    const HANDLE held = CreateFileW(native(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    auto release = qScopeGuard([&] { CloseHandle(held); });

    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QCOMPARE(r.status, Status::Failed);
    QVERIFY2(r.detail.contains(u"another program holds the file open"_s), qPrintable(r.detail));
    release.dismiss();
    CloseHandle(held);
    QCOMPARE(contents(path), before);
    QCOMPARE(leftovers(), QStringList());

    // Once it lets go, the same write goes through.
    const HostsResult again = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QVERIFY2(again.ok(), qPrintable(again.detail));
#else
    QSKIP("sharing modes are Windows' own");
#endif
}

void TestHostsWindows::rewriteKeepsAttributesAndAccessList()
{
#ifdef Q_OS_WIN
    const QString path = makeHosts("127.0.0.1 localhost\r\n1.1.1.1 h.example\r\n");
    // An access list of its own (not inherited), as the system's hosts file has.
    PSECURITY_DESCRIPTOR sd = nullptr;
    QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)",
                                                                 SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    QVERIFY(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    const DWORD set = SetNamedSecurityInfoW(const_cast<LPWSTR>(native(path).c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    QCOMPARE(set, DWORD(ERROR_SUCCESS));
    QVERIFY(SetFileAttributesW(native(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const QString security = securityOf(path);
    QVERIFY(!security.isEmpty());

    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(r.write, Write::Replaced);
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\r\n2.2.2.2 h.example\r\n"));
    QVERIFY(GetFileAttributesW(native(path).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    QCOMPARE(leftovers(), QStringList());
    // Wine keeps no access lists: it makes them up from the Unix mode of each file.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        QSKIP("Wine derives access lists from Unix modes; the attributes were checked");
    QCOMPARE(securityOf(path), security);
#else
    QSKIP("attributes and access lists are Windows' own (tst_hosts checks owner and mode)");
#endif
}

void TestHostsWindows::failedReplaceIsNeverPassedOver_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("putBackFails");
    QTest::addColumn<bool>("undoneAfterwards");
    QTest::addColumn<QString>("message");
#ifdef Q_OS_WIN
    const QString scanner = u"security software that checks new files in this folder"_s;
    QTest::newRow("1175: the old file could not be moved aside")
        << int(ERROR_UNABLE_TO_REMOVE_REPLACED) << false << false << scanner;
    QTest::newRow("1176: the new file could not be moved in")
        << int(ERROR_UNABLE_TO_MOVE_REPLACEMENT) << false << false << scanner;
    QTest::newRow("1177: the old file was moved aside, and is put back")
        << int(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) << false << false << scanner;
    QTest::newRow("1177, and putting the old file back fails")
        << int(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) << true << false << u"could not be put back"_s;
    QTest::newRow("replaced, then undone by something else") << 0 << false << true << u"holds other bytes"_s;
#endif
}

// Each way ReplaceFileW can fail part-way, as Windows documents it, through the fault seam:
// no write in place follows, no success is reported, and the old text is at the path or,
// where even that could not be done, the user is told where each text is.
void TestHostsWindows::failedReplaceIsNeverPassedOver()
{
#ifdef Q_OS_WIN
    QFETCH(int, error);
    QFETCH(bool, putBackFails);
    QFETCH(bool, undoneAfterwards);
    QFETCH(QString, message);
    const QByteArray before = "127.0.0.1 localhost\r\n1.1.1.1 h.example\r\n";
    const QByteArray after = "127.0.0.1 localhost\r\n2.2.2.2 h.example\r\n";
    const QString path = makeHosts(before);
    QList<HostsFault> faults;
    if (error != 0)
        faults.append({HostsStep::Rename, error});
    if (putBackFails)
        faults.append({HostsStep::PutBack, ERROR_ACCESS_DENIED});
    if (undoneAfterwards)
        faults.append({HostsStep::ReadBack, ERROR_INVALID_DATA});
    setHostsFaultsForTesting(faults);
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    setHostsFaultsForTesting({});
    // A replace that went through and was undone is reported as such.
    QCOMPARE(r.status, undoneAfterwards ? Status::Reverted : Status::Failed);
    QCOMPARE(r.write, Write::None);
    QVERIFY2(r.detail.contains(message), qPrintable(r.detail));
    const QStringList left = leftovers();
    if (!putBackFails) {
        QCOMPARE(contents(path), before);
        if (!undoneAfterwards) {
            QCOMPARE(left, QStringList());
            return;
        }
        // The text from before stays beside it, named in the message.
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first().endsWith(u".old"_s));
        QCOMPARE(contents(m_dir->filePath(left.first())), before);
        QVERIFY2(r.detail.contains(left.first()), qPrintable(r.detail));
        return;
    }
    // Neither text is lost: both are where the message says.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(left.size(), 2);
    for (const QString& name : left) {
        QVERIFY2(r.detail.contains(name), qPrintable(r.detail));
        QCOMPARE(contents(m_dir->filePath(name)), name.endsWith(u".old"_s) ? before : after);
    }
#else
    QSKIP("ReplaceFileW is Windows' own");
#endif
}

// Earlier versions locked a hosts file through a named mutex, which any user can create
// first and hold: such an object stops no writer.
void TestHostsWindows::namedObjectOfAnotherUserIsNoLock()
{
#ifdef Q_OS_WIN
    const QByteArray before = "127.0.0.1 localhost\r\n1.1.1.1 h.example\r\n";
    const QString path = makeHosts(before);
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString name =
        u"Global\\Pinglark-hosts-"_s +
        QString::fromLatin1(
            QCryptographicHash::hash(QDir::toNativeSeparators(QDir::cleanPath(target)).toLower().toUtf8(),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(32));
    QSemaphore taken;
    QSemaphore done;
    std::unique_ptr<QThread> squatter(QThread::create([&] {
        const HANDLE mutex = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(name.utf16()));
        taken.release();
        done.acquire();
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }));
    squatter->start();
    taken.acquire();
    HostsLock::setWaitForTesting(300);
    const auto restore = qScopeGuard([&] {
        HostsLock::setWaitForTesting(-1);
        done.release();
        squatter->wait();
    });
    const HostsResult r = update_hosts(path, u"2.2.2.2"_s, u"h.example"_s);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\r\n2.2.2.2 h.example\r\n"));
#else
    QSKIP("named objects are Windows' own (tst_hosts covers the locks readers take on POSIX)");
#endif
}

// The administrators' history folder is readable by every user, and so was the lock file
// that earlier versions kept in it: a user holding that file open keeps no change waiting.
void TestHostsWindows::readerOfTheOldHistoryLockIsNoHold()
{
#ifdef Q_OS_WIN
    const QString path = makeHosts("127.0.0.1 localhost\r\n");
    HostsResult r = pin_hosts(path, u"2.2.2.2"_s, {u"h.example"_s});
    if (r.detail.contains(u"does not belong to the administrators"_s))
        QSKIP("this system keeps no folder owner an elevated run could trust (Wine)");
    QVERIFY2(r.ok(), qPrintable(r.detail));
    const QString old = HostsHistory::folder() + u"/.lock"_s;
    const HANDLE reader = CreateFileW(native(old).c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(reader != INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    QVERIFY(LockFileEx(reader, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    const auto release = qScopeGuard([&] {
        CloseHandle(reader);
        QFile::remove(old);
    });
    HostsLock::setWaitForTesting(300);
    const auto restore = qScopeGuard([] { HostsLock::setWaitForTesting(-1); });
    r = pin_hosts(path, u"3.3.3.3"_s, {u"h.example"_s});
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QCOMPARE(contents(path), QByteArray("127.0.0.1 localhost\r\n3.3.3.3 h.example\r\n"));
#else
    QSKIP("the administrators' history folder is Windows' own");
#endif
}

QTEST_GUILESS_MAIN(TestHostsWindows)
#include "tst_hosts_windows.moc"
