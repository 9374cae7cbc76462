#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// The scripts run from any checkout: they find the build and the shared bench kit
// (../shared/bench beside the project) from their own place, never at one machine's path.
class TestScripts : public QObject
{
    Q_OBJECT

    static QString sourceDir() { return QString::fromUtf8(PINGLARK_SOURCE_DIR); }

private slots:
    void pathsAreRelative_data()
    {
        QTest::addColumn<QString>("script");
        int rows = 0;
        for (const char* folder : {"bench", "scripts"}) {
            const QDir dir(sourceDir() + u'/' + QLatin1String(folder));
            for (const QString& name : dir.entryList({QStringLiteral("*.sh")}, QDir::Files, QDir::Name)) {
                const QString path = QLatin1String(folder) + u'/' + name;
                QTest::newRow(qPrintable(path)) << path;
                ++rows;
            }
        }
        QVERIFY(rows > 0);
    }

    void pathsAreRelative()
    {
        QFETCH(QString, script);
        QFile file(sourceDir() + u'/' + script);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());

        // Every mention of the shared bench kit reaches it through "..".
        const QRegularExpression kit(QStringLiteral("(\\S*)shared/bench"));
        for (auto it = kit.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QVERIFY2(m.captured(1).endsWith(QStringLiteral("../")), qPrintable(m.captured(0)));
        }

        // No variable is set to, or defaults to, an absolute path outside the system's folders
        // ("/nonexistent" is the conventional path that names nothing).
        const QRegularExpression assignment(
            QStringLiteral("^\\s*(?:export\\s+|local\\s+)?\\w+=(?:\\$\\{\\w+:?-)?[\"']?(/[^\\s\"'}]*)"),
            QRegularExpression::MultilineOption);
        static const QStringList system = {QStringLiteral("/usr/"),  QStringLiteral("/bin/"),
                                           QStringLiteral("/etc/"),  QStringLiteral("/dev/"),
                                           QStringLiteral("/proc/"), QStringLiteral("/tmp/"),
                                           QStringLiteral("/nonexistent")};
        for (auto it = assignment.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString path = m.captured(1);
            const bool allowed = std::any_of(system.cbegin(), system.cend(),
                                             [&path](const QString& s) { return path.startsWith(s); });
            QVERIFY2(allowed, qPrintable(m.captured(0).trimmed()));
        }
    }
};

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
