// What a new user meets when the window starts: the settings are the user's own and stay
// as they were left, whatever else of the organisation or the machine is in the native
// store (an installer's record); a portable copy keeps them beside the program and says so
// when it cannot; the first window fits a small screen at a high display scale; and
// --version and --help answer without a window.
//
// The process runs on a 1280 × 800 screen at a display scale of 150 % (set in main), so
// every window here is laid out as on such a screen. On Windows the native stores are the registry of the
// Wine prefix the tests share: what the test changes there is put back at its end.

#include "GuiTestEnv.h"
#include "MainWindow.h"
#include "ModalHelper.h"
#include "ProcessRun.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString cliPath()
{
#ifdef PINGLARK_CLI_PATH
    return QStringLiteral(PINGLARK_CLI_PATH);
#else
    return {};
#endif
}

QString appPath()
{
#ifdef PINGLARK_APP_PATH
    return QStringLiteral(PINGLARK_APP_PATH);
#else
    return {};
#endif
}

// One native store of the organisation, exactly as it is (nothing merged in).
std::unique_ptr<QSettings> nativeStore(QSettings::Scope scope, const QString& application)
{
    auto s = std::make_unique<QSettings>(QSettings::NativeFormat, scope, u"Thornwick"_s, application);
    s->setFallbacksEnabled(false);
    return s;
}

// Keys set in a native store for one test and taken out again (or given back their old
// values) when it ends.
class ForeignKeys
{
public:
    ForeignKeys(QSettings::Scope scope, const QString& application, const std::map<QString, QVariant>& keys)
        : m_scope(scope), m_application(application)
    {
        const auto s = nativeStore(scope, application);
        for (const auto& [key, value] : keys) {
            m_old[key] = s->contains(key) ? s->value(key) : QVariant();
            s->setValue(key, value);
        }
        s->sync();
        m_ok = s->status() == QSettings::NoError;
    }
    ~ForeignKeys()
    {
        const auto s = nativeStore(m_scope, m_application);
        for (const auto& [key, old] : m_old) {
            if (old.isValid())
                s->setValue(key, old);
            else
                s->remove(key);
        }
    }
    bool ok() const { return m_ok; }

private:
    QSettings::Scope m_scope;
    QString m_application;
    std::map<QString, QVariant> m_old;
    bool m_ok = false;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QStringList sortedKeys(const QSettings& store)
{
    QStringList keys = store.allKeys();
    keys.sort();
    return keys;
}

QStringList tenKeys()
{
    QStringList keys = Settings::allKeys();
    keys.sort();
    return keys;
}

const QStringList kOwnHosts{u"one.example"_s, u"two.example"_s};
const QString kOwnTemplate = u"https://{}/own-template"_s;

} // namespace

class TestGuiFirstStart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_userFolder;   // Linux: what XDG_CONFIG_HOME names for a child
    QString m_systemFolder; // Linux: what XDG_CONFIG_DIRS names for a child
    std::map<QString, QVariant> m_kept;

    // The user's store as the window leaves it, with the template and host names of the
    // user's own choosing.
    static void writeOwnSettings(const QString& language = u"zh_CN"_s)
    {
        const std::unique_ptr<QSettings> s(Settings::openStore());
        Settings::writeDefaults(*s, QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
        s->setValue(Settings::kLanguage, language);
        s->setValue(Settings::kTemplate, kOwnTemplate);
        Settings::setSaveHosts(*s, kOwnHosts);
        s->sync();
        QCOMPARE(s->status(), QSettings::NoError);
    }

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!m_userFolder.isEmpty())
            env.insert(u"XDG_CONFIG_HOME"_s, m_userFolder);
        if (!m_systemFolder.isEmpty())
            env.insert(u"XDG_CONFIG_DIRS"_s, m_systemFolder);
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s); // without this process's screen file
        return env;
    }

    // The host names the command line at `cli` pins: "hosts show" names each.
    QString cliHosts(const QString& cli, const QProcessEnvironment& env) const
    {
        const QString hosts = m_work.filePath(u"hosts"_s);
        writeFile(hosts, "127.0.0.1 localhost\n");
        const ProcessRun r = runProcess(cli, {u"hosts"_s, u"show"_s, u"--hosts-file"_s, hosts}, 60000, env);
        if (!r.finished || !r.err.isEmpty())
            return QString::fromUtf8(r.report());
        QStringList lines = r.outText().split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.simplified();
        return lines.join(u'\n');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(initGuiTest());
        QVERIFY(m_work.isValid());
#ifdef Q_OS_WIN
        const auto own = nativeStore(QSettings::UserScope, u"Pinglark"_s);
        for (const QString& key : own->allKeys())
            m_kept[key] = own->value(key);
#else
        // The machine-wide store of this process, in a scratch folder too.
        m_systemFolder = m_work.filePath(u"system"_s);
        QVERIFY(QDir().mkpath(m_systemFolder));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_systemFolder);
        const std::unique_ptr<QSettings> s(Settings::openStore());
        m_userFolder = QFileInfo(QFileInfo(s->fileName()).absolutePath()).absolutePath();
