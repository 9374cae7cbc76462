/*
 * Checks StoreScan against QSettings itself. Each data row is written to a temporary INI file, and
 * the key list that StoreScan::keys returns must equal allKeys(). StoreScan::text must yield
 * exactly the string QSettings returns for values it reads as QString, and nothing for every other
 * type. A second test checks the same rules through the organisation-wide fallback store, with
 * fallbacks on and then off.
 */
#include "settings/StoreScan.h"
#include "TestEnv.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The scan must see a store exactly as QSettings does: the same key names, and the same
// text for every value that QSettings reads as text.
class TestStoreScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }

    void matchesQSettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("as the program writes it") << QByteArray(
            "[General]\nsaveHosts=a.test, b.test\n\n[appearance]\nlanguage=en_US\nstyle=fusion\n\n"
            "[scan]\nranges=@Variant(\\0\\0\\0\\t\\0\\0\\0\\0)\n\n[test]\nhost=h.test\n"
            "num_workers=96\ntemplate=https://{}/translate_a/element.js\ntimeout=1.5\n");
        QTest::newRow("keys before any section, General in any case")
            << QByteArray("top=1\n[GENERAL]\nmore=2\n[general]\nlast=3\n");
        QTest::newRow("comments and blank lines")
            << QByteArray("; a comment\n\n  [s]  \n; key=no\nk = v ; trailing comment\n   \nx=1\n");
        QTest::newRow("lines without =") << QByteArray("[s]\njunk line\nk=v\n");
        QTest::newRow("escaped key names")
            << QByteArray("[a%20b]\nc\\d=1\n%U4E2D=2\n%41%42=3\nbad%zz=4\nend%=5\n[%General]\nk=6\n");
        QTest::newRow("sections repeated, keys repeated")
            << QByteArray("[s]\nk=1\n[t]\nk=2\n[s]\nk=3\nj=4\nj=5\n");
        QTest::newRow("quotes hold = ; , and line ends")
            << QByteArray("[s]\nq=\"a=b; c, d\"\nr=\"two\nlines\"\nafter=1\n");
        QTest::newRow("escaped line end continues the line") << QByteArray("[s]\nk=a\\\nb\nnext=1\n");
        // The row starts with the UTF-8 byte order mark, and every line ends in CR LF.
        QTest::newRow("CR LF and BOM") << QByteArray("\xef\xbb\xbf[s]\r\nk=v\r\nj = w \r\n");
        QTest::newRow("unclosed section") << QByteArray("[s\nk=v\n");
        // Mixes values QSettings returns as QString with others: an unquoted comma gives a
        // QStringList, and @Rect gives a QRect. So each rule is checked on each kind.
        QTest::newRow("plain and not plain values") << QByteArray(
            "[v]\nblank=  spaced out  \nquoted=\"  kept  \"  \nmixed=\"a\" b \nlist=a, b\n"
            "qlist=\"a, b\"\nesc=tab\\there \\\"q\\\" back\\\\slash\nhex=\\x41\\x42z\\x\n"
            "oct=\\101\\0end\nunknown=a\\qb\nat=@@at\natplain=@home\ninvalid=@Invalid()\n"
            "bytes=@ByteArray(abc)\nrect=@Rect(1 2 3 4)\nutf8=\xe4\xb8\xad\xe6\x96\x87\nempty=\n"
            "emptylist=@Invalid()\n");
    }

    void matchesQSettings()
    {
        QFETCH(QByteArray, ini);
        QTemporaryDir dir;
        // The directory and its file are removed when dir goes out of scope, so rows never share a
        // file.
        const QString path = dir.filePath(QStringLiteral("store.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();

        const QSettings store(path, QSettings::IniFormat);
        const QStringList keys = StoreScan::keys(store);
        QCOMPARE(keys, store.allKeys());
        for (const QString& key : keys) {
            const QVariant value = store.value(key);
            const std::optional<QString> text = StoreScan::text(store, key);
            // A QString value needs text equal to it. Any other type, such as the QStringList from
            // "list=a, b", needs text to be empty.
            if (value.typeId() == QMetaType::QString) {
                QVERIFY2(text, qPrintable(key));
                QCOMPARE(*text, value.toString());
            } else {
                // The failure message shows the key and whatever text the scan wrongly produced.
                QVERIFY2(!text, qPrintable(key + u'=' + text.value_or(QString())));
            }
        }
        // A key absent from the store must give no text rather than an empty string.
        QVERIFY(!StoreScan::text(store, QStringLiteral("no/such/key")));
    }

    // A key found in the organisation's file counts as the store's, as QSettings has it.
    void fallbackFiles()
    {
        const std::unique_ptr<QSettings> org(
            new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ScanOrg")));
        org->setValue(QStringLiteral("shared/key"), QStringLiteral("from the organisation"));
        org->setValue(QStringLiteral("both"), QStringLiteral("organisation"));
        // Each store is synced before the scan reads it, so its values are in its file.
        org->sync();
        QSettings app(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("ScanOrg"),
                      QStringLiteral("ScanApp"));
        app.setValue(QStringLiteral("own"), QStringLiteral("1"));
        app.setValue(QStringLiteral("both"), QStringLiteral("application"));
        app.sync();

        QCOMPARE(StoreScan::keys(app), app.allKeys());
        // "both" sits in both files yet is listed once, and the keys come out in sorted order.
        QCOMPARE(StoreScan::keys(app),
                 QStringList({QStringLiteral("both"), QStringLiteral("own"), QStringLiteral("shared/key")}));
        // Where both files hold a key, the application's value wins over the organisation's.
        QCOMPARE(StoreScan::text(app, QStringLiteral("both")), QStringLiteral("application"));
        QCOMPARE(StoreScan::text(app, QStringLiteral("shared/key")), QStringLiteral("from the organisation"));

        // With fallbacks off, the organisation's keys must vanish from the scan's list and from
        // its lookups.
        app.setFallbacksEnabled(false);
        QCOMPARE(StoreScan::keys(app), app.allKeys());
        QVERIFY(!StoreScan::text(app, QStringLiteral("shared/key")));
    }
};

// Runs the tests with no GUI application object; the moc include supplies the Q_OBJECT code for
// this class.
QTEST_GUILESS_MAIN(TestStoreScan)
#include "tst_storescan.moc"
