/*
 * Checks the English catalogue and the switch between languages. readQm parses the compiled en_US
 * catalogue from the resources directly, so the test can count its messages, contexts and plural
 * entries. It also confirms each singular message's translation is what
 * QCoreApplication::translate returns once the English translator is installed. Chosen source
 * texts are looked up with the English translator absent and present. The main window and each
 * dialog are built in English mode, and visibleTexts with looksChinese flags any text left in
 * Chinese. Other tests switch the language on a live window and through the settings dialog, and
 * check that Qt's own texts and the About and help links follow. useEnglish and useChinese swap
 * translators the way the window does; init clears the store, and cleanup returns to Chinese.
 */
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "BuildConfig.h"
#include "FindWidget.h"
#include "GuiTestEnv.h"
#include "ModalHelper.h"
#include "TestEnv.h"
#include "UrlRecorder.h"
#include "dlgAbout.h"
#include "dlgDebug.h"
#include "dlgEditRange.h"
#include "dlgHostsHistory.h"
#include "dlgImport.h"
#include "dlgScan.h"
#include "dlgSettings.h"
#include "settings/Settings.h"
#include "settings/constants.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QDataStream>
#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTranslator>
#include <QtTest>
#include <QtWidgets>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One message of a compiled catalogue, read straight from the .qm file.
struct QmMessage
{
    // Context, source and comment are kept as the raw bytes stored in the file, which is how they
    // are passed back to translate.
    QByteArray context;
    QByteArray source;
    QByteArray comment;
    // Holds one entry for a plain message and several for a plural message, in form order.
    QStringList translations;
};

// Reads the message block of a .qm file (tags: 1 end of message, 3 translation in
// UTF-16BE, 6 source text, 7 context, 8 comment; block 0x69 holds the messages).
std::optional<QList<QmMessage>> readQm(const QByteArray& file)
{
    // The file must begin with these 16 bytes; a shorter file or a different prefix gives no
    // value.
    static const uchar magic[16] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                    0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    if (file.size() < 16 || memcmp(file.constData(), magic, 16) != 0)
        return std::nullopt;
    // QDataStream reads big-endian by default, matching the file's one-byte tag and 32-bit length
    // before each block.
    QDataStream in(file.mid(16));
    QList<QmMessage> out;
    while (!in.atEnd()) {
        quint8 tag = 0;
        quint32 len = 0;
        in >> tag >> len;
        QByteArray block(int(len), Qt::Uninitialized);
        // A block shorter than its stated length means a truncated file, and the whole parse
        // fails.
        if (in.readRawData(block.data(), int(len)) != int(len))
            return std::nullopt;
        // Blocks other than the message block are read past and ignored.
        if (tag != 0x69)
            continue;
        QDataStream msgs(block);
        QmMessage cur;
        while (!msgs.atEnd()) {
            quint8 t = 0;
            msgs >> t;
            // Tag 1 closes the message built so far, which is appended, and starts a fresh one.
            // Only messages closed this way appear in the result.
            if (t == 1) {
                out.append(cur);
                cur = {};
                continue;
            }
            // Any field tag outside the known set fails the whole parse rather than misreading the
            // fields that follow.
            if (t != 3 && t != 6 && t != 7 && t != 8)
                return std::nullopt;
            quint32 n = 0;
            msgs >> n;
            // A length of 0xffffffff marks a field with no data, so nothing is read and the
            // message keeps that field empty.
            if (n == 0xffffffff)
                continue;
            QByteArray data(int(n), Qt::Uninitialized);
            if (msgs.readRawData(data.data(), int(n)) != int(n))
                return std::nullopt;
            if (t == 3) {
                // Each pair of bytes forms one UTF-16 unit, high byte first; for example 0x00 0x41
                // gives 'A'. An odd final byte is dropped by n / 2.
                QString s(int(n / 2), Qt::Uninitialized);
                for (int i = 0; i < s.size(); ++i)
                    s[i] = QChar(char16_t((uchar(data[2 * i]) << 8) | uchar(data[2 * i + 1])));
                // Translations are stored last form first.
                cur.translations.prepend(s);
            } else if (t == 6) {
                cur.source = data;
            } else if (t == 7) {
                cur.context = data;
            } else {
                cur.comment = data;
            }
        }
    }
    // Messages come back in file order, with translations in form order.
    return out;
}

bool looksChinese(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Code points in CJK Unified Ideographs, CJK Symbols and Punctuation, Halfwidth and
        // Fullwidth Forms, and U+2026 (horizontal ellipsis) count as Chinese. So a text whose only
        // non-ASCII character is "…" is flagged too.
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF) ||
            u == 0x2026)
            return true;
    }
    return false;
}