#endif
    }

    void cleanupTestCase()
    {
#ifdef Q_OS_WIN
        const auto own = nativeStore(QSettings::UserScope, u"Pinglark"_s);
        own->clear();
        for (const auto& [key, value] : m_kept)
            own->setValue(key, value);
#endif
    }

    void init()
    {
        nativeStore(QSettings::UserScope, u"Pinglark"_s)->clear();
    }

    void cleanup()
    {
        cancelModalWatchers();
        SettingsStore::setProgramFolderForTesting({});
    }

    // An installer keeps its record under the machine's key of the same name, and another
    // program of the organisation may keep its own keys: neither is the user's, so the
    // window starts with the user's settings as they were, and the command line uses them.
    void machineAndOrganisationKeysLeaveTheUsersAlone()
    {
        const ForeignKeys installer(
            QSettings::SystemScope, u"Pinglark"_s,
            {{u"Default"_s, u"C:\\Program Files\\Pinglark"_s}, {u"Start Menu Folder"_s, u"Pinglark"_s}});
        QVERIFY(installer.ok());
        const ForeignKeys organisation(QSettings::UserScope, QString(), {{u"OtherProgram/key"_s, 1}});
        QVERIFY(organisation.ok());
        writeOwnSettings();

        {
            MainWindow w;
            QCOMPARE(w.ui->statusbar->currentMessage(), QString());
            QCOMPARE(sortedKeys(*w.settings()), tenKeys());
            QCOMPARE(Settings::requestTemplate(*w.settings()), kOwnTemplate);
            QCOMPARE(Settings::saveHosts(*w.settings()), kOwnHosts);
        }
        const std::unique_ptr<QSettings> after(Settings::openStore());
        QCOMPARE(Settings::requestTemplate(*after), kOwnTemplate);

        if (cliPath().isEmpty())
            QSKIP("needs the built pinglark-cli");
        QCOMPARE(cliHosts(cliPath(), childEnvironment()),
                 u"one.example not pinned\ntwo.example not pinned"_s);
    }

    // With the marker beside the program the settings are an INI file there: the first start
    // writes the defaults into it, the next keeps what the user changed, the user's native
    // store is never touched, and the command line beside it reads the same file.
    void portableCopyKeepsItsSettingsBesideIt()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(SettingsStore::portableMarkerName()), "portable\n");
        SettingsStore::setProgramFolderForTesting(folder.path());
        const QString ini = folder.filePath(SettingsStore::portableFileName());

        {
            MainWindow w;
            QCOMPARE(w.ui->statusbar->currentMessage(), MainWindow::tr("设置初始化完成"));
            QCOMPARE(QFileInfo(w.settings()->fileName()), QFileInfo(ini));
            w.settings()->setValue(Settings::kTemplate, kOwnTemplate);
            Settings::setSaveHosts(*w.settings(), kOwnHosts);
        }
        QVERIFY(QFileInfo(ini).isFile());
        {
            MainWindow w;
            QCOMPARE(w.ui->statusbar->currentMessage(), QString());
            QCOMPARE(Settings::requestTemplate(*w.settings()), kOwnTemplate);
        }
        QCOMPARE(nativeStore(QSettings::UserScope, u"Pinglark"_s)->allKeys(), QStringList());

        if (cliPath().isEmpty())
            QSKIP("needs the built pinglark-cli");
        const QString copy = folder.filePath(QFileInfo(cliPath()).fileName());
        QVERIFY(QFile::copy(cliPath(), copy));
        QProcessEnvironment env = childEnvironment();
#ifdef Q_OS_WIN
        // The copy finds the build's DLLs where the original does.
        const QString built = QFileInfo(cliPath()).absolutePath();
        env.insert(u"PATH"_s, QDir::toNativeSeparators(built) + u';' +
                                  QDir::toNativeSeparators(QDir::cleanPath(built + u"/../.."_s)) + u';' +
                                  env.value(u"PATH"_s));
