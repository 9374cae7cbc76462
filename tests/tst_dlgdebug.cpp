/*
 * Drives the IP-checker debug dialog through Qt Test. Tests build dialogs directly or through
 * MainWindow, fill the form widgets, click the debug button and read the results back from the log
 * browser. One TlsTestServer serves the HTTPS endpoints for every test; initTestCase creates it
 * and trusts it through an extra CA file. RefusingHttpServer serves plain-HTTP refusals whose
 * status text the test chooses. DebugWidgets finds the dialog's controls by object name and splits
 * the log into outcome lines and indented fact paragraphs, and lineFormats reports the colour and
 * weight of each line.
 */
#include "MainWindow.h"

#include "FindWidget.h"
#include "GuiTestEnv.h"
#include "ModalHelper.h"
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "dlgDebug.h"
#include "probe/ProbeEngine.h"
#include "settings/Settings.h"
#include "util/HtmlEscape.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QtTest>
#include <QtWidgets>

#include <memory>

using namespace Qt::StringLiterals;
using Endpoint = TlsTestServer::Endpoint;

namespace {

// A plain HTTP server on loopback whose every answer is a refusal with the given status
// line, so a test controls the failure message the probe client passes on.
class RefusingHttpServer : public QObject
{
public:
    // The status line is stored and sent verbatim, so any markup, quotes or control bytes the test
    // puts in it reach the client unchanged.
    explicit RefusingHttpServer(QByteArray statusLine) : m_statusLine(std::move(statusLine))
    {
        // The loop drains every pending connection, so connections that arrive together each get
        // their own handlers.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // Using the socket as the context object ties this handler to the socket's
                // lifetime, so it goes when the socket is deleted.
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // It replies only once a read holds the blank line that ends the request
                    // headers, and it ignores any request body.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    // Content-Length 0 with Connection: close lets the client finish at once; the
                    // disconnect that follows triggers the deleteLater handler below.
                    s->write(m_statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Listens on an ephemeral loopback port. If listening fails, serverPort stays 0, which is
        // why the tests check that port() is not 0.
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_statusLine;
};

// Typed handles to the dialog's controls, resolved once by object name. The pointers belong to the
// dialog's widget tree and are valid only while that dialog lives.
struct DebugWidgets
{
    explicit DebugWidgets(const QDialog* d)
        : ip(findWidget<QLineEdit>(d, "ipEdit")), host(findWidget<QLineEdit>(d, "hostEdit")),
          format(findWidget<QLineEdit>(d, "formatEdit")),
          timeout(findWidget<QDoubleSpinBox>(d, "spinBox_timeout")),
          times(findWidget<QSpinBox>(d, "spinBox_times")), button(findWidget<QPushButton>(d, "btnDebug")),
          log(findWidget<QTextBrowser>(d, "textBrowser"))
    {
    }
    // The log's outcome lines, one per attempt.
    QStringList lines() const { return logLines(false); }
    // The facts below them, in indented paragraphs.
    QStringList facts() const { return logLines(true); }
    // Walks every block of the log and keeps only the side asked for: a positive left margin marks
    // an indented fact paragraph, zero marks an outcome line. A paragraph holding several lines
    // joined by Unicode line separators comes back as one block, so its text is split and empty
    // pieces are dropped.
    QStringList logLines(bool facts) const
    {
        QStringList out;
        for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
            if ((b.blockFormat().leftMargin() > 0) != facts)
                continue;
            for (const QString& line : b.text().split(QChar::LineSeparator)) {
                if (!line.isEmpty())
                    out.append(line);
            }
        }
        return out;
    }

    QLineEdit* ip;
    QLineEdit* host;
    QLineEdit* format;
    QDoubleSpinBox* timeout;
    QSpinBox* times;
    QPushButton* button;
    QTextBrowser* log;
};

// The colour and weight of every non-blank character of the log, one entry per line.
QList<QPair<QColor, bool>> lineFormats(const QTextBrowser* log)
{
    // Iterates over fragments, which are runs of one character format inside a block. A line made
    // of several differently formatted fragments yields several entries, so the counts taken from
    // this list are lower bounds on the number of lines.
    QList<QPair<QColor, bool>> out;
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QStringList parts = f.text().split(QChar::LineSeparator);
            for (const QString& part : parts)
                if (!part.trimmed().isEmpty())
                    out.append(
                        {f.charFormat().foreground().color(), f.charFormat().fontWeight() >= QFont::Bold});
        }
    }
    return out;
}

} // namespace