// Every text a user can see in a widget tree, each with where it came from.
QList<QPair<QString, QString>> visibleTexts(QWidget* root)
{
    // Each entry pairs "objectName.property" with the text, so a failure names the widget it came
    // from.
    QList<QPair<QString, QString>> out;
    // Empty texts are skipped, so unset tooltips and blank labels add nothing.
    const auto add = [&out](const QObject* o, const char* what, const QString& text) {
        if (!text.isEmpty())
            out.append({o->objectName() + u'.' + QLatin1String(what), text});
    };
    add(root, "windowTitle", root->windowTitle());
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // The root is added to its own children so its own tooltip and texts are checked too.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        add(w, "toolTip", w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b, "text", b->text());
        if (auto* c = qobject_cast<QCommandLinkButton*>(w))
            add(c, "description", c->description());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g, "title", g->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(e, "text", e->text());
            add(e, "placeholderText", e->placeholderText());
        }
        // Font combo boxes are left out, because their items are the system's font names rather
        // than catalogue texts.
        if (auto* c = qobject_cast<QComboBox*>(w); c && !qobject_cast<QFontComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c, "item", c->itemText(i));
        if (auto* m = qobject_cast<QMenu*>(w))
            add(m, "title", m->title());
        // Only columns that have a header item are read.
        if (auto* t = qobject_cast<QTableWidget*>(w))
            for (int i = 0; i < t->columnCount(); ++i)
                if (t->horizontalHeaderItem(i))
                    add(t, "header", t->horizontalHeaderItem(i)->text());
    }
    // Collects every QAction below the root, menu entries included, whether or not it is shown
    // right now.
    for (QAction* a : root->findChildren<QAction*>())
        add(a, "action", a->text());
    return out;
}

} // namespace

class TestGuiI18n : public QObject
{
    Q_OBJECT

private:
    // No disambiguation is passed, which matches only messages without a comment;
    // catalogueContents checks that none has one. An n of -1 asks for no plural form.
    static QString tr8(const char* context, const char* source, int n = -1)
    {
        return QCoreApplication::translate(context, source, nullptr, n);
    }
    // As the window switches: its own catalogue for English, Qt's Chinese one otherwise.
    static void useEnglish()
    {
        // The window's English translator goes in and Qt's Chinese one comes out. qtTranslator can
        // be null when Qt's Chinese catalogue is not installed.
        QCoreApplication::installTranslator(MainWindow::translator());
        if (MainWindow::qtTranslator())
            QCoreApplication::removeTranslator(MainWindow::qtTranslator());
    }
    static void useChinese()
    {
        QCoreApplication::removeTranslator(MainWindow::translator());
        if (MainWindow::qtTranslator())
            QCoreApplication::installTranslator(MainWindow::qtTranslator());
    }
    // Each call opens a new QSettings and deletes it at the end of the caller's statement or
    // scope, which also writes its changes.
    std::unique_ptr<QSettings> store() { return std::unique_ptr<QSettings>(Settings::openStore()); }

    // The context menu is the one QMenu that is neither the options nor the help menu and has
    // exactly four actions; it is null when none matches.
    static QMenu* contextMenuOf(MainWindow& w)
    {
        for (QMenu* m : w.findChildren<QMenu*>())
            if (m != w.ui->optionsMenu && m != w.ui->helpMenu && m->actions().size() == 4)
                return m;
        return nullptr;
    }
    static QStringList actionTexts(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << a->text();
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(initGuiTest()); }

    // Each test starts from an empty store, so no language or default is left over from an earlier
    // test.
    void init() { store()->clear(); }
    // Chinese is the starting state each test assumes, so English mode is undone even after a
    // failure.
    void cleanup() { useChinese(); }

    void embeddedResources()
    {
        QImage icon(QStringLiteral(":/images/icons/icon.png"));
        QCOMPARE(icon.size(), QSize(48, 48));
        QVERIFY(icon.hasAlphaChannel());
        // Transparent corners, opaque artwork: not a flat square.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(24, 24)), 255);
        QVERIFY(QFile::exists(QStringLiteral(":/translations/translations/en_US.qm")));
    }

