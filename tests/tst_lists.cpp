/*
 * Tests list handling: splitting text into lines, building a list by replacing or adding entries,
 * sorting, reading imported and dropped list files, turning dropped text into a path, the table of
 * online services and importing from them. Fixtures are written into one temporary directory by
 * writeFile(). Tests that change the locale encoding through TextCodec rely on cleanup() to reset
 * it. Online import runs against a fake fetch function, so no network is used and every requested
 * URL is recorded.
 */
#include "lists/ListFile.h"
#include "lists/ListFill.h"
#include "lists/OnlineServices.h"
#include "util/TextCodec.h"

#include "BuildConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestLists : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup() after every test function, so a locale set with
    // setLocaleEncodingForTesting does not carry over into the next test.
    void cleanup() { TextCodec::setLocaleEncodingForTesting({}); }

    void splitLines_data();
    void splitLines();
    void replaceIps_data();
    void replaceIps();
    void addIps_data();
    void addIps();
    void addIpsComparesOnlyWithEntriesPresentBefore();
    void sortForReplace_data();
    void sortForReplace();

    void importFile_data();
    void importFile();
    void importFileUnreadable();
    void droppedFileHasNoSecondEncoding();
    void listFilesDropByteOrderMark_data();
    void listFilesDropByteOrderMark();
    void droppedFilePath_data();
    void droppedFilePath();

    void onlineServicesTable();
    void importOnline_data();
    void importOnline();

private:
    QString writeFile(const QByteArray& bytes);
    // The directory is created with the test object and removed together with its fixture files
    // when the object is destroyed.
    QTemporaryDir m_dir;
    // This counter gives each fixture its own file name, so a later row never overwrites an
    // earlier fixture.
    int m_files = 0;
};

QString TestLists::writeFile(const QByteArray& bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("list%1.txt").arg(++m_files));
    QFile f(path);
    // A short write would leave a fixture that does not match its row, so the run stops with
    // qFatal instead of testing the wrong bytes.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

void TestLists::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << u""_s << QStringList{};
    QTest::newRow("no line end") << u"a"_s << QStringList{u"a"_s};
    // CR LF, a lone CR and LF each end a line and each become a single LF kept at the end of its
    // line; the last line has no end and keeps none.
    QTest::newRow("three forms") << u"a\r\nb\rc\nd"_s << QStringList{u"a\n"_s, u"b\n"_s, u"c\n"_s, u"d"_s};
    // A CR directly followed by LF counts once, so "\r\n\r" gives two empty lines, not three.
    QTest::newRow("CR then LF pair is one end") << u"\r\n\r"_s << QStringList{u"\n"_s, u"\n"_s};
    QTest::newRow("LF CR is two ends") << u"a\n\rb"_s << QStringList{u"a\n"_s, u"\n"_s, u"b"_s};
    // A final line end adds no empty line after it.
    QTest::newRow("final end") << u"x\r\n"_s << QStringList{u"x\n"_s};
}

void TestLists::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TextCodec::splitLines(text), lines);
}

void TestLists::replaceIps_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("list");
    // Blank lines are dropped and trailing white space is stripped together with the line end, but
    // leading spaces stay part of the entry.
    QTest::newRow("blank line and leading spaces") << QStringList{u"1.1.1.1\n"_s, u"\n"_s, u"  2.2.2.2  \n"_s}
                                                   << QStringList{u"1.1.1.1"_s, u"  2.2.2.2"_s};
    QTest::newRow("no input") << QStringList{} << QStringList{};
    QTest::newRow("only blanks") << QStringList{u"\n"_s, u" \t\r\n"_s, u""_s} << QStringList{};
    QTest::newRow("repeats kept") << QStringList{u"a"_s, u"a\n"_s, u"b"_s}
                                  << QStringList{u"a"_s, u"a"_s, u"b"_s};
    // U+3000, U+00A0 and U+2028 are stripped from the end like ASCII white space.
    QTest::newRow("unicode white space")
        << QStringList{u"1.1.1.1\u3000\u00a0\u2028"_s} << QStringList{u"1.1.1.1"_s};
    // U+FEFF is not treated as white space, so it stays at the start of the entry.
    QTest::newRow("byte-order mark is not white space")
        << QStringList{u"\ufeff1.1.1.1\n"_s} << QStringList{u"\ufeff1.1.1.1"_s};
}

