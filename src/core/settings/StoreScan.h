#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

// What a settings store holds, read without decoding its typed values. The window stores
// its font as a QFont, which only a process with Qt GUI can decode: QSettings decodes
// every value of a section when one key of it is read, and every value of the store when
// its keys are listed. The command line checks the key names and reads the plain texts
// it needs through here, and reads through QSettings only the sections without the font.
//
// INI-backed stores (Linux and other Unix systems, or QSettings::IniFormat) are scanned as
// files, with the same rules for lines, sections and escaped key names as QSettings and
// with its fallback files; other backends read key names and single values on their own.
namespace StoreScan {

// Every key of the store, fallbacks included, sorted and distinct: what
// QSettings::allKeys() gives on the top level.
QStringList keys(const QSettings& store);

// The value of `key` when it is stored as plain text (unescaped as QSettings does);
// nothing when the key is absent, or holds a list or a typed value.
std::optional<QString> text(const QSettings& store, const QString& key);

} // namespace StoreScan