    void catalogueContents()
    {
        QFile f(QStringLiteral(":/translations/translations/en_US.qm"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A catalogue that fails to parse gives no value, and QVERIFY stops the test there.
        const auto messages = readQm(f.readAll());
        QVERIFY(messages);
        // The described 154, the two refusals of unsafe hosts-file input, the
        // administrator write offered on a refusal with its "not authorized" message, the
        // undo of the last hosts update with its success, refusal and nothing-to-undo, the
        // warning that a local proxy answered the probes; the end-of-run account with its
        // advice, the Stop button, the wait for and the way past the administrator's
        // authorisation, the hosts history dialog with its menu entry, the checker's lines
        // and run button, the version in About, the two notes on the system's DNS cache
        // after a write, the settings that cannot be saved (with the portable copy's way
        // out) and the description in --help; the account of a stopped run, the failure
        // kinds' names and the run summary's close button; the checker's facts of each
        // attempt; the history's rows as "before" a change, their tips and the question
        // before a restore; the pace of new connections: the scan's and the test's rate,
        // the test's early stop, and what slowed a run down; the host sets and the check of
        // the names before a write, with its progress, question, refusal and outcome; the tray
        // icon with its menu, tooltip and notifications, the pin's health, the keeper's
        // settings and the schedule switch with its answers.
        QCOMPARE(messages->size(), 362);

        // perContext counts messages per context; keys collects distinct (context, source) pairs
        // to check that no message appears twice.
        QHash<QByteArray, int> perContext;
        QSet<QPair<QByteArray, QByteArray>> keys;
        int plurals = 0;
        useEnglish();
        for (const QmMessage& m : *messages) {
            ++perContext[m.context];
            // Every message must be comment-free, because tr8 looks them up without a
            // disambiguation.
            QVERIFY2(m.comment.isEmpty(), m.source.constData());
            keys.insert({m.context, m.source});
            QVERIFY(!m.translations.isEmpty());
            // A message with two translations is a plural one; it is only counted here, since a
            // lookup without n would not select a form. The plurals test covers those.
            if (m.translations.size() == 2) {
                ++plurals;
                continue;
            }
            QCOMPARE(m.translations.size(), 1);
            // A singular message's stored translation must be exactly what translate returns in
            // English mode, which also shows this catalogue is the one installed.
            QCOMPARE(tr8(m.context.constData(), m.source.constData()), m.translations.first());
        }
        // Equal to the message count, so no (context, source) pair is repeated.
        QCOMPARE(keys.size(), 362);
        QCOMPARE(plurals, 14);
        // The per-context counts add up to the 362 messages: 115 + 138 + 2 + 4 + 3 + 2 + 4 + 1 +
        // 21 + 33 + 2 + 33 + 4.
        const QHash<QByteArray, int> expected = {
            {"Dialog", 115},  {"MainWindow", 138},     {"QMainWindow", 2},       {"dlgSettings", 4},
            {"dlgScan", 3},   {"dlgImport", 2},        {"dlgEditRange", 4},      {"dlgAbout", 1},
            {"dlgDebug", 21}, {"dlgHostsHistory", 33}, {"WindowCommandLine", 2}, {"KeeperHealth", 33},
            {"TrayIcon", 4}};
        QCOMPARE(perContext, expected);
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        const auto row = [](const char* ctx, const char* src, const char* en) {
            // Newlines in the source are escaped so each row name stays on one line in the test
            // output.
            const QByteArray name = QByteArray(ctx) + ' ' + QByteArray(src).replace('\n', "\\n");
            QTest::newRow(name.constData())
                << QString::fromUtf8(ctx) << QString::fromUtf8(src) << QString::fromUtf8(en);
        };
        // The two texts that differ by context.
        row("Dialog", "测速", "Speedtest");
        row("MainWindow", "测速", "Test");
        row("Dialog", "调试", "IP Checker");
        row("MainWindow", "调试", "Debug");
        // Same source, one per context.
        row("dlgSettings", "取消", "Cancel");
        row("dlgScan", "取消", "Cancel");
        row("dlgImport", "取消", "Cancel");
        row("dlgEditRange", "取消", "Cancel");
        row("MainWindow", "取消", "Cancel");
        row("dlgSettings", "确定", "OK");
        row("dlgScan", "扫描", "Scan");
        row("dlgScan", "编辑...", "Edit...");
        row("dlgImport", "导入", "Import");
        row("dlgEditRange", "IP 段", "IP range");
        row("dlgEditRange", "备注", "Note");
        row("dlgEditRange", "更新", "Update");
        row("Dialog", "删除", "Remove");
        // Its English text is bilingual on purpose; noChineseLeftInEnglish lets exactly this text
        // through.
        row("Dialog", "中文", "中文 / Chinese");
        row("Dialog", "IP：", "IP:");
        row("Dialog", "响应时间上限：", "Response time limit:");
        row("Dialog", "最大并发数：", "Max Connections");
        row("Dialog", "条IP后停止扫描", "IPs");
        row("Dialog", "(不推荐) 超级 IPv6 地址库，约 22000 条 IP。",
            "(Not recommended) Full IPv6 base, approximately 22,000 IPs.");
        // Addresses, host names and numbers map to themselves, so switching to English leaves them
        // the same.
        row("Dialog", "https://{}/translate_a/single?client=gtx&sl=en&tl=fr&q=a",
            "https://{}/translate_a/single?client=gtx&sl=en&tl=fr&q=a");
        row("Dialog", "translate.googleapis.com", "translate.googleapis.com");
        row("Dialog", "768", "768");
        row("Dialog", BuildConfig::homepageUrl, BuildConfig::homepageUrl);
        row("Dialog", BuildConfig::ipdbUrl, BuildConfig::ipdbUrl);
        row("Dialog", BuildConfig::licenseUrl, BuildConfig::licenseUrl);
        // The Chinese README address translates to the English one; aboutLinksFollowLanguage
        // relies on this to open the English README.
        row("Dialog", BuildConfig::readmeZhUrl, BuildConfig::readmeEnUrl);
        row("MainWindow", "设置…", "Settings...");
        row("MainWindow", "Ctrl+,", "Ctrl+,");
        row("MainWindow", "待测速的IP：", "IP list:");
        row("MainWindow", "IP %s 不可用 [%s]", "%s is unavailable [%s]");
        row("MainWindow", "已刷新系统的 DNS 缓存，更改立即生效。",
            "The system's DNS cache was flushed: the change takes effect at once.");
        row("MainWindow",
            "%s — 连接在本机就被应答：本程序与网络之间有代理或 TUN 接口，测得的是它的时间，而不是各地址的。",
            "%s — Connections are answered locally: a proxy or TUN interface sits between this program and "
            "the network, so the times measure it, not the addresses.");
        row("MainWindow", "无权限访问Hosts文件。请检查程序权限，然后再试。\n您也可尝试复制IP后手动写入。",
            "Access to the HOSTS file is denied.\nPlease check the program's permissions, and try again.");
        row("MainWindow", "未知错误：%s\n若此错误反复出现，请在issues中提出。",
            "Unknown error: %s\nIf the issue persists, please open an issue.");
        row("MainWindow", "Pinglark", "Pinglark");
        row("MainWindow", "以管理员身份写入", "Update as administrator");
        row("MainWindow", "未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。未写入Hosts。",
            "Administrator authorization was not granted: the authentication was cancelled, or no "
            "authentication agent is available. The HOSTS file was not changed.");
        row("MainWindow", "测速已停止", "Speedtest stopped");
        row("MainWindow", "停止", "Stop");
        row("MainWindow", "%s — 通过 %s 个，共测试 %s 个。", "%s — %s of %s passed.");
        row("MainWindow", "正在等待管理员授权…", "Waiting for administrator authorisation…");
        row("MainWindow", "Hosts 历史…", "Hosts history...");
        row("Dialog", "Hosts 历史", "Hosts history");
        row("Dialog", "恢复此版本", "Restore this version");
        row("dlgHostsHistory", "恢复此版本", "Restore this version");
        row("dlgHostsHistory", "%s（管理员）", "%s (administrator)");
        row("dlgDebug", "调试", "Check");
        row("dlgDebug", "成功 [%s]：响应时间 %s", "Success [%s]: response time %s");
        row("dlgDebug", "失败 [%s]：(%s) %s", "Failed [%s]: (%s) %s");
        row("dlgDebug", "签发者", "Issuer");
        row("dlgDebug", "与 %s 不符", "does not match %s");
        row("MainWindow", "%s — 停止前测完 %s 个地址（共 %s 个），均未通过。失败：%s。",
            "%s — %s of %s addresses finished before the stop, none passed. Failures: %s.");
        // The English catalogue keeps the library's kind names.
        row("MainWindow", "证书错误", "CertificateError");
        row("MainWindow", "连接被拒绝", "ConnectionRefused");
        row("dlgHostsHistory", "保存于", "Kept before");
        row("dlgHostsHistory", "写入之前", "Pin");
        row("dlgAbout", "Pinglark 版本 %s", "Pinglark version %s");
        // File dialog filters are looked up under the QMainWindow context, one of its two
        // messages.
        row("QMainWindow", "文本文件(*.txt);;CSV 表格(*.csv);;所有文件(*.*)",
            "Text files(*.txt);;CSV(*.csv);;Any(*.*)");
        row("QMainWindow", "文本文件(*.txt);;所有文件(*.*)", "Text files(*.txt);;Any(*.*)");
    }

    void lookups()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        const QByteArray ctx = context.toUtf8();
        const QByteArray src = source.toUtf8();
        // Before useEnglish, no translator has these messages, so the source text comes back
        // unchanged.
        QCOMPARE(tr8(ctx.constData(), src.constData()), source);
        useEnglish();
        QCOMPARE(tr8(ctx.constData(), src.constData()), english);
    }

    void plurals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        const char* total = "导入成功，共 %n 条 IP。";
        const char* added = "导入成功，新增 %n 条 IP。";
        const char* scan = "开始扫描，共 %n 个 IP...";
        // In English, 1 takes the singular form and 0 or 2 and up take the plural. In Chinese, %n
        // is replaced by the number in the source text; for example, "total 0" gives "0 IPs
        // imported.".
        QTest::newRow("total 0") << QString::fromUtf8(total) << 0 << u"0 IPs imported."_s
                                 << u"导入成功，共 0 条 IP。"_s;
        QTest::newRow("total 1") << QString::fromUtf8(total) << 1 << u"1 IP imported."_s
                                 << u"导入成功，共 1 条 IP。"_s;
        QTest::newRow("total 2") << QString::fromUtf8(total) << 2 << u"2 IPs imported."_s
                                 << u"导入成功，共 2 条 IP。"_s;
        // The "added" and "total" sources share the same English wording.
        QTest::newRow("added 0") << QString::fromUtf8(added) << 0 << u"0 IPs imported."_s
                                 << u"导入成功，新增 0 条 IP。"_s;
        QTest::newRow("added 1") << QString::fromUtf8(added) << 1 << u"1 IP imported."_s
                                 << u"导入成功，新增 1 条 IP。"_s;
        QTest::newRow("added 5") << QString::fromUtf8(added) << 5 << u"5 IPs imported."_s
                                 << u"导入成功，新增 5 条 IP。"_s;
        QTest::newRow("scan 0") << QString::fromUtf8(scan) << 0 << u"Scan started. 0 IPs in total..."_s
                                << u"开始扫描，共 0 个 IP..."_s;
        QTest::newRow("scan 1") << QString::fromUtf8(scan) << 1 << u"Scan started. 1 IP in total..."_s
                                << u"开始扫描，共 1 个 IP..."_s;
        QTest::newRow("scan 2") << QString::fromUtf8(scan) << 2 << u"Scan started. 2 IPs in total..."_s
                                << u"开始扫描，共 2 个 IP..."_s;
        const char* failed = "%s — 测试了 %n 个地址，均未通过。失败：%s。%s";
        // In English the singular differs in more than the noun: "it did not pass" for 1 against
        // "none passed" for 3.
        QTest::newRow("all failed 1")
            << QString::fromUtf8(failed) << 1 << u"%s — 1 address tested; it did not pass. Failures: %s. %s"_s
            << u"%s — 测试了 1 个地址，均未通过。失败：%s。%s"_s;
        QTest::newRow("all failed 3")
            << QString::fromUtf8(failed) << 3 << u"%s — 3 addresses tested, none passed. Failures: %s. %s"_s
            << u"%s — 测试了 3 个地址，均未通过。失败：%s。%s"_s;
        // A large count is inserted without grouping separators in either language.
        QTest::newRow("scan 65536") << QString::fromUtf8(scan) << 65536
                                    << u"Scan started. 65536 IPs in total..."_s
                                    << u"开始扫描，共 65536 个 IP..."_s;
    }

