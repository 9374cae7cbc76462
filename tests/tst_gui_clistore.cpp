/*
 * Checks that the separately built command-line program reads the settings store a window wrote
 * and runs from it. The window's first construction writes every default, and the test then sets
 * host, template, language, repeat, timeout, saved hosts and one scan range, and syncs. run starts
 * the program three times (test, scan and hosts write), pointing XDG_CONFIG_HOME at the folder two
 * levels above the store file. It checks each run's output and its empty standard error. Finally
 * the store's bytes must be unchanged. A TLS test server on this thread answers the probes, so run
 * waits inside an event loop.
 */
#include "GuiTestEnv.h"
#include "MainWindow.h"
#include "ProcessRun.h"
#include "settings/Settings.h"
#include "TlsTestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The command line reads the store that the window wrote, font (a QFont) and all, and
// uses its values without a word on standard error.
class TestGuiCliStore : public QObject
{
    Q_OBJECT

    TlsTestServer server;
    // Set in readsTheWindowsStore before any run, because run derives the child's configuration
    // folder from it.
    QString storeFile;

    static QString cliPath()
    {
#ifdef PINGLARK_CLI_PATH
        // The program's path is fixed at build time; when it is undefined the result is empty, and
        // initTestCase skips the tests.
        return QString::fromUtf8(PINGLARK_CLI_PATH);
#else
        return QString();
#endif
    }

    using Result = ProcessRun;

    // Waits in an event loop, so that the test server on this thread keeps answering.
    Result run(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // <config>/Thornwick/Pinglark.conf is where the child looks when XDG_CONFIG_HOME is <config>.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QFileInfo(QFileInfo(storeFile).absolutePath()).absolutePath());
        // A fixed UTF-8 locale makes the child's output bytes predictable for the byte comparisons
        // below.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // Proxy variables are removed so the child connects straight to the loopback test server
        // instead of through a proxy named in this environment.
        for (const char* proxy :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            env.remove(QString::fromLatin1(proxy));
        p.setProcessEnvironment(env);
        p.setProgram(cliPath());
        p.setArguments(args);
        p.start();
        // A program that does not start within 10 s yields a default-constructed result, which the
        // finished check then rejects.
        if (!p.waitForStarted(10000))
            return {};
        // The child's standard input is closed, so a read from it ends at once instead of waiting.
        p.closeWriteChannel();
        return collectServingEvents(p, 60000);
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_LINUX
        QSKIP("the child's store is moved through XDG_CONFIG_HOME, which only Linux follows");
#endif
        if (cliPath().isEmpty() || !QFileInfo(cliPath()).isExecutable())
            QSKIP("pinglark-cli is not built");
        // Every run probes this server, so a server that failed to start is reported here and not
        // as odd program output.
        QVERIFY(server.isValid());
        QVERIFY(initGuiTest());
    }

    void readsTheWindowsStore()
    {
        {
            // First start: the window writes every default, its font included.
            MainWindow w;
            QSettings* s = w.settings();
            storeFile = s->fileName();
            QCOMPARE(Settings::font(*s).typeId(), int(QMetaType::QFont));
            s->setValue(Settings::kLanguage, QStringLiteral("en_US"));
            s->setValue(Settings::kHost, TlsTestServer::host());
            s->setValue(Settings::kTemplate, server.urlTemplate(TlsTestServer::Endpoint::Good));
            // One attempt and a 2 s timeout keep each probe of the local server short.
            s->setValue(Settings::kRepeat, 1);
            s->setValue(Settings::kTimeout, 2.0);
            Settings::setSaveHosts(*s, {QStringLiteral("a.test"), QStringLiteral("b.test")});
            // One enabled range, a /30; the scan below must report exactly its addresses .1 and
            // .2.
            Settings::setScanRanges(*s, {{true, QStringLiteral("127.9.0.0/30"), QStringLiteral("loopback")}});
            // sync writes the store to disk before the window is destroyed and the child reads it;
            // the status check catches a failed write.
            s->sync();
            QCOMPARE(s->status(), QSettings::NoError);
        }
        QFile file(storeFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY2(stored.contains("font=@Variant("), stored.constData());

        QTemporaryDir work;
        // Host, template and language: the English CSV header and a passing probe.
        QFile list(work.filePath(QStringLiteral("list.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("127.0.0.1\n");
        list.close();
        // Because the stored language is en_US, the CSV header must be the English one. --ca-file
        // makes the child trust the test server's certificate.
        Result r = run({QStringLiteral("test"), list.fileName(), QStringLiteral("--csv"),
                        QStringLiteral("--ca-file"), server.caFile()});
        QVERIFY(r.finished);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(r.exitCode, 0);
        // Only the start is compared, because the measured time after the comma varies.
        QVERIFY2(r.out.startsWith("IP,Response time(ms)\n127.0.0.1,"), r.out.constData());

        // The enabled scan ranges.
        r = run({QStringLiteral("scan"), QStringLiteral("--timeout"), QStringLiteral("2"),
                 QStringLiteral("--ca-file"), server.caFile()});
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(r.exitCode, 0);
        QStringList found = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        // Sorting makes the comparison independent of the order in which the scan reports
        // addresses.
        found.sort();
        QCOMPARE(found, QStringList({QStringLiteral("127.9.0.1"), QStringLiteral("127.9.0.2")}));

        // The host names to pin.
        QFile hosts(work.filePath(QStringLiteral("hosts")));
        QVERIFY(hosts.open(QIODevice::WriteOnly));
        // An empty hosts file. Afterwards it must hold one line per saved host, in the stored
        // order, each with the given address.
        hosts.close();
        r = run({QStringLiteral("hosts"), QStringLiteral("write"), QStringLiteral("1.2.3.4"),
                 QStringLiteral("--hosts-file"), hosts.fileName()});
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        QCOMPARE(r.exitCode, 0);
        QVERIFY(hosts.open(QIODevice::ReadOnly));
        QCOMPARE(hosts.readAll(), QByteArray("1.2.3.4 a.test\n1.2.3.4 b.test\n"));

        // Read, never written.
        QVERIFY(file.seek(0));
        QCOMPARE(file.readAll(), stored);
    }
};

// A full application object, since the test builds a MainWindow.
QTEST_MAIN(TestGuiCliStore)
#include "tst_gui_clistore.moc"
