#include "WindowCommandLine.h"

#include "BuildConfig.h"
#include "MainWindow.h"
#include "autostart/Autostart.h"
#include "settings/Settings.h"

#include <QCommandLineParser>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The language the window would open in: the stored one, or the first start's default.
bool windowIsEnglish()
{
    const std::unique_ptr<QSettings> store(Settings::openStore());
    const QString language =
        Settings::hasExactKeys(*store) ? Settings::language(*store) : DefaultConfig().language;
    return language == u"en_US";
}

// Where the parser would print rather than show a message box: a console, or handles the caller
// redirected. There Qt would write the ANSI code page, which has no Chinese under most
// Western locales; the text goes out as UTF-8 instead, as pinglark-cli writes it.
bool writesUtf8Text()
{
#ifdef Q_OS_WIN
    if (GetConsoleWindow())
        return true;
    STARTUPINFOW info{};
    info.cb = sizeof(info);
    GetStartupInfoW(&info);
    return (info.dwFlags & STARTF_USESTDHANDLES) != 0;
#else
    return false;
#endif
}

QCommandLineOption trayOption()
{
    return QCommandLineOption(Autostart::kTrayArgument.mid(2),
                              WindowCommandLine::tr("启动时隐藏在系统托盘中（随系统启动时即如此）；"
                                                    "桌面没有托盘时照常打开窗口。"));
}

} // namespace

void WindowCommandLine::answerAndExitIfAsked()
{
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Anything else was never an option of this program and still opens the window.
    parser.parse(QCoreApplication::arguments());
    if (!parser.isSet(help) && !parser.isSet(QStringLiteral("help-all")) && !parser.isSet(version))
        return;

    QCoreApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));
    if (windowIsEnglish()) {
        if (QTranslator* t = MainWindow::translator())
            QCoreApplication::installTranslator(t);
    } else if (QTranslator* t = MainWindow::qtTranslator()) {
        QCoreApplication::installTranslator(t); // Qt's own lines of the help
    }
    parser.setApplicationDescription(
        tr("找出仍能为谷歌网页翻译接口提供 HTTPS 服务的谷歌前端 IP，测量它们的响应速度，"
           "并把最快的 IP 写入 Hosts 文件。\n不带选项启动时打开主窗口；命令行版本是 pinglark-cli。"));
    // Described in the language just chosen.
    parser.addOption(trayOption());
    if (writesUtf8Text() && parser.unknownOptionNames().isEmpty() && parser.positionalArguments().isEmpty() &&
        !parser.isSet(QStringLiteral("help-all"))) {
        const QString text = parser.isSet(version) ? QCoreApplication::applicationName() + u' ' +
                                                         QCoreApplication::applicationVersion() + u'\n'
                                                   : parser.helpText();
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
        std::exit(0);
    }
    // Answers --version, --help or --help-all (Qt's options too) and exits; with an unknown
    // option beside them it says so instead.
    parser.process(QCoreApplication::arguments());
    std::exit(0);
}

bool WindowCommandLine::startsInTray()
{
    QCommandLineParser parser;
    const QCommandLineOption tray = trayOption();
    parser.addOption(tray);
    parser.parse(QCoreApplication::arguments());
    return parser.isSet(tray);
}
