// On Windows the settings store is the registry (QSettings' native format): the ten keys
// the window writes, its font included, come back from a fresh store and from the
// registry itself, and the command line reads the same store. The store is the user's
// own, so the test keeps what was there and puts it back.

#include "TestEnv.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// A text value read straight from the registry, under HKEY_CURRENT_USER.
QString registryText(const wchar_t* key, const wchar_t* name)
{
    wchar_t buffer[512] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buffer);
}
#endif

const ScanRangeList kRanges{{true, u"192.0.2.0/24"_s, u"文档用的地址"_s}, {false, u"2001:db8::/120"_s, {}}};
const QStringList kSaveHosts{u"one.example"_s, u"two.example"_s};

} // namespace

class TestGuiSettingsRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tenKeysRoundTrip();
    void commandLineReadsTheSameStore();

private:
    std::map<QString, QVariant> m_kept;
    bool m_keep = false;
};

void TestGuiSettingsRegistry::initTestCase()
{
    englishChildMessages();
    QTemporaryDir* history = new QTemporaryDir;
    qputenv("PINGLARK_HOSTS_HISTORY", QFile::encodeName(history->filePath(u"hosts-history"_s)));
#ifndef Q_OS_WIN
    QSKIP("the registry is Windows' own (tst_gui_clistore covers the INI store)");
#else
    const std::unique_ptr<QSettings> store(Settings::openStore());
    for (const QString& key : store->allKeys())
        m_kept[key] = store->value(key);
    m_keep = true;
#endif
}

void TestGuiSettingsRegistry::cleanupTestCase()
{
    if (!m_keep)
        return;
    const std::unique_ptr<QSettings> store(Settings::openStore());
    store->clear();
    for (const auto& [key, value] : m_kept)
        store->setValue(key, value);
    store->sync();
}

void TestGuiSettingsRegistry::tenKeysRoundTrip()
{
#ifdef Q_OS_WIN
    const QFont font(u"Arial"_s, 13);
    {
        const std::unique_ptr<QSettings> store(Settings::openStore());
        QCOMPARE(store->format(), QSettings::NativeFormat);
        QCOMPARE(store->fileName(), u"\\HKEY_CURRENT_USER\\Software\\Thornwick\\Pinglark"_s);
        Settings::writeDefaults(*store, u"Fusion"_s, font);
        store->setValue(Settings::kLanguage, u"en_US"_s);
        Settings::setScanRanges(*store, kRanges);
        store->setValue(Settings::kHost, u"h.example"_s);
        store->setValue(Settings::kTemplate, u"https://{ip}/check?q=1"_s);
        store->setValue(Settings::kNumWorkers, 7);
        store->setValue(Settings::kTimeout, 2.5);
        store->setValue(Settings::kRepeat, 3);
        Settings::setSaveHosts(*store, kSaveHosts);
        store->sync();
        QCOMPARE(store->status(), QSettings::NoError);
    }
    const std::unique_ptr<QSettings> fresh(Settings::openStore());
    QVERIFY(Settings::hasExactKeys(*fresh));
    QCOMPARE(Settings::style(*fresh), u"Fusion"_s);
    QCOMPARE(Settings::font(*fresh).value<QFont>(), font);
    QCOMPARE(Settings::language(*fresh), u"en_US"_s);
    QCOMPARE(Settings::scanRanges(*fresh), kRanges);
    QCOMPARE(Settings::host(*fresh), u"h.example"_s);
    QCOMPARE(Settings::requestTemplate(*fresh), u"https://{ip}/check?q=1"_s);
    QCOMPARE(Settings::numWorkers(*fresh), 7);
    QCOMPARE(Settings::timeout(*fresh), 2.5);
    QCOMPARE(Settings::repeat(*fresh), 3);
    QCOMPARE(Settings::saveHosts(*fresh), kSaveHosts);
    // In the registry itself, not in a file beside it.
    QCOMPARE(registryText(L"Software\\Thornwick\\Pinglark\\test", L"host"), u"h.example"_s);
    QCOMPARE(registryText(L"Software\\Thornwick\\Pinglark\\appearance", L"language"), u"en_US"_s);
#endif
}

void TestGuiSettingsRegistry::commandLineReadsTheSameStore()
{
#if defined(Q_OS_WIN) && defined(PINGLARK_CLI_PATH)
    // The stored host list is what "hosts write" pins when no --hosts is given.
    {
        const std::unique_ptr<QSettings> store(Settings::openStore());
        Settings::writeDefaults(*store, u"Fusion"_s, QFont(u"Arial"_s, 13));
        Settings::setSaveHosts(*store, kSaveHosts);
        store->sync();
    }
    QTemporaryDir dir;
    const QString hosts = dir.filePath(u"hosts"_s);
    QFile f(hosts);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("127.0.0.1 localhost\r\n");
    f.close();
    QProcess cli;
    cli.start(QStringLiteral(PINGLARK_CLI_PATH),
              {u"hosts"_s, u"write"_s, u"--hosts-file="_s + hosts, u"192.0.2.7"_s});
    QVERIFY(cli.waitForFinished(60000));
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    // Wine runs every program elevated and records no folder owner, so the version an
    // elevated write keeps first has no trusted folder there; the refusal still names the
    // stored hosts.
    if (err.contains(u"does not belong to the administrators"_s)) {
        QVERIFY2(err.contains(u" for one.example, two.example: "_s), qPrintable(err));
        return;
    }
    QCOMPARE(err, QString());
    QCOMPARE(cli.exitCode(), 0);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("127.0.0.1 localhost\r\n192.0.2.7 one.example\r\n192.0.2.7 two.example\r\n"));
#elif defined(Q_OS_WIN)
    QSKIP("needs the built pinglark-cli");
#endif
}

QTEST_MAIN(TestGuiSettingsRegistry)
#include "tst_gui_settings_registry.moc"
