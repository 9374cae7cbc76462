// Starting with the system: the entry names the program's own path, quoted so that the
// desktop (or Windows) reads back exactly that path and the one tray argument, refuses a
// path it could not carry, and is written, recognised and removed only where the test
// points it (never the user's own autostart folder or Run key).
#include "TestEnv.h"
#include "autostart/Autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

#ifndef Q_OS_WIN
// How a desktop reads an Exec value, written here independently of the program: the
// string escapes first, then the quoting of each argument.
QStringList readExec(const QString& value)
{
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size()) {
                word += unescaped[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            quoted = inWord = true;
        } else if (c == u' ') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    // "%%" stands for a literal percent sign.
    for (QString& w : words)
        w.replace("%%"_L1, "%"_L1);
    return words;
}

QString entryFile()
{
    return Autostart::location();
}
#endif

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void cleanup() { QVERIFY(Autostart::disable().ok); }
#ifdef Q_OS_WIN
    // The scratch key goes with the test.
    void cleanupTestCase()
    {
        QSettings parent(u"HKEY_CURRENT_USER\\Software\\Thornwick\\PinglarkTests"_s, QSettings::NativeFormat);
        parent.remove(Autostart::locationForTesting().section(u'\\', -1));
    }
#endif

    void commandLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("accepted");
#ifdef Q_OS_WIN
        QTest::newRow("installed") << u"C:/Program Files/Pinglark/pinglark.exe"_s << true;
        QTest::newRow("native separators") << u"D:\\Tools\\Pinglark 2\\pinglark.exe"_s << true;
        QTest::newRow("percent and ampersand") << u"C:/a%b&c/pinglark.exe"_s << true;
        QTest::newRow("a quote") << u"C:/a\"b/pinglark.exe"_s << false;
#else
        QTest::newRow("installed") << u"/usr/bin/pinglark"_s << true;
        QTest::newRow("blank") << u"/opt/My Apps/pinglark"_s << true;
        QTest::newRow("shell and field characters")
            << u"/tmp/$HOME `id` \"x\" 100% \\n;|&/pinglark"_s << true;
        QTest::newRow("an equals sign") << u"/opt/a=b/pinglark"_s << false;
#endif
        QTest::newRow("a line break") << u"/opt/a\nExec=/bin/sh/pinglark"_s << false;
        QTest::newRow("a hidden format character") << u"/opt/a\u202Eb/pinglark"_s << false;
        QTest::newRow("relative") << u"pinglark"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    // The command line reads back as exactly the program and --tray, however the path is
    // spelt; what the format cannot carry is refused rather than written loosely.
    void commandLine()
    {
        QFETCH(QString, program);
        QFETCH(bool, accepted);
        const std::optional<QString> line = Autostart::commandLine(program);
        QCOMPARE(line.has_value(), accepted);
        const Autostart::Result enabled = Autostart::enable(program);
        QCOMPARE(enabled.ok, accepted);
        if (!accepted) {
            QVERIFY(!enabled.detail.isEmpty());
            QVERIFY(!Autostart::isEnabled(program));
            return;
        }
#ifdef Q_OS_WIN
        QCOMPARE(*line, u'"' + QDir::toNativeSeparators(program) + u"\" --tray"_s);
        // Read back by another reader of the registry.
        const QString key = Autostart::location().section(u'\\', 0, -2);
        QSettings run(key, QSettings::NativeFormat);
        QCOMPARE(run.value(u"Pinglark"_s).toString(), *line);
#else
        QCOMPARE(readExec(*line), (QStringList{program, u"--tray"_s}));
        QFile file(entryFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(u"\nExec="_s + *line + u'\n'), qPrintable(text));
        // The desktop's own checker, where it is installed.
        const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        if (!validate.isEmpty()) {
            QProcess p;
            p.start(validate, {file.fileName()});
            QVERIFY(p.waitForFinished(30000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput().constData());
        }
#endif
        QVERIFY(Autostart::isEnabled(program));
    }

    // Only the entry for this very program counts as on; turning it on replaces an entry
    // of another copy, and turning it off twice is no error.
    void enableReplacesAndDisableRemoves()
    {
#ifdef Q_OS_WIN
        const QString mine = u"C:/Program Files/Pinglark/pinglark.exe"_s;
        const QString other = u"C:/Users/me/Downloads/pinglark/pinglark.exe"_s;
#else
        const QString mine = u"/usr/bin/pinglark"_s;
        const QString other = u"/home/me/pinglark/pinglark"_s;
#endif
        QVERIFY(!Autostart::isEnabled(mine));
        QVERIFY(Autostart::enable(other).ok);
        QVERIFY(!Autostart::isEnabled(mine));
        QVERIFY(Autostart::isEnabled(other));
        QVERIFY(Autostart::enable(mine).ok);
        QVERIFY(Autostart::isEnabled(mine));
        QVERIFY(!Autostart::isEnabled(other));
        QVERIFY(Autostart::disable().ok);
        QVERIFY(!Autostart::isEnabled(mine));
        QVERIFY(Autostart::disable().ok);
    }

#ifndef Q_OS_WIN
    // An entry the user switched off in the desktop's own settings is off here too.
    void hiddenEntryIsOff_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("Hidden") << u"Hidden=true"_s;
        QTest::newRow("GNOME's switch") << u"X-GNOME-Autostart-enabled=false"_s;
    }
    void hiddenEntryIsOff()
    {
        QFETCH(QString, line);
        const QString program = u"/usr/bin/pinglark"_s;
        QVERIFY(Autostart::enable(program).ok);
        QFile file(entryFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        text.replace(u"X-GNOME-Autostart-enabled=true\n"_s, QString());
        text += line + u'\n';
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        QVERIFY(!Autostart::isEnabled(program));
    }

    // Where no test seam points, the folder is $XDG_CONFIG_HOME/autostart, and ~/.config
    // where that variable is unset or not an absolute path.
    void followsXdgConfigHome()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString seam = Autostart::locationForTesting();
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        Autostart::setLocationForTesting({});
        const auto restore = qScopeGuard([&] {
            Autostart::setLocationForTesting(seam);
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"conf"_s)));
        QCOMPARE(Autostart::location(), home.filePath(u"conf/autostart/org.thornwick.Pinglark.desktop"_s));
        QVERIFY(Autostart::enable(u"/usr/bin/pinglark"_s).ok);
        QVERIFY(QFile::exists(Autostart::location()));
        QVERIFY(Autostart::disable().ok);
        QVERIFY(!QFile::exists(Autostart::location()));
        qputenv("XDG_CONFIG_HOME", "relative/conf");
        QCOMPARE(Autostart::location(), home.filePath(u".config/autostart/org.thornwick.Pinglark.desktop"_s));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(Autostart::location(), home.filePath(u".config/autostart/org.thornwick.Pinglark.desktop"_s));
    }

    // A folder that cannot be made fails with where and why, and loses nothing.
    void unwritableFolderFails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString seam = Autostart::locationForTesting();
        const QString blocker = dir.filePath(u"autostart"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own file\n");
        file.close();
        Autostart::setLocationForTesting(blocker);
        const auto restore = qScopeGuard([&] { Autostart::setLocationForTesting(seam); });
        const Autostart::Result r = Autostart::enable(u"/usr/bin/pinglark"_s);
        QVERIFY(!r.ok);
        QVERIFY2(r.detail.contains(blocker), qPrintable(r.detail));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own file\n"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