// Test slots run in declaration order, and each data function runs before its test. The server
// member and its connection counters persist from one test to the next.
class TestDlgDebug : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TlsTestServer> server;
    // Takes ownership of the store that Settings::openStore returns, so it is deleted when the
    // pointer goes out of scope.
    std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }

    // A main window whose candidate list holds only `ip`, with the store pointing the
    // checker at the test server.
    std::unique_ptr<MainWindow> windowFor(const QString& ip, const QString& requestTemplate)
    {
        // Defaults are written first so that the language and template set next override them.
        // _update_ui is called only after all three writes and before the list is rewritten.
        auto w = std::make_unique<MainWindow>();
        Settings::writeDefaults(*w->settings(), QApplication::style()->objectName(),
                                QVariant::fromValue(QApplication::font()));
        // Chinese, so the dialog opened from this window shows the Chinese strings that the other
        // expectations use.
        w->settings()->setValue(Settings::kLanguage, u"zh_CN"_s);
        w->settings()->setValue(Settings::kTemplate, requestTemplate);
        w->_update_ui();
        auto* list = findWidget<QListWidget>(w.get(), "ipList");
        // Clearing, adding one item and selecting row 0 make `ip` both the only candidate and the
        // current one, which is the item _debug_ip opens the checker on.
        list->clear();
        list->addItem(ip);
        list->setCurrentRow(0);
        return w;
    }

