#include "CliLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace CliLanguage {

bool isChinese(const QString& lcAll, const QString& lcMessages, const QString& lang)
{
    for (const QString* value : {&lcAll, &lcMessages, &lang}) {
        if (!value->isEmpty())
            return value->startsWith(QLatin1String("zh"));
    }
    return false;
}

void install()
{
    bool chinese = isChinese(qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
                             qEnvironmentVariable("LANG"));
#ifdef Q_OS_WIN
    // Windows keeps the language in the user's settings, not in these variables.
    if (qEnvironmentVariableIsEmpty("LC_ALL") && qEnvironmentVariableIsEmpty("LC_MESSAGES") &&
        qEnvironmentVariableIsEmpty("LANG"))
        chinese = QLocale::system().language() == QLocale::Chinese;
#endif
    if (!chinese)
        return;
    // Lives as long as the process; a catalogue that does not load leaves English.
    static QTranslator catalogue;
    if (catalogue.load(QStringLiteral(":/translations/pinglark-cli_zh_CN.qm")))
        QCoreApplication::installTranslator(&catalogue);
}

} // namespace CliLanguage
