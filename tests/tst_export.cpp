/*
 * Tests the result export helpers through their outputs. ms_text turns seconds into millisecond
 * text that parses back to the same value. export_csv builds a header and one row per result with
 * native line ends. export_txt gives one address per line, or no value when an address cannot be
 * encoded. save_ips picks the format from the file name, replaces what the file held and reports
 * failures. save_hosts_repr and hosts_lines render host lists. cleanup runs after each test
 * function, so the locale encoding set by one test does not reach the next.
 */
#include "lists/ResultExport.h"
#include "util/TextCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The expected bytes with LF written as the platform's line end.
QByteArray native(QByteArray bytes)
{
    // Every LF becomes the platform line end. On a CRLF platform "a\nb\n" becomes "a\r\nb\r\n"; on
    // an LF platform the bytes stay as they are.
    return bytes.replace("\n", TextCodec::nativeLineEnd().toUtf8());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields a marker instead of empty bytes. Otherwise a missing
    // file would match the empty output expected for an empty text export.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// One IPv4, one IPv6 and one time with a long binary expansion, so exports cover both address
// forms and full-precision millisecond text.
const QList<ResultRow> kRows{
    {u"142.250.1.1"_s, 0.152}, {u"2404:6800:4008::200a"_s, 0.0871}, {u"172.217.0.1"_s, 0.15233333333333332}};

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so the encoding override set in
    // unencodableAddressLeavesFileAlone cannot leak into later tests.
    void cleanup() { TextCodec::setLocaleEncodingForTesting({}); }

    void msText_data();
    void msText();
    void csvBytes_data();
    void csvBytes();
    void txtBytes();
    void saveChoosesFormatByName_data();
    void saveChoosesFormatByName();
    void saveTruncatesAndReportsFailure();
    void unencodableAddressLeavesFileAlone();
    void hostsRepr_data();
    void hostsRepr();
};

void TestExport::msText_data()
{
    QTest::addColumn<double>("secs");
    QTest::addColumn<QString>("text");
    QTest::newRow("152.0") << 0.152 << u"152.0"_s;
    QTest::newRow("87.1") << 0.0871 << u"87.1"_s;
    // The expected text is the shortest form that parses back to secs * 1000. Here 0.1234 * 1000
    // is not exactly 123.4 in binary, so the text is 123.39999999999999.
    QTest::newRow("not exact in binary") << 0.1234 << u"123.39999999999999"_s;
    QTest::newRow("mean of three") << 0.15233333333333332 << u"152.33333333333331"_s;
    QTest::newRow("one second") << 1.0 << u"1000.0"_s;
    QTest::newRow("zero") << 0.0 << u"0.0"_s;
    // These rows pin where fixed notation changes to exponent notation: 0.0001 ms stays fixed,
    // anything just below it switches to exponent form, and the same happens at 1e16 ms.
    QTest::newRow("1e-4 ms, fixed") << 1.0000000000000001e-07 << u"0.0001"_s;
    QTest::newRow("just below 1e-4 ms") << 1e-7 << u"9.999999999999999e-05"_s;
    QTest::newRow("below 1e-4 ms") << 1e-8 << u"1e-05"_s;
    QTest::newRow("just below 1e16 ms") << 9999999999999.998 << u"9999999999999998.0"_s;
    QTest::newRow("1e16 ms") << 1e13 << u"1e+16"_s;
    QTest::newRow("1.5e16 ms") << 1.5e13 << u"1.5e+16"_s;
    QTest::newRow("tiny with digits") << 1.2345e-9 << u"1.2345e-06"_s;
}

void TestExport::msText()
{
    QFETCH(double, secs);
    QFETCH(QString, text);
    QCOMPARE(ms_text(secs), text);
    // The round trip proves the text keeps full precision: parsing it gives exactly secs * 1000.
    QCOMPARE(ms_text(secs).toDouble(), secs * 1000);
}

void TestExport::csvBytes_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QList<ResultRow>>("rows");
    QTest::addColumn<QByteArray>("bytes");
    // The second column's header is the given header text followed by "(ms)". Every line, the last
    // included, ends with the native line end.
    QTest::newRow("Chinese header") << u"响应时间"_s << kRows
                                    << native("IP,\xE5\x93\x8D\xE5\xBA\x94\xE6\x97\xB6\xE9\x97\xB4(ms)\n"
                                              "142.250.1.1,152.0\n"
                                              "2404:6800:4008::200a,87.1\n"
                                              "172.217.0.1,152.33333333333331\n");
    // An empty table still produces the header line.
    QTest::newRow("English header, empty table")
        << u"Response time"_s << QList<ResultRow>{} << native("IP,Response time(ms)\n");
}

