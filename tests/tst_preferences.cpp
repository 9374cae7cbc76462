// The preferences store: its readers fall back and clamp, and it never adds a key to the
// main store, whose exact ten keys decide whether the window resets it.
#include "TestEnv.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each test function opens its stores through Preferences and Settings and clears them before it
// returns.
class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }

    // Each stored value is read three ways. Numbers outside a range are clamped to the nearer
    // bound, text that does not parse gives the default, and every number row leaves the bool
    // reader at true.
    void readers_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<bool>("asBool");
        // Defaults: 7, 2.5, true; ranges [1, 10] and [0.5, 5.0].
        QTest::newRow("absent") << QVariant() << 7 << 2.5 << true;
        QTest::newRow("in range") << QVariant(3) << 3 << 3.0 << true;
        // 99 clamps to the upper bounds, 10 and 5.0.
        QTest::newRow("too large") << QVariant(99) << 10 << 5.0 << true;
        // -4 clamps to the lower bounds, 1 and 0.5.
        QTest::newRow("negative") << QVariant(-4) << 1 << 0.5 << true;
        // A number stored as text, as an INI file gives values back, is parsed before clamping.
        QTest::newRow("text of a number") << QVariant(QStringLiteral("4")) << 4 << 4.0 << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << 7 << 2.5 << true;
        // "nan" gives the defaults, not a clamped bound.
        QTest::newRow("nan") << QVariant(QStringLiteral("nan")) << 7 << 2.5 << true;
        // Text booleans are read regardless of case and surrounding spaces, as the " True " row
        // shows.
        QTest::newRow("ini false") << QVariant(QStringLiteral("false")) << 7 << 2.5 << false;
        QTest::newRow("ini true") << QVariant(QStringLiteral(" True ")) << 7 << 2.5 << true;
        QTest::newRow("bool false") << QVariant(false) << 7 << 2.5 << false;
    }
    // Clearing before and after keeps rows from seeing one another's values. The "absent" row
    // writes nothing, so the key is missing.
    void readers()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, asInt);
        QFETCH(double, asDouble);
        QFETCH(bool, asBool);
        // Preferences::open returns a new QSettings; the unique_ptr owns and deletes it.
        const std::unique_ptr<QSettings> store(Preferences::open());
        store->clear();
        const QString key = QStringLiteral("group/value");
        if (stored.isValid())
            store->setValue(key, stored);
        QCOMPARE(Preferences::readInt(*store, key, 7, 1, 10), asInt);
        QCOMPARE(Preferences::readDouble(*store, key, 2.5, 0.5, 5.0), asDouble);
        QCOMPARE(Preferences::readBool(*store, key, true), asBool);
        store->clear();
    }

    // Native and portable alike: a preference lives beside the main store, never in it.
    void keepsTheMainStoreExact_data()
    {
        QTest::addColumn<bool>("portable");
        QTest::newRow("native") << false;
        QTest::newRow("portable") << true;
    }
    void keepsTheMainStoreExact()
    {
        QFETCH(bool, portable);
        // In the portable row, a marker file in this folder, set as the program folder, puts both
        // stores in portable mode.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (portable) {
            QFile marker(QDir(folder.path()).filePath(SettingsStore::portableMarkerName()));
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.close();
            SettingsStore::setProgramFolderForTesting(folder.path());
        }
        {
            const std::unique_ptr<QSettings> main(Settings::openStore());
            Settings::writeDefaults(*main, QStringLiteral("fusion"), QVariant());
            const std::unique_ptr<QSettings> prefs(Preferences::open());
            prefs->setValue(QStringLiteral("group/value"), 5);
            // The preference is flushed before the file names are compared and the stores closed.
            prefs->sync();
            QVERIFY(prefs->fileName() != main->fileName());
            if (portable) {
                // A portable preferences file sits directly in the program folder, under its own
                // file name.
                QCOMPARE(QFileInfo(prefs->fileName()).dir().absolutePath(),
                         QDir(folder.path()).absolutePath());
                QCOMPARE(QFileInfo(prefs->fileName()).fileName(),
                         SettingsStore::portablePreferencesFileName());
            }
        }
        const std::unique_ptr<QSettings> main(Settings::openStore());
        // After a preference write, the main store still holds exactly the keys writeDefaults gave
        // it.
        QVERIFY(Settings::hasExactKeys(*main));
        const std::unique_ptr<QSettings> prefs(Preferences::open());
        QCOMPARE(prefs->value(QStringLiteral("group/value")).toInt(), 5);
        // Both stores and the program folder are reset, so the next row starts native and empty.
        prefs->clear();
        main->clear();
        SettingsStore::setProgramFolderForTesting({});
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