    void plurals()
    {
        QFETCH(QString, source);
        QFETCH(int, n);
        const QByteArray src = source.toUtf8();
        // QTEST compares against the value of the named data column in the current row.
        QTEST(tr8("MainWindow", src.constData(), n), "chinese");
        useEnglish();
        QTEST(tr8("MainWindow", src.constData(), n), "english");
    }

    // Every text on screen in English mode must have come through the catalogue: a text
    // looked up in the wrong context, or missing from the catalogue, stays Chinese.
    void noChineseLeftInEnglish()
    {
        useEnglish();
        // The window and each dialog are held by unique_ptr and deleted when the test ends.
        std::vector<std::unique_ptr<QWidget>> roots;
        auto* main = new MainWindow;
        roots.emplace_back(main);
        {
            // The language is written in its own scope so the store object is gone, and its change
            // written, before _update_ui reads it.
            auto s = store();
            s->setValue(Settings::kLanguage, QStringLiteral("en_US"));
        }
        main->_update_ui();
        // Each dialog is built after the switch to English, with default configuration values
        // where it needs them.
        roots.emplace_back(new dlgSettings(nullptr, main->settings(), main->default_font));
        roots.emplace_back(new dlgAbout(nullptr));
        roots.emplace_back(new dlgDebug(nullptr, QStringLiteral("127.0.0.1"), DefaultConfig().test_host,
                                        DefaultConfig().template_));
        roots.emplace_back(new dlgScan(nullptr, DefaultConfig().scan_ranges));
        roots.emplace_back(new dlgImport(nullptr));
        roots.emplace_back(new dlgEditRange(nullptr, DefaultConfig().scan_ranges));
        QTemporaryDir dir;
        // The history dialog gets a hosts path inside a temporary directory.
        roots.emplace_back(new dlgHostsHistory(nullptr, dir.filePath(QStringLiteral("hosts"))));
        int checked = 0;
        for (const auto& root : roots) {
            for (const auto& [where, text] : visibleTexts(root.get())) {
                ++checked;
                if (text == u"中文 / Chinese")
                    continue;
                QVERIFY2(!looksChinese(text),
                         qPrintable(QString::fromLatin1(root->metaObject()->className()) + u' ' + where +
                                    u' ' + text));
            }
        }
        // More than 100 texts must be found, so a walk that found no widgets cannot pass silently.
        QVERIFY(checked > 100);
    }