private slots:
    void initTestCase()
    {
        // Every later widget test depends on this GUI setup succeeding before anything is built.
        QVERIFY(initGuiTest());
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        // Lets the probe verify certificates issued by the test server's own CA. cleanupTestCase
        // undoes this with an empty path.
        setExtraTrustedCaFileForTesting(server->caFile());
    }

    void cleanupTestCase() { setExtraTrustedCaFileForTesting({}); }

    // Runs after every test function, including those that stopped early on a failed check, so a
    // translator installed for an English row never leaks into the next test.
    void cleanup() { QCoreApplication::removeTranslator(MainWindow::translator()); }

    void formMatchesDescription()
    {
        // The constructor's address, host and template go straight into the three line edits. A
        // null parent leaves the stack object as its own owner.
        dlgDebug dlg(nullptr, u"1.2.3.4"_s, u"h.example"_s, u"https://{}/t"_s);
        DebugWidgets w(&dlg);
        QCOMPARE(dlg.objectName(), u"Dialog"_s);
        QCOMPARE(dlg.size(), QSize(544, 265));
        QCOMPARE(dlg.windowTitle(), u"调试"_s);
        QCOMPARE(findWidget<QGroupBox>(&dlg, "groupBox_network")->title(), u"网络参数"_s);
        QCOMPARE(findWidget<QGroupBox>(&dlg, "groupBox_debug")->title(), u"调试参数"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labIP")->text(), u"IP："_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labHost")->text(), u"主机："_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labFormat")->text(), u"请求模板："_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labTimeout")->text(), u"响应时间上限："_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labTimeoutUnit")->text(), u"s"_s);
        QCOMPARE(findWidget<QLabel>(&dlg, "labTimes")->text(), u"调试次数："_s);
        QCOMPARE(w.button->text(), u"调试"_s);
        QCOMPARE(w.ip->text(), u"1.2.3.4"_s);
        QCOMPARE(w.host->text(), u"h.example"_s);
        QCOMPARE(w.format->text(), u"https://{}/t"_s);
        // The timeout is in seconds; the unit is shown by the separate labTimeoutUnit label, which
        // is why the spin box suffix must stay empty.
        QCOMPARE(w.timeout->minimum(), 1.0);
        QCOMPARE(w.timeout->maximum(), 10.0);
        QCOMPARE(w.timeout->singleStep(), 0.5);
        QCOMPARE(w.timeout->decimals(), 2);
        QCOMPARE(w.timeout->value(), 2.5);
        QVERIFY(w.timeout->suffix().isEmpty());
        QCOMPARE(w.times->minimum(), 1);
        QCOMPARE(w.times->maximum(), 20);
        QCOMPARE(w.times->value(), 1);
        QVERIFY(w.log->isReadOnly());
        QVERIFY(w.log->toPlainText().isEmpty());
    }

    // The form and the log lines follow the language the dialog opens in. The title names
    // the dialog and the button what it does; the Chinese lines are the described ones.
    void languageOfFormAndLog_data()
    {
        // english decides whether the translator is installed before the dialog is constructed,
        // since the form's texts are fixed at construction.
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Chinese") << false << u"调试"_s << u"调试"_s
                                 << QStringList{u"成功 [1.2.3.4]：响应时间 42ms"_s,
                                                u"失败 [1.2.3.4]：(HTTPStatusError) 403 <b>no</b> & 'q'"_s,
                                                u"失败 [1.2.3.4]：(Timeout) "_s};
        QTest::newRow("English") << true << u"IP Checker"_s << u"Check"_s
                                 << QStringList{u"Success [1.2.3.4]: response time 42ms"_s,
                                                u"Failed [1.2.3.4]: (HTTPStatusError) 403 <b>no</b> & 'q'"_s,
                                                u"Failed [1.2.3.4]: (Timeout) "_s};
    }

    void languageOfFormAndLog()
    {
        QFETCH(bool, english);
        if (english)
            QCoreApplication::installTranslator(MainWindow::translator());
        dlgDebug dlg(nullptr, u"1.2.3.4"_s, u"h"_s, u"t"_s);
        // A line that arrives after a switch keeps the dialog's language.
        QCoreApplication::removeTranslator(MainWindow::translator());
        DebugWidgets w(&dlg);
        QTEST(dlg.windowTitle(), "title");
        QTEST(w.button->text(), "button");
        QCOMPARE(findWidget<QLabel>(&dlg, "labIP")->text(), english ? u"IP:"_s : u"IP："_s);
        // currentIP is set directly because the log lines name it and no run has started that
        // would fill it.
        dlg.currentIP = u"1.2.3.4"_s;
        // 0.042 seconds is logged as 42ms. The failure type goes in parentheses and the message
        // follows as literal text, markup included.
        dlg._success(0.042);
        dlg._fail(u"HTTPStatusError"_s, u"403 <b>no</b> & 'q'"_s);
        // An empty message still leaves the space after the parenthesised type, as the expected
        // lines end with "(Timeout) ".
        dlg._fail(u"Timeout"_s, QString());
        QTEST(w.lines(), "lines");
    }

    void htmlEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << u"timed out"_s << u"timed out"_s;
        QTest::newRow("markup") << u"<b>x</b>"_s << u"&lt;b&gt;x&lt;/b&gt;"_s;
        // Text that already looks like an entity must have its ampersand escaped exactly once,
        // giving &amp;lt;. This only works if the ampersand is replaced before the angle brackets.
        QTest::newRow("ampersand first") << u"&lt;"_s << u"&amp;lt;"_s;
        // Both quote kinds become entities, with the single quote written in numeric form.
        QTest::newRow("quotes") << u"\"a\" 'b'"_s << u"&quot;a&quot; &#39;b&#39;"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void htmlEscape()
    {
        QFETCH(QString, text);
        QTEST(html_escape(text), "escaped");
    }

    // Lines name the run's address; the message shows literally; colours and weight.
    void logLines()
    {
        dlgDebug dlg(nullptr, u"9.9.9.9"_s, u"h"_s, u"t"_s);
        DebugWidgets w(&dlg);
        // currentIP differs from the constructor's address, which shows that the log lines take
        // the run's address rather than the form's.
        dlg.currentIP = u"2001:db8::1"_s;
        // 0.1234 s is logged as 123ms, and 1.5 s is logged in seconds with two decimals, as 1.50s.
        dlg._success(0.1234);
        dlg._fail(u"HTTPStatusError"_s, u"403 <b>no</b> & 'q' \"r\""_s);
        dlg._fail(u"Timeout"_s, QString());
        dlg._success(1.5);
        QCOMPARE(w.lines(),
                 QStringList({u"成功 [2001:db8::1]：响应时间 123ms"_s,
                              u"失败 [2001:db8::1]：(HTTPStatusError) 403 <b>no</b> & 'q' \"r\""_s,
                              u"失败 [2001:db8::1]：(Timeout) "_s, u"成功 [2001:db8::1]：响应时间 1.50s"_s}));
        // Successes are expected in green and failures in red, and every outcome fragment is bold.
        // The two failure lines must supply at least two red entries.
        const QColor green(0x00, 0x80, 0x00), red(0xff, 0x00, 0x00);
        const QList<QPair<QColor, bool>> formats = lineFormats(w.log);
        QVERIFY(!formats.isEmpty());
        QCOMPARE(formats.first(), qMakePair(green, true));
        QCOMPARE(formats.last(), qMakePair(green, true));
        int reds = 0;
        for (const auto& f : formats) {
            QVERIFY(f.second);
            QVERIFY(f.first == green || f.first == red);
            reds += f.first == red;
        }
        QVERIFY(reds >= 2);
        // The newest line is in view: the cursor sits at the end.
        QCOMPARE(w.log->textCursor().position(), w.log->document()->characterCount() - 1);
    }

    void runs_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("pattern");

        // Each row gives the address, host, URL template with {} for the address, number of
        // attempts, and a regex that every outcome line must match.
        const QString host = TlsTestServer::host();
        const QString good = server->urlTemplate(Endpoint::Good);
        // Accepts whole milliseconds or seconds with two decimals; %1 is the regex-escaped
        // address.
        const QString ok = u"^成功 \\[%1\\]：响应时间 \\d+(ms|\\.\\d\\ds)$"_s;
        // %2 is the failure type, written literally where the test pins it and as \w+ where any
        // type is accepted.
        const QString failed = u"^失败 \\[%1\\]：\\(%2\\) .*$"_s;
        QTest::newRow("one success") << u"127.0.0.1"_s << host << good << 1 << ok.arg(u"127\\.0\\.0\\.1"_s);
        QTest::newRow("three successes")
            << u"127.0.0.2"_s << host << good << 3 << ok.arg(u"127\\.0\\.0\\.2"_s);
        QTest::newRow("status 404") << u"127.0.0.1"_s << host
                                    << server->urlTemplate(Endpoint::Good, u"/missing"_s) << 2
                                    << failed.arg(u"127\\.0\\.0\\.1"_s, u"HTTPStatusError"_s);
        QTest::newRow("wrong certificate")
            << u"127.0.0.1"_s << host << server->urlTemplate(Endpoint::WrongHost) << 1
            << failed.arg(u"127\\.0\\.0\\.1"_s, u"\\w+"_s);
        // unusedPort gives a port with no listener, so each of the two attempts is expected to
        // fail as ConnectionRefused.
        QTest::newRow("refused") << u"127.0.0.1"_s << host
                                 << u"https://{}:%1/"_s.arg(TlsTestServer::unusedPort()) << 2
                                 << failed.arg(u"127\\.0\\.0\\.1"_s, u"ConnectionRefused"_s);
        // A template that cannot be filled fails every attempt, and the run still ends.
        QTest::newRow("unfillable template") << u"127.0.0.1"_s << host << u"https://{}/{}"_s << 3
                                             << failed.arg(u"127\\.0\\.0\\.1"_s, u"\\w+"_s);
        // With an empty address, %1 is empty, so the line must show empty brackets.
        QTest::newRow("empty address") << QString() << host << good << 2 << failed.arg(QString(), u"\\w+"_s);
        QTest::newRow("empty host") << u"127.0.0.1"_s << QString() << good << 2
                                    << failed.arg(u"127\\.0\\.0\\.1"_s, u"\\w+"_s);
        // Added only when the server listens on IPv6; the bare ::1 is expected in the line exactly
        // as given, without URL brackets.
        if (server->hasIpv6())
            QTest::newRow("ipv6 without brackets") << u"::1"_s << host << good << 2 << ok.arg(u"::1"_s);
    }

    void runs()
    {
        QFETCH(QString, ip);
        QFETCH(QString, host);
        QFETCH(QString, format);
        QFETCH(int, times);
        QFETCH(QString, pattern);
        dlgDebug dlg(nullptr, ip, host, format);
        DebugWidgets w(&dlg);
        // A 2 second limit per attempt keeps even the three-attempt rows well inside the 20 second
        // wait below.
        w.timeout->setValue(2.0);
        w.times->setValue(times);
        w.button->click();
        // Right after the click the button is already disabled and the run is active. The attempts
        // go on in the background while QTRY processes events.
        QVERIFY(!w.button->isEnabled());
        QVERIFY(dlg.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(w.button->isEnabled(), 20000);
        QVERIFY(!dlg.isRunning());
        const QStringList lines = w.lines();
        // Exactly one outcome line per attempt, whether each attempt succeeds or fails.
        QCOMPARE(lines.size(), times);
        const QRegularExpression re(pattern);
        for (const QString& line : lines)
            QVERIFY2(re.match(line).hasMatch(), qPrintable(line));
        // The run keeps the address that was in the field when it started.
        QCOMPARE(dlg.currentIP, ip);
    }

    // Below each attempt the checker shows what `pinglark-cli check` prints: where the time
    // went, the TLS session and the server's certificate (whom it names, who issued it, the
    // names it covers, its validity, whether it names the host and why it was refused), so
    // that a certificate error shows who answered. The facts are those of the probe's own
    // diagnosis, in the dialog's language.
    void certificateFacts_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("endpoint");
        QTest::addColumn<QStringList>("labels"); // in order, each followed by its value
        // Chinese labels end in a full-width colon and English ones in a colon and a space, so
        // value() below strips each label by its own length.
        const QStringList zh{u"用时："_s,       u"TLS："_s,    u"证书："_s,   u"签发者："_s,
                             u"涵盖的名称："_s, u"有效期："_s, u"主机名："_s, u"验证："_s};
        const QStringList en{u"Timing: "_s, u"TLS: "_s,   u"Certificate: "_s, u"Issuer: "_s,
                             u"Names: "_s,  u"Valid: "_s, u"Host name: "_s,   u"Verification: "_s};
        QTest::newRow("refused certificate") << false << int(Endpoint::WrongHost) << zh;
        QTest::newRow("refused certificate, English") << true << int(Endpoint::WrongHost) << en;
        // An accepted certificate lets the request go through, which adds a ninth fact: the HTTP
        // status.
        QTest::newRow("accepted certificate")
            << false << int(Endpoint::Good) << zh + QStringList{u"HTTP："_s};
    }

    void certificateFacts()
    {
        QFETCH(bool, english);
        QFETCH(int, endpoint);
        QFETCH(QStringList, labels);
        const QString templ = server->urlTemplate(Endpoint(endpoint));
        const ProbeSettings probe{TlsTestServer::host(), templ, 2.0};
        std::optional<ProbeDiagnosis> direct;
        run_diagnosis(u"127.0.0.1"_s, probe, 1, [&direct](const ProbeDiagnosis& d) { direct = d; });
        // Both the diagnosis and its certificate part are optional, so both must be present before
        // the certificate is dereferenced.
        QVERIFY(direct && direct->certificate);
        const CertificateFacts& cert = *direct->certificate;

        // Installed only after the direct diagnosis and before the dialog is built, so only the
        // dialog is translated; cleanup removes it.
        if (english)
            QCoreApplication::installTranslator(MainWindow::translator());
        dlgDebug dlg(nullptr, u"127.0.0.1"_s, TlsTestServer::host(), templ);
        DebugWidgets w(&dlg);
        w.button->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.button->isEnabled(), 20000);
        QCOMPARE(w.lines().size(), 1);
        const QStringList facts = w.facts();
        QCOMPARE(facts.size(), labels.size());
        for (qsizetype i = 0; i < facts.size(); ++i)
            QVERIFY2(facts[i].startsWith(labels[i]), qPrintable(facts[i]));
        // Indices follow the label order: 2 subject, 3 issuer, 4 the names joined by comma and
        // space, 5 validity, 6 host-name match, 7 verification, 8 HTTP status.
        const auto value = [&](int i) { return facts[i].mid(labels[i].size()); };
        QCOMPARE(value(2), cert.subject);
        QCOMPARE(value(3), cert.issuer);
        QCOMPARE(value(4), cert.altNames.join(u", "_s));
        const QString from = cert.notBefore.toString(u"yyyy-MM-dd HH:mm:ss 'UTC'"_s);
        const QString to = cert.notAfter.toString(u"yyyy-MM-dd HH:mm:ss 'UTC'"_s);
        // The validity value joins the two formatted times with " to " in English or " 至 " in
        // Chinese.
        QCOMPARE(value(5), english ? from + u" to "_s + to : from + u" 至 "_s + to);
        const QString host = TlsTestServer::host();
        if (endpoint == int(Endpoint::WrongHost)) {
            QVERIFY(!cert.nameMatches);
            QCOMPARE(value(6), english ? u"does not match "_s + host : u"与 "_s + host + u" 不符"_s);
            // The library's reason, as the command line prints it.
            QCOMPARE(value(7), cert.verification);
            // For the refused certificate the reason must be something other than the literal
            // "ok".
            QVERIFY(cert.verification != u"ok");
            QVERIFY2(w.lines().first().contains(u"(CertificateError)"_s), qPrintable(w.lines().first()));
        } else {
            QCOMPARE(value(6), u"与 "_s + host + u" 相符"_s);
            QCOMPARE(value(7), u"通过"_s);
            QVERIFY2(value(8).startsWith(u"200"_s), qPrintable(value(8)));
        }
        // Plain weight and a colour of their own: the outcome lines stay the bold ones.
        int bold = 0;
        // At least one bold entry, from the outcome line, and at least one plain entry per fact
        // line.
        int plain = 0;
        for (const auto& f : lineFormats(w.log))
            ++(f.second ? bold : plain);
        QVERIFY(bold >= 1);
        QVERIFY(plain >= facts.size());
    }

    // A server's refusal text reaches the log as text, never as markup.
    void hostileFailureMessageShowsLiterally()
    {
        // A reason phrase that carries HTML tags, an ampersand and both kinds of quote.
        RefusingHttpServer hostile("HTTP/1.1 403 <b>Forbidden</b> & <a href='x'>\"link\"</a>");
        QVERIFY(hostile.port() != 0);
        // Plain http, so {} takes the address and %1 the refusing server's port, with no TLS step.
        dlgDebug dlg(nullptr, u"127.0.0.1"_s, TlsTestServer::host(), u"http://{}:%1/"_s.arg(hostile.port()));
        DebugWidgets w(&dlg);
        w.button->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.button->isEnabled(), 10000);
        QCOMPARE(w.lines(), QStringList{u"失败 [127.0.0.1]：(HTTPStatusError) 403 <b>Forbidden</b> & "
                                        u"<a href='x'>\"link\"</a>"_s});
        // The outcome line is red; below it the time taken and the status.
        for (const auto& f : lineFormats(w.log)) {
            // Every bold entry comes from the outcome line and must be red.
            if (f.second)
                QCOMPARE(f.first, QColor(0xff, 0x00, 0x00));
        }
        // Over plain HTTP there is no TLS or certificate, so only two facts remain: the timing and
        // the status.
        QCOMPARE(w.facts().size(), 2);
        QCOMPARE(w.facts().last(), u"HTTP：403"_s);
    }

    // Terminal controls and bidirectional overrides in a server's text show as escapes.
    void hiddenCharactersShownEscaped()
    {
        // The server's special text is appended to the reason phrase as UTF-8 bytes.
        RefusingHttpServer hostile("HTTP/1.1 403 Forbidden " + TlsTestServer::hostileText().toUtf8());
        QVERIFY(hostile.port() != 0);
        dlgDebug dlg(nullptr, u"127.0.0.1"_s, TlsTestServer::host(), u"http://{}:%1/"_s.arg(hostile.port()));
        DebugWidgets w(&dlg);
        w.button->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.button->isEnabled(), 10000);
        // In the expected line each hidden character is written as a backslash-u escape with four
        // hex digits, while ordinary characters pass through unchanged.
        QCOMPARE(w.lines(), QStringList{u"失败 [127.0.0.1]：(HTTPStatusError) 403 Forbidden "
                                        u"x\\u009b31m\\u009d0;t\\u009c\\u202eexe.\\u200bcom\\u2028y"_s});
    }

    // The address is taken when the run starts; a second run appends below the first.
    void addressFixedPerRunAndLogKept()
    {
        dlgDebug dlg(nullptr, u"127.0.0.3"_s, TlsTestServer::host(), server->urlTemplate(Endpoint::Good));
        DebugWidgets w(&dlg);
        // Two attempts, so the run is still going when the field is edited below.
        w.times->setValue(2);
        w.button->click();
        // The address is changed mid-run, and the second click is ignored because the button is
        // disabled.
        w.ip->setText(u"127.0.0.4"_s);
        w.button->click(); // disabled: no second run
        QTRY_VERIFY_WITH_TIMEOUT(w.button->isEnabled(), 20000);
        QStringList lines = w.lines();
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(u"成功 [127.0.0.3]："_s), qPrintable(line));
        w.times->setValue(1);
        w.button->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.button->isEnabled(), 20000);
        lines = w.lines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(u"成功 [127.0.0.3]："_s));
        QVERIFY(lines.at(2).startsWith(u"成功 [127.0.0.4]："_s));
    }

    // The checker opens on the list's current item with the stored host and template; a
    // dialog closed mid-run lives until its worker ends, then goes.
    void closedDuringRunStaysAliveUntilDone()
    {
        // The Silent endpoint's attempts last their full timeout, so the run outlives the dialog's
        // rejection.
        auto w = windowFor(u"127.0.0.5"_s, server->urlTemplate(Endpoint::Silent));
        QPointer<dlgDebug> opened;
        MainWindow* mw = w.get();
        // The lambda acts on the dialog that _debug_ip opens; *ran reports whether it was called.
        auto ran = onNextModal<dlgDebug>([&opened, mw](dlgDebug* dlg) {
            opened = dlg;
            DebugWidgets dw(dlg);
            QCOMPARE(dw.ip->text(), u"127.0.0.5"_s);
            QCOMPARE(dw.host->text(), Settings::host(*mw->settings()));
            QCOMPARE(dw.format->text(), Settings::requestTemplate(*mw->settings()));
            dw.timeout->setValue(1.0);
            dw.times->setValue(2);
            dw.button->click();
            // Rejecting closes the dialog while its two-attempt run continues.
            dlg->reject();
        });
        QElapsedTimer clock;
        clock.start();
        // The checks after this call show that _debug_ip returns once the dialog is closed, with
        // the dialog still alive, running and parented to the window.
        w->_debug_ip();
        QVERIFY(*ran);
        QVERIFY(opened);
        QVERIFY(opened->isRunning());
        QCOMPARE(opened->parent(), w.get());
        // Two silent attempts of one second each, then the dialog is released.
        QTRY_VERIFY_WITH_TIMEOUT(opened.isNull(), 10000);
        // Two attempts of 1.0 s each make 2000 ms; the bound of 1900 leaves 100 ms of slack for
        // timer granularity.
        QVERIFY(clock.elapsed() >= 1900);
    }

    // Closing the program while a closed checker still runs stops that worker and waits
    // for it, instead of destroying a running thread; the attempt under way is aborted, not
    // waited for.
    void exitStopsRunningChecker()
    {
        auto w = windowFor(u"127.0.0.6"_s, server->urlTemplate(Endpoint::Silent));
        QPointer<dlgDebug> opened;
        auto ran = onNextModal<dlgDebug>([&opened](dlgDebug* dlg) {
            opened = dlg;
            DebugWidgets dw(dlg);
            // Twenty attempts of 10 s each could take 200 s, so a teardown under 1.5 s shows the
            // attempt is aborted rather than waited for.
            dw.timeout->setValue(10.0);
            dw.times->setValue(20);
            dw.button->click();
            dlg->reject();
        });
        // Counters are reset so that accepted() counts only this test's connections.
        server->resetCounters();
        w->_debug_ip();
        QVERIFY(*ran);
        QVERIFY(opened && opened->isRunning());
        // Waits until an attempt has actually connected, so the teardown meets an attempt in
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(server->accepted(Endpoint::Silent) >= 1, 10000);
        QElapsedTimer clock;
        clock.start();
        // Destroying the window must stop the checker's worker and return well inside one 10
        // second timeout.
        w.reset();
        const qint64 ms = clock.elapsed();
        qInfo("the window went %lld ms after the stop, with a checker attempt under way", ms);
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        QVERIFY(opened.isNull());
    }

    // The checker dialog going away (its owner destroyed) aborts the attempt under way.
    void destroyedCheckerAbortsAttempt()
    {
        server->resetCounters();
        // Heap-allocated with no parent, so this delete is its only owner.
        auto* dlg = new dlgDebug(nullptr, u"127.0.0.6"_s, TlsTestServer::host(),
                                 server->urlTemplate(Endpoint::Silent));
        DebugWidgets dw(dlg);
        dw.timeout->setValue(10.0);
        dw.times->setValue(3);
        dw.button->click();
        QVERIFY(dlg->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(server->accepted(Endpoint::Silent) >= 1, 10000);
        QElapsedTimer clock;
        clock.start();
        delete dlg;
        const qint64 ms = clock.elapsed();
        qInfo("the checker dialog went %lld ms after the stop, with an attempt under way", ms);
        QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
        // Exactly one accepted connection shows that no later attempt of the three started after
        // the deletion.
        QCOMPARE(server->accepted(Endpoint::Silent), 1);
    }

    void noCurrentItemOpensNothing()
    {
        auto w = windowFor(u"127.0.0.7"_s, server->urlTemplate(Endpoint::Good));
        // Clearing the current item leaves _debug_ip nothing to open.
        findWidget<QListWidget>(w.get(), "ipList")->setCurrentItem(nullptr);
        // Waits at most 500 ms for a modal and rejects any dialog that does appear, so a wrong
        // dialog cannot block the test.
        auto ran = onNextModal<QDialog>([](QDialog* d) { d->reject(); }, 500);
        w->_debug_ip();
        // Waiting 600 ms outlasts the 500 ms window, so a late dialog would still be seen.
        QTest::qWait(600);
        QVERIFY(!*ran);
        QVERIFY(w->findChildren<dlgDebug*>().isEmpty());
    }
};

// QTEST_MAIN creates the QApplication the widget tests need, and the moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDlgDebug)
#include "tst_dlgdebug.moc"
