#pragma once

#include "settings/constants.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>

// The ten keys of the settings store, their types, ranges and typed access. Every
// reader and writer of the store goes through here so the encoding stays in one place.
namespace Settings {

inline const QString kStyle = QStringLiteral("appearance/style");
inline const QString kFont = QStringLiteral("appearance/font");
inline const QString kLanguage = QStringLiteral("appearance/language");
inline const QString kScanRanges = QStringLiteral("scan/ranges");
inline const QString kHost = QStringLiteral("test/host");
inline const QString kTemplate = QStringLiteral("test/template");
inline const QString kNumWorkers = QStringLiteral("test/num_workers");
inline const QString kTimeout = QStringLiteral("test/timeout");
inline const QString kRepeat = QStringLiteral("test/repeat");
inline const QString kSaveHosts = QStringLiteral("saveHosts");

// In the order the defaults are written.
const QStringList& allKeys();

// Ranges the settings dialog keeps the numbers in; readers clamp hand-edited values.
inline constexpr int kMinWorkers = 1, kMaxWorkers = 256;
inline constexpr double kMinTimeout = 0.5, kMaxTimeout = 10.0;
inline constexpr int kMinRepeat = 1, kMaxRepeat = 10;

// The store of this program: the user's own (organisation "Thornwick", application "Pinglark",
// native format, nothing merged in), or the INI file of a portable copy (SettingsStore).
QSettings* openStore(QObject* parent = nullptr);

// True when the store holds exactly the ten keys (names only).
bool hasExactKeys(const QSettings& store);
// The same test on a list of key names (from StoreScan where values must stay undecoded).
bool isExactKeySet(const QStringList& keys);

// Clears the store and writes every default; style and font are the runtime values.
void writeDefaults(QSettings& store, const QString& style, const QVariant& font);

QString style(const QSettings& store);
QVariant font(const QSettings& store);
QString language(const QSettings& store);
ScanRangeList scanRanges(const QSettings& store);
void setScanRanges(QSettings& store, const ScanRangeList& ranges);
QString host(const QSettings& store);
QString requestTemplate(const QSettings& store);
int numWorkers(const QSettings& store);
double timeout(const QSettings& store);
int repeat(const QSettings& store);
QStringList saveHosts(const QSettings& store);
void setSaveHosts(QSettings& store, const QStringList& hosts);

// Encoding of the scan range list: a list of [bool, text, text] triples.
QVariant encodeScanRanges(const ScanRangeList& ranges);
ScanRangeList decodeScanRanges(const QVariant& value);

} // namespace Settings