    void switchLanguageOnLiveWindow()
    {
        MainWindow w;
        QMenu* menu = contextMenuOf(w);
        QVERIFY(menu);
        // Stores the language, then _update_ui translates the window again in place.
        const auto setLanguage = [&w](const char* lang) {
            w.settings()->setValue(Settings::kLanguage, QString::fromLatin1(lang));
            w._update_ui();
        };
        const auto check = [&](bool en) {
            const auto pick = [en](const char* zh, const char* eng) {
                return QString::fromUtf8(en ? eng : zh);
            };
            // The window title is the same in both languages.
            QCOMPARE(w.windowTitle(), QStringLiteral("Pinglark"));
            QCOMPARE(w.ui->optionsMenu->title(), pick("选项", "Options"));
            QCOMPARE(w.ui->helpMenu->title(), pick("帮助", "Help"));
            QCOMPARE(w.ui->actSettings->text(), pick("设置…", "Settings..."));
            QCOMPARE(w.ui->actSettings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
            QCOMPARE(w.ui->actResetSettings->text(), pick("重置设置", "Reset settings"));
            QCOMPARE(w.ui->actProjectHomepage->text(), pick("项目主页", "Project homepage"));
            QCOMPARE(w.ui->actCheckUpdates->text(), pick("检查更新", "Check for updates"));
            QCOMPARE(w.ui->actAbout->text(), pick("关于…", "About..."));
            QCOMPARE(w.ui->labIP->text(), pick("待测速的IP：", "IP list:"));
            QCOMPARE(w.ui->labTestResult->text(), pick("测速结果：", "Results:"));
            QCOMPARE(w.ui->btnWait_Scan->text(), pick("扫描", "Scan"));
            QCOMPARE(w.ui->btnWait_Import->text(), pick("导入", "Import"));
            QCOMPARE(w.ui->btnWait_Test->text(), pick("测速", "Test"));
            QCOMPARE(w.ui->btnResult_Save->text(), pick("导出", "Export"));
            QCOMPARE(w.ui->btnResult_Copy->text(), pick("复制", "Copy"));
            QCOMPARE(w.ui->btnResult_WriteHosts->text(), pick("写入Hosts", "Update hosts"));
            QCOMPARE(w.ui->btnWait_Scan->toolTip(),
                     pick("从谷歌的IP网络中找到可用的IP。", "Find available IPs from Google's IP network."));
            QCOMPARE(w.ui->btnResult_WriteHosts->toolTip(),
                     pick("自动将响应最快的IP写入Hosts（需要管理员权限）。",
                          "Update HOSTS with the fastest responding IP. Requires admin privileges."));
            // The first column's header reads "IP" in both languages.
            QCOMPARE(w.ui->resultTable->horizontalHeaderItem(0)->text(), QStringLiteral("IP"));
            QCOMPARE(w.ui->resultTable->horizontalHeaderItem(1)->text(), pick("响应时间", "Response time"));
            QCOMPARE(actionTexts(menu), en ? QStringList({u"Remove"_s, u"Copy"_s, u"Clear"_s, u"Debug"_s})
                                           : QStringList({u"删除"_s, u"复制"_s, u"清空"_s, u"调试"_s}));
        };
        // Going Chinese, English and back shows the switch works both ways and more than once.
        setLanguage("zh_CN");
        check(false);
        setLanguage("en_US");
        check(true);
        setLanguage("zh_CN");
        check(false);
        // Anything but "en_US" is Chinese.
        setLanguage("en_US");
        // Starting from English shows the unknown value switches back to Chinese rather than
        // keeping the current language.
        setLanguage("fr_FR");
        check(false);
    }

    // The user's path: choose the language in the settings dialog and press OK. The
    // status message is looked up after the switch, and a dialog opened afterwards is in
    // the new language.
    void switchThroughSettingsDialog()
    {
        MainWindow w;
        w.settings()->setValue(Settings::kLanguage, QStringLiteral("zh_CN"));
        w._update_ui();

        const auto chooseAndAccept = [&w](int index, const char* ok, const char* cancel) {
            // A language switch posts LanguageChange, on which a button box resets its
            // standard buttons' captions; a user cannot open the dialog before it is
            // delivered, so neither may the test.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            // onNextModal runs the handler on the next dlgSettings that opens modally; ran becomes
            // true once the handler has run.
            auto ran = onNextModal<dlgSettings>([=](dlgSettings* dlg) {
                auto* box = findWidget<QDialogButtonBox>(dlg, "buttonBox");
                QCOMPARE(box->button(QDialogButtonBox::Ok)->text(), QString::fromUtf8(ok));
                QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(cancel));
                // Index 1 selects en_US and index 0 selects zh_CN, as the stored values checked
                // after each call show.
                findWidget<QComboBox>(dlg, "comboBox_language")->setCurrentIndex(index);
                box->button(QDialogButtonBox::Ok)->click();
            });
            // Triggering the menu action opens the dialog just as a user's click would, and the
            // handler closes it with OK.
            w.ui->actSettings->trigger();
            QVERIFY(*ran);
        };

        // The dialog opens in Chinese, so its buttons must be the Chinese ones before the switch.
        chooseAndAccept(1, "确定", "取消");
        QCOMPARE(Settings::language(*w.settings()), QStringLiteral("en_US"));
        // The status message is already English, which shows it is looked up after the new
        // catalogue is in place.
        QCOMPARE(w.ui->statusbar->currentMessage(), QStringLiteral("Settings updated."));
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("Test"));
        QCOMPARE(w.ui->resultTable->horizontalHeaderItem(1)->text(), QStringLiteral("Response time"));