#endif
        QCOMPARE(cliHosts(copy, env), u"one.example not pinned\ntwo.example not pinned"_s);
        // The original, without the marker, still reads the user's own store.
        SettingsStore::setProgramFolderForTesting({});
        writeOwnSettings();
        Settings::setSaveHosts(*std::unique_ptr<QSettings>(Settings::openStore()), {u"native.example"_s});
        QCOMPARE(cliHosts(cliPath(), childEnvironment()), u"native.example not pinned"_s);
    }

    // A portable copy in a folder the user may not write keeps nothing: the window says so
    // and where, once, and does not fall back to another store.
    void portableCopyThatCannotSaveSaysSo()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath(SettingsStore::portableMarkerName()), "portable\n");
        // A folder where the settings file would be: no user, root included, can write it.
        const QString ini = folder.filePath(SettingsStore::portableFileName());
        QVERIFY(QDir().mkpath(ini));
        SettingsStore::setProgramFolderForTesting(folder.path());

        QString title;
        QString text;
        const auto shown = onNextModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        MainWindow w;
        w.show();
        QTRY_VERIFY(*shown);
        QCOMPARE(title, MainWindow::tr("错误"));
        QVERIFY2(text.contains(QDir::toNativeSeparators(ini)), qPrintable(text));
        QVERIFY2(text.contains(SettingsStore::portableMarkerName()), qPrintable(text));
        // It runs on the defaults, and nothing went elsewhere.
        QCOMPARE(Settings::requestTemplate(*w.settings()), DefaultConfig().template_);
        QCOMPARE(nativeStore(QSettings::UserScope, u"Pinglark"_s)->allKeys(), QStringList());

        // Once a run: resetting the settings fails the same way without a second box.
        const auto again = onNextModal<QMessageBox>([](QMessageBox* box) { box->accept(); }, 500);
        w._reset_settings();
        QTest::qWait(700);
        QVERIFY(!*again);
    }

    // At 150 % the form's 800 × 600 is larger than the 853 × 533 the screen holds: the first
    // window is fitted into the free area, frame, menu and status bar included.
    void firstWindowFitsTheScreen()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect available = w.screen()->availableGeometry();
        QVERIFY2(available.width() < 800 || available.height() < 600, "the screen is not small");
        QVERIFY2(available.contains(w.frameGeometry()),
                 qPrintable(u"%1,%2 %3x%4 outside %5x%6"_s.arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        const QRect status(w.statusBar()->mapToGlobal(QPoint(0, 0)), w.statusBar()->size());
        QVERIFY(w.statusBar()->isVisible());
        QVERIFY(available.contains(status));
    }

    void versionAndHelpOpenNoWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");
        const QString version = u"pinglark " PINGLARK_VERSION "\n"_s;
        QTest::newRow("--version") << QStringList{u"--version"_s} << u"en_US"_s << QStringList{version};
        QTest::newRow("-v") << QStringList{u"-v"_s} << u"zh_CN"_s << QStringList{version};
        QTest::newRow("--help, English") << QStringList{u"--help"_s} << u"en_US"_s
                                         << QStringList{QFileInfo(appPath()).fileName() + u" [options]"_s,
                                                        u"Finds Google front-end addresses"_s, u"--version"_s,
                                                        u"--tray"_s, u"Start hidden in the system tray"_s};
        QTest::newRow("-h, Chinese") << QStringList{u"-h"_s} << u"zh_CN"_s
                                     << QStringList{u"找出仍能为谷歌网页翻译接口"_s, u"pinglark-cli"_s,
                                                    u"--tray"_s, u"启动时隐藏在系统托盘中"_s};
        QTest::newRow("--help-all lists Qt's options")
            << QStringList{u"--help-all"_s} << u"en_US"_s
            << QStringList{u"--platform"_s, u"--qwindowgeometry"_s};
    }

    // The answer, in the window's language, on standard output; the program ends at once
    // (an opened window would keep it running until the test gives up).
    void versionAndHelpOpenNoWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        if (appPath().isEmpty())
            QSKIP("needs the built pinglark");
        writeOwnSettings(language);
        const ProcessRun r = runProcess(appPath(), args, 30000, childEnvironment());
        QVERIFY2(r.ok(), r.report().constData());
        const QString out = r.outText().remove(u'\r');
        if (expected.size() == 1 && expected.first().endsWith(u'\n'))
            QCOMPARE(out, expected.first());
        for (const QString& part : expected)
            QVERIFY2(out.contains(part), qPrintable(part + u" missing from:\n"_s + out));
        // Asking changes no setting.
        QCOMPARE(Settings::language(*std::unique_ptr<QSettings>(Settings::openStore())), language);
    }
};

int main(int argc, char** argv)
{
    // Before the application object: the offscreen platform with one 1280 × 800 screen at
    // 150 % (144 dpi), as a small laptop's with Windows' display scale at 150 %.
    QTemporaryDir platform;
    const QString config = platform.filePath(u"screen.json"_s);
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    f.write(R"({"windowFrameMargins": true, "screens": [{"name": "laptop", "x": 0, "y": 0,
        "width": 1280, "height": 800, "logicalDpi": 144, "logicalBaseDpi": 96, "dpr": 1.0}]})");
    f.close();
    // Named relative to the folder it is in: the platform's arguments are separated by ':',
    // which a Windows path holds after its drive letter.
    const QString started = QDir::currentPath();
    QDir::setCurrent(platform.path());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
    QApplication app(argc, argv);
    QDir::setCurrent(started);
    TestGuiFirstStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gui_firststart.moc"