void TestLists::replaceIps()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, list);
    QCOMPARE(replace_ips(input), list);
}

void TestLists::addIps_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("added");
    const QStringList one{u"1.1.1.1"_s};
    // add_ips compares each entry only with present, not with earlier input, so a new string given
    // twice is returned twice.
    QTest::newRow("new string twice is added twice")
        << one << QStringList{u"1.1.1.1"_s, u"3.3.3.3"_s, u"3.3.3.3"_s}
        << QStringList{u"3.3.3.3"_s, u"3.3.3.3"_s};
    QTest::newRow("trailing space stripped, then present")
        << one << QStringList{u"1.1.1.1 "_s} << QStringList{};
    QTest::newRow("leading space makes it new")
        << one << QStringList{u" 1.1.1.1"_s} << QStringList{u" 1.1.1.1"_s};
    // The comparison is on plain text, so a different letter case makes a new entry; the CR LF is
    // stripped before the entry is returned.
    QTest::newRow("case-sensitive") << QStringList{u"2001:db8::a"_s} << QStringList{u"2001:DB8::A\r\n"_s}
                                    << QStringList{u"2001:DB8::A"_s};
    QTest::newRow("blank skipped") << one << QStringList{u"\n"_s, u"   "_s} << QStringList{};
    QTest::newRow("input order kept")
        << QStringList{} << QStringList{u"b"_s, u"a"_s, u"c"_s} << QStringList{u"b"_s, u"a"_s, u"c"_s};
    // Repeats in present do no harm: a is found there and only b is new.
    QTest::newRow("present list with repeats")
        << QStringList{u"a"_s, u"a"_s} << QStringList{u"a"_s, u"b"_s} << QStringList{u"b"_s};
}

void TestLists::addIps()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, input);
    QFETCH(QStringList, added);
    QCOMPARE(add_ips(present, input), added);
}

void TestLists::addIpsComparesOnlyWithEntriesPresentBefore()
{
    // Appending the result of one call and calling again must now skip them.
    QStringList list{u"1.1.1.1"_s};
    const QStringList input{u"2.2.2.2\n"_s, u"1.1.1.1\n"_s};
    list += add_ips(list, input);
    // The line end is stripped from the appended entry, so it matches the input on the second
    // call.
    QCOMPARE(list, (QStringList{u"1.1.1.1"_s, u"2.2.2.2"_s}));
    QVERIFY(add_ips(list, input).isEmpty());
}

void TestLists::sortForReplace_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("sorted");
    // Strings are compared character by character: "10." sorts before "100" because '.' is below
    // '0', and both come before "9" because '1' is below '9'.
    QTest::newRow("by text, not by number") << QStringList{u"9.0.0.1"_s, u"10.0.0.1"_s, u"100.0.0.1"_s}
                                            << QStringList{u"10.0.0.1"_s, u"100.0.0.1"_s, u"9.0.0.1"_s};
    // A string that is a prefix of another sorts first, so "a" comes before "a\n".
    QTest::newRow("line ends take part")
        << QStringList{u"b\n"_s, u"a\n"_s, u"a"_s} << QStringList{u"a"_s, u"a\n"_s, u"b\n"_s};
    // A space is below every digit, so the entry with a leading space comes first.
    QTest::newRow("leading space first")
        << QStringList{u"1.1.1.1"_s, u" 2.2.2.2"_s} << QStringList{u" 2.2.2.2"_s, u"1.1.1.1"_s};
    // U+FF01 is below U+1F600 as a code point, although its UTF-16 unit is above the
    // surrogate that starts U+1F600.
    QTest::newRow("code point order")
        << QStringList{u"\U0001F600"_s, u"\uFF01"_s} << QStringList{u"\uFF01"_s, u"\U0001F600"_s};
}

void TestLists::sortForReplace()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, sorted);
    sort_for_replace(input);
    QCOMPARE(input, sorted);
}