        // The next dialog is English throughout, its code-set buttons included.
        chooseAndAccept(0, "OK", "Cancel");
        QCOMPARE(Settings::language(*w.settings()), QStringLiteral("zh_CN"));
        QCOMPARE(w.ui->statusbar->currentMessage(), QStringLiteral("设置已更新。"));
        QCOMPARE(w.ui->btnWait_Test->text(), QStringLiteral("测速"));
        // The context menu's last action turns back to Chinese as well.
        QCOMPARE(contextMenuOf(w)->actions().last()->text(), QStringLiteral("调试"));
    }

    // Qt's own texts (standard buttons, edit menus, file dialogs) follow the language too,
    // from Qt's catalogue on the system; the live ones turn at the switch.
    void qtOwnTextsFollowLanguage()
    {
        // Qt's Chinese catalogue must be installed in Qt's translations folder; without it the
        // test is skipped.
        const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + u"/qtbase_zh_CN.qm"_s;
        if (!QFileInfo::exists(catalogue))
            QSKIP("Qt's Chinese catalogue is not installed (qt6-translations-l10n)");
        QVERIFY(MainWindow::qtTranslator());

        MainWindow w;
        // liveBox exists before every switch, so its OK text shows that existing widgets are
        // translated again. The other widgets are created fresh on each call.
        QMessageBox liveBox(QMessageBox::Critical, u"t"_s, u"x"_s, QMessageBox::Ok | QMessageBox::Cancel);
        const auto texts = [&liveBox] {
            // Delivers the posted LanguageChange events before anything is read, so liveBox has
            // already been updated.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
            QMessageBox box(QMessageBox::Critical, u"t"_s, u"x"_s, QMessageBox::Ok | QMessageBox::Cancel);
            QLineEdit edit;
            std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
            QFileDialog dialog;
            // A non-native dialog takes its label texts from Qt's own catalogue.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // The first edit-menu action's text is cut at the tab, leaving out the shortcut.
            return QStringList{box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text(),
                               liveBox.button(QMessageBox::Ok)->text(),
                               menu->actions().first()->text().section(u'\t', 0, 0),
                               dialog.labelText(QFileDialog::FileName)};
        };
        const QStringList chinese{u"确定"_s, u"取消"_s, u"确定"_s, u"撤消(&U)"_s, u"文件名称(&N)："_s};
        const QStringList english{u"OK"_s, u"Cancel"_s, u"OK"_s, u"&Undo"_s, u"File &name:"_s};
        const auto setLanguage = [&w](const char* lang) {
            w.settings()->setValue(Settings::kLanguage, QString::fromLatin1(lang));
            w._update_ui();
        };
        setLanguage("zh_CN");
        QCOMPARE(texts(), chinese);
        setLanguage("en_US");
        QCOMPARE(texts(), english);
        setLanguage("zh_CN");
        QCOMPARE(texts(), chinese);
        // Any other stored value is Chinese, Qt's texts included.
        setLanguage("fr_FR");
        QCOMPARE(texts(), chinese);
    }

    void englishFromFirstAppearance()
    {
        {
            // Defaults and an English language are stored, and the store is closed, before the
            // window exists, so it starts in English.
            auto s = store();
            Settings::writeDefaults(*s, QApplication::style()->objectName(),
                                    QVariant::fromValue(QApplication::font()));
            s->setValue(Settings::kLanguage, QStringLiteral("en_US"));
        }
        MainWindow w;
        QCOMPARE(w.ui->btnResult_Copy->text(), QStringLiteral("Copy"));
        QCOMPARE(actionTexts(contextMenuOf(w)).first(), QStringLiteral("Remove"));
        // The store already holds its defaults, and the status bar stays empty.
        QVERIFY(w.ui->statusbar->currentMessage().isEmpty());
    }

    // The About dialog's buttons open the address they show, which the catalogue
    // chooses: in English the README button leads to the English README.
    void aboutLinksFollowLanguage_data()
    {
        QTest::addColumn<bool>("en");
        QTest::addColumn<QString>("readme");
        QTest::newRow("zh") << false << QString::fromUtf8(BuildConfig::readmeZhUrl);
        QTest::newRow("en") << true << QString::fromUtf8(BuildConfig::readmeEnUrl);
    }

    void aboutLinksFollowLanguage()
    {
        QFETCH(bool, en);
        QFETCH(QString, readme);
        // Only the "en" row installs the English translator; cleanup puts Chinese back.
        if (en)
            useEnglish();
        UrlRecorder rec;
        // Routes https links opened through QDesktopServices to the recorder's open slot, so
        // clicks record URLs instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &rec, "open");
        dlgAbout dlg(nullptr);
        QCOMPARE(dlg.objectName(), QStringLiteral("Dialog"));
        // The dialog's object name and its fixed 501 × 353 size are checked as they stand.
        QCOMPARE(dlg.size(), QSize(501, 353));
        QCOMPARE(dlg.windowTitle(), en ? u"About"_s : u"关于"_s);
        auto* github = findWidget<QCommandLinkButton>(&dlg, "githubLink");
        auto* ostrel = findWidget<QCommandLinkButton>(&dlg, "ostrelLink");
        auto* license = findWidget<QCommandLinkButton>(&dlg, "licenseLink");
        auto* readmeLink = findWidget<QCommandLinkButton>(&dlg, "readmeLink");
        auto* label = findWidget<QLabel>(&dlg, "label");
        QCOMPARE(github->description(), QString::fromUtf8(BuildConfig::homepageUrl));
        QCOMPARE(ostrel->description(), QString::fromUtf8(BuildConfig::ipdbUrl));
        QCOMPARE(license->description(), QString::fromUtf8(BuildConfig::licenseUrl));
        QCOMPARE(readmeLink->description(), readme);
        QVERIFY(label->openExternalLinks());
        QVERIFY(label->text().contains(QString::fromUtf8(BuildConfig::issuesUrl)));
        QVERIFY(label->text().contains(en ? u">Report anything<"_s : u">issues<"_s));
        QVERIFY(!findWidget<QLabel>(&dlg, "labCopyright")->text().isEmpty());
        // What runs, beside the button that looks for something newer.
        QCOMPARE(findWidget<QLabel>(&dlg, "labVersion")->text(),
                 (en ? u"Pinglark version "_s : u"Pinglark 版本 "_s) +
                     QString::fromUtf8(BuildConfig::version));
        QVERIFY(!QString::fromUtf8(BuildConfig::version).isEmpty());

        github->click();
        ostrel->click();
        license->click();
        readmeLink->click();
        // The update button is expected to open the releases address.
        findWidget<QPushButton>(&dlg, "btnUpdate")->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        const QStringList want = {
            QString::fromUtf8(BuildConfig::homepageUrl), QString::fromUtf8(BuildConfig::ipdbUrl),
            QString::fromUtf8(BuildConfig::licenseUrl), readme, QString::fromUtf8(BuildConfig::releasesUrl)};
        // The recorded URLs follow the click order: homepage, address database, licence, README,
        // releases.
        QCOMPARE(rec.urls, want);
    }

    void helpMenuLinks()
    {
        MainWindow w;
        UrlRecorder rec;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &rec, "open");
        // Both help-menu actions open their address through the same https handler.
        w.ui->actProjectHomepage->trigger();
        w.ui->actCheckUpdates->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(rec.urls, QStringList({QString::fromUtf8(BuildConfig::homepageUrl),
                                        QString::fromUtf8(BuildConfig::releasesUrl)}));
    }
};

// A full application object, since the test builds windows and dialogs.
QTEST_MAIN(TestGuiI18n)
#include "tst_gui_i18n.moc"
