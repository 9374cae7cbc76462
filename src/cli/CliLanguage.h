#pragma once

#include <QString>

// The language of the command line's messages. It follows the locale's messages category
// as the C library reads it: the first of LC_ALL, LC_MESSAGES and LANG that is set and not
// empty; a value starting with "zh" means Chinese. Everything else is English, the
// language of the sources. The program's own language setting does not decide it (it
// only decides the CSV header, as in the window's export).
namespace CliLanguage {

// Whether these values of LC_ALL, LC_MESSAGES and LANG ask for Chinese.
bool isChinese(const QString& lcAll, const QString& lcMessages, const QString& lang);

// Installs the Chinese catalogue on the application when the environment asks for
// Chinese. Needs the application object.
void install();

} // namespace CliLanguage