void TestLists::importFile_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("lines");
    // Rows using this pass the same empty value that cleanup() sets.
    const QByteArray system;
    const QByteArray ascii = "US-ASCII";
    QTest::newRow("three line-end forms")
        << system << QByteArray("a\r\nb\rc\nd") << true << QStringList{u"a\n"_s, u"b\n"_s, u"c\n"_s, u"d"_s};
    QTest::newRow("empty file") << system << QByteArray() << true << QStringList{};
    // The UTF-8 é cannot be read as US-ASCII, yet the row expects Ok, with é decoded and no U+FEFF
    // before the first address.
    QTest::newRow("second attempt drops the byte-order mark")
        << ascii
        << QByteArray("\xEF\xBB\xBF"
                      "1.1.1.1\n# caf\xC3\xA9\n")
        << true << QStringList{u"1.1.1.1\n"_s, u"# caf\u00e9\n"_s};
    QTest::newRow("valid in the locale encoding")
        << ascii << QByteArray("1.1.1.1\n") << true << QStringList{u"1.1.1.1\n"_s};
    // 0xFF is invalid in both US-ASCII and UTF-8, so the read reports BadEncoding and returns no
    // lines.
    QTest::newRow("valid in neither") << ascii << QByteArray("1.1.1.1\n\xFF\n") << false << QStringList{};
    // Windows' locale encoding is its ANSI code page, which is never UTF-8 under Wine here.
#ifdef Q_OS_WIN
    const QByteArray utf8Locale = "UTF-8";
#else
    const QByteArray utf8Locale = system;
#endif
    // The bytes C3 28 are a lead byte without its continuation, which is invalid UTF-8, and the
    // row expects BadEncoding.
    QTest::newRow("invalid UTF-8 locale, no other")
        << utf8Locale << QByteArray("\xC3(") << false << QStringList{};
}

void TestLists::importFile()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QStringList, lines);
    TextCodec::setLocaleEncodingForTesting(locale);
    const ListFileResult r = read_import_file(writeFile(bytes));
    // A row whose ok is false must report BadEncoding, not Unreadable; unreadable paths are tested
    // separately.
    QCOMPARE(r.status, ok ? ListFileResult::Status::Ok : ListFileResult::Status::BadEncoding);
    QCOMPARE(r.lines, lines);
}

void TestLists::importFileUnreadable()
{
    // A missing file and a directory both report Unreadable, and so does a directory given to the
    // dropped-file reader.
    QCOMPARE(read_import_file(m_dir.filePath(u"missing.txt"_s)).status, ListFileResult::Status::Unreadable);
    QCOMPARE(read_import_file(m_dir.path()).status, ListFileResult::Status::Unreadable);
    QCOMPARE(read_dropped_file(m_dir.path()).status, ListFileResult::Status::Unreadable);
}

void TestLists::droppedFileHasNoSecondEncoding()
{
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    const QString path = writeFile("9.9.9.9\n1.1.1.1 # caf\xC3\xA9\n");
    // With the same US-ASCII locale and the same file, the dropped reader fails while the import
    // reader succeeds.
    QCOMPARE(read_dropped_file(path).status, ListFileResult::Status::BadEncoding);
    QCOMPARE(read_import_file(path).status, ListFileResult::Status::Ok);

#ifdef Q_OS_WIN
    TextCodec::setLocaleEncodingForTesting("UTF-8"); // the ANSI code page is never UTF-8 here
#else
    TextCodec::setLocaleEncodingForTesting({});
#endif
    // Once the locale encoding can read the bytes, the dropped file reads fine and é is decoded.
    const ListFileResult r = read_dropped_file(path);
    QVERIFY(r.ok());
    QCOMPARE(r.lines, (QStringList{u"9.9.9.9\n"_s, u"1.1.1.1 # caf\u00e9\n"_s}));
}