void TestExport::csvBytes()
{
    QFETCH(QString, header);
    QFETCH(QList<ResultRow>, rows);
    QFETCH(QByteArray, bytes);
    QCOMPARE(export_csv(rows, header), bytes);
}

void TestExport::txtBytes()
{
    // value_or("x") turns an empty optional into bytes that cannot match. The text export holds
    // addresses only, and an empty list gives empty bytes rather than a lone line end.
    QCOMPARE(export_txt(kRows).value_or("x"), native("142.250.1.1\n2404:6800:4008::200a\n172.217.0.1\n"));
    QCOMPARE(export_txt({}).value_or("x"), QByteArray());
}

void TestExport::saveChoosesFormatByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("csv");
    QTest::newRow("csv") << u"results.csv"_s << true;
    // Only a lower-case ".csv" suffix selects CSV; an upper-case suffix, no suffix, or ".csv"
    // inside the name all give the text format.
    QTest::newRow("upper-case CSV") << u"results.CSV"_s << false;
    QTest::newRow("txt") << u"results.txt"_s << false;
    QTest::newRow("no extension") << u"results"_s << false;
    QTest::newRow("csv inside the name") << u"results.csv.bak"_s << false;
}

void TestExport::saveChoosesFormatByName()
{
    QFETCH(QString, name);
    QFETCH(bool, csv);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(save_ips(path, kRows, u"Response time"_s));
    QCOMPARE(readAll(path), csv ? export_csv(kRows, u"Response time"_s) : *export_txt(kRows));

    // Saving to the same path again, with no rows, shows the file is replaced rather than appended
    // to: CSV keeps its header, while text is empty.
    QVERIFY(save_ips(path, {}, u"Response time"_s));
    QCOMPARE(readAll(path), csv ? native("IP,Response time(ms)\n") : QByteArray());
}

void TestExport::saveTruncatesAndReportsFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.txt"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Filling the file first means a save that did not truncate would leave trailing 'x' bytes
    // after the new line.
    f.write(QByteArray(4096, 'x'));
    f.close();
    QVERIFY(save_ips(path, {{u"1.1.1.1"_s, 0.1}}, QString()));
    QCOMPARE(readAll(path), native("1.1.1.1\n"));

    QString error;
    // The parent folders do not exist, so the save must fail and fill in the error text.
    QVERIFY(!save_ips(dir.filePath(u"no/such/dir/r.csv"_s), kRows, QString(), &error));
    QVERIFY(!error.isEmpty());
    // The path names a directory, which cannot be opened as a file for writing.
    QVERIFY(!save_ips(dir.path(), kRows, QString(), &error));
}

void TestExport::unencodableAddressLeavesFileAlone()
{
    // With US-ASCII as the locale encoding, the second row's non-ASCII host name cannot be encoded
    // for the text format.
    TextCodec::setLocaleEncodingForTesting("US-ASCII");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.txt"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old\n");
    f.close();
    const QList<ResultRow> rows{{u"1.1.1.1"_s, 0.1}, {u"\u4e00.example"_s, 0.2}};
    // One unencodable row makes the whole text export yield no value, not a partial list.
    QVERIFY(!export_txt(rows));
    QVERIFY(!save_ips(path, rows, QString()));
    // The failure happens before the file is opened for writing, so the old contents survive.
    QCOMPARE(readAll(path), QByteArray("old\n"));
    // CSV is UTF-8 whatever the locale.
    QVERIFY(save_ips(dir.filePath(u"r.csv"_s), rows, u"\u54cd\u5e94\u65f6\u95f4"_s));
}

void TestExport::hostsRepr_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("repr");
    QTest::addColumn<QString>("lines");
    // No hosts give an empty representation and no lines.
    QTest::newRow("none") << QStringList{} << QString() << QString();
    QTest::newRow("one") << QStringList{u"translate.googleapis.com"_s} << u"translate.googleapis.com"_s
                         << u"1.2.3.4 translate.googleapis.com"_s;
    // Hosts are joined with '/' in the representation, and each gets an "ip host" line, joined by
    // '\n' with no trailing line end.
    QTest::newRow("two") << QStringList{u"translate.googleapis.com"_s, u"translate.google.com"_s}
                         << u"translate.googleapis.com/translate.google.com"_s
                         << u"1.2.3.4 translate.googleapis.com\n1.2.3.4 translate.google.com"_s;
}

void TestExport::hostsRepr()
{
    QFETCH(QStringList, hosts);
    QFETCH(QString, repr);
    QFETCH(QString, lines);
    QCOMPARE(save_hosts_repr(hosts), repr);
    QCOMPARE(hosts_lines(u"1.2.3.4"_s, hosts), lines);
}

// Runs without a GUI application, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