void TestLists::listFilesDropByteOrderMark_data()
{
    QTest::addColumn<bool>("dropped"); // else imported
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const QByteArray bom = "\xEF\xBB\xBF";
    const QStringList two{u"1.1.1.1\n"_s, u"2.2.2.2\n"_s};
    // Each of the six cases below is added once for imported files and once for dropped files,
    // giving twelve rows.
    for (const bool dropped : {false, true}) {
        const char* how = dropped ? "drop" : "import";
        for (const QByteArray& locale :
             {QByteArray("UTF-8"), QByteArray("ISO-8859-1"), QByteArray("US-ASCII")})
            QTest::addRow("%s, %s locale", how, locale.constData())
                << dropped << locale << bom + "1.1.1.1\r\n2.2.2.2\n"
                << two;
        // A file holding only the mark gives no lines, not one empty line.
        QTest::addRow("%s, mark alone", how) << dropped << QByteArray("UTF-8") << bom << QStringList{};
        // Only a mark at the very start is one.
        QTest::addRow("%s, mark on the second line", how)
            << dropped << QByteArray("UTF-8") << "1.1.1.1\n" + bom + "2.2.2.2"
            << QStringList{u"1.1.1.1\n"_s, u"\ufeff2.2.2.2"_s};
        // Nothing cuts a line short on the way in: the probe sees the whole text.
        QTest::addRow("%s, NUL kept", how)
            << dropped << QByteArray("UTF-8") << QByteArrayLiteral("127.0.0.1\0evil\n")
            << QStringList{u"127.0.0.1\0evil\n"_s};
    }
}

// A list saved with a byte-order mark keeps its first address, whatever the locale.
void TestLists::listFilesDropByteOrderMark()
{
    QFETCH(bool, dropped);
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    TextCodec::setLocaleEncodingForTesting(locale);
    const QString path = writeFile(bytes);
    // The row chooses which reader gets the same bytes and locale.
    const ListFileResult r = dropped ? read_dropped_file(path) : read_import_file(path);
    QCOMPARE(r.status, ListFileResult::Status::Ok);
    QCOMPARE(r.lines, lines);
}

void TestLists::droppedFilePath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path"); // empty: no path
    // Only a file URL naming exactly one file gives a path, and percent escapes are decoded,
    // including UTF-8 sequences.
    QTest::newRow("unix") << u"file:///home/u/ips.txt"_s << u"/home/u/ips.txt"_s;
    QTest::newRow("escaped space") << u"file:///home/u/my%20ips.txt"_s << u"/home/u/my ips.txt"_s;
    QTest::newRow("escaped non-ASCII")
        << u"file:///tmp/%E5%88%97%E8%A1%A8.txt"_s << u"/tmp/\u5217\u8868.txt"_s;
#ifdef Q_OS_WIN
    QTest::newRow("windows drive") << u"file:///C:/lists/ips.txt"_s << u"C:/lists/ips.txt"_s;
#endif
    // A single trailing line end is accepted, but a second URL on another line, after LF or CR LF,
    // gives no path.
    QTest::newRow("line end after the URL") << u"file:///home/u/ips.txt\r\n"_s << u"/home/u/ips.txt"_s;
    QTest::newRow("two files") << u"file:///a.txt\nfile:///b.txt"_s << QString();
    QTest::newRow("two files CR LF") << u"file:///a.txt\r\nfile:///b.txt\r\n"_s << QString();
    QTest::newRow("plain text") << u"1.1.1.1"_s << QString();
    // A bare path or a web URL is not taken as a dropped file.
    QTest::newRow("plain path") << u"/home/u/ips.txt"_s << QString();
    QTest::newRow("web URL") << u"https://example.invalid/ips.txt"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLists::droppedFilePath()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    const std::optional<QString> got = dropped_file_path(text);
    QCOMPARE(got.value_or(QString()), path);
    // value_or alone cannot tell an empty path from no result, so presence is checked against
    // whether the expected path is non-empty.
    QCOMPARE(got.has_value(), !path.isEmpty());
}

void TestLists::onlineServicesTable()
{
    // The five entries follow the order of the direct list below, index by index.
    QCOMPARE(ONLINE_SERVICES.size(), 5);
    const QString proxy = QString::fromUtf8(BuildConfig::mirrorProxy);
    QVERIFY(!proxy.isEmpty());
    const QStringList direct{
        QString::fromUtf8(BuildConfig::listOfficial4), QString::fromUtf8(BuildConfig::listExt4),
        QString::fromUtf8(BuildConfig::listExt6), QString::fromUtf8(BuildConfig::listFull4),
        QString::fromUtf8(BuildConfig::listFull6)};
    for (qsizetype i = 0; i < ONLINE_SERVICES.size(); ++i) {
        QCOMPARE(ONLINE_SERVICES[i].directUrl, direct[i]);
        // Each proxied URL is the mirror proxy prefix followed by the direct URL.
        QCOMPARE(ONLINE_SERVICES[i].proxiedUrl, proxy + direct[i]);
        QVERIFY(direct[i].startsWith(u"https://"));
    }
}

void TestLists::importOnline_data()
{
    // Each source i has the URLs "p<i>" and "d<i>". `answers` maps the URLs that succeed
    // to their lines; every other URL fails.
    QTest::addColumn<QList<bool>>("ticked");
    QTest::addColumn<QStringList>("working");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("failedIndex");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("proxy answers, direct never asked")
        << QList<bool>{true, false, false, false, false} << QStringList{u"p0"_s, u"d0"_s} << true << -1
        << QStringList{u"p0-a"_s, u"p0-b"_s} << QStringList{u"p0"_s};
    QTest::newRow("proxy fails, direct used")
        << QList<bool>{true, false, false, false, false} << QStringList{u"d0"_s} << true << -1
        << QStringList{u"d0-a"_s, u"d0-b"_s} << QStringList{u"p0"_s, u"d0"_s};
    // Both sources return "shared", and the result holds it once.
    QTest::newRow("union of two lists, each string once")
        << QList<bool>{false, true, false, true, false} << QStringList{u"p1"_s, u"p3"_s} << true << -1
        << QStringList{u"p1-a"_s, u"p1-b"_s, u"p3-a"_s, u"p3-b"_s, u"shared"_s}
        << QStringList{u"p1"_s, u"p3"_s};
    // Source 0 succeeds, but source 2 fails on both URLs, so the whole import fails and nothing
    // from source 0 is kept.
    QTest::newRow("second list fails: nothing imported")
        << QList<bool>{true, false, true, false, false} << QStringList{u"p0"_s} << false << 2 << QStringList{}
        << QStringList{u"p0"_s, u"p2"_s, u"d2"_s};
    // Source 0 fails on p0 and succeeds on d0, and source 1 fails on both p1 and d1. So
    // failedIndex is 1, and p2 is never asked although it would work.
    QTest::newRow("failure stops before later lists")
        << QList<bool>{true, true, true, true, true} << QStringList{u"d0"_s, u"p2"_s} << false << 1
        << QStringList{} << QStringList{u"p0"_s, u"d0"_s, u"p1"_s, u"d1"_s};
    // With no ticked source there is no fetch call at all, and the result is ok and empty.
    QTest::newRow("nothing ticked: no network, empty result")
        << QList<bool>{false, false, false, false, false} << QStringList{u"p0"_s} << true << -1
        << QStringList{} << QStringList{};
}

void TestLists::importOnline()
{
    QFETCH(QList<bool>, ticked);
    QFETCH(QStringList, working);
    QFETCH(bool, ok);
    QFETCH(int, failedIndex);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, calls);

    QList<OnlineService> services;
    // Source i gets the URLs p<i> and d<i>, matching the names used in the working and calls
    // columns.
    for (int i = 0; i < 5; ++i)
        services.append({u"p%1"_s.arg(i), u"d%1"_s.arg(i)});
    QStringList seen;
    // The fake fetch records every URL it is asked for. It fails unless the URL is listed in
    // working and the timeout is exactly kOnlineUrlTimeout, so a call with any other timeout shows
    // up as a failure.
    const auto fetch = [&](const QString& url, double timeout) {
        seen.append(url);
        UrlReadResult r;
        if (timeout != kOnlineUrlTimeout || !working.contains(url))
            return r;
        r.ok = true;
        r.lines = {url + u"-a"_s, url + u"-b"_s, u"shared"_s};
        return r;
    };
    const OnlineImportResult result = import_online(services, ticked, fetch);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.failedIndex, failedIndex);
    QCOMPARE(seen, calls);
    // The entries come back as a set, so both sides are sorted before comparing.
    QStringList got = set_to_list(result.entries);
    if (!entries.isEmpty())
        entries.append(u"shared"_s);
    entries.removeDuplicates();
    got.sort();
    entries.sort();
    QCOMPARE(got, entries);
}

QTEST_GUILESS_MAIN(TestLists)
#include "tst_lists.moc"
