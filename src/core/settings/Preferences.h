#pragma once

#include <QSettings>
#include <QString>

// Settings beyond the ten keys of the main store (Settings.h). They live in a store of their
// own beside it (the native store "Pinglark-preferences", or Pinglark-preferences.ini beside
// a portable copy), so the main store keeps exactly its ten keys: a copy of Pinglark that
// knows only those resets a store that holds any other. A missing or damaged preference
// reads as its default and never touches the main store.
//
// Keys are declared here with their defaults and ranges, and read through the typed readers,
// which clamp hand-edited values into range.
namespace Preferences {

// The preferences store of this user (or of the portable copy).
QSettings* open(QObject* parent = nullptr);

// A stored integer, its default when absent or not a number, clamped to [min, max].
int readInt(const QSettings& store, const QString& key, int fallback, int min, int max);
// A stored number, its default when absent or not a finite number, clamped to [min, max].
double readDouble(const QSettings& store, const QString& key, double fallback, double min, double max);
// A stored flag ("true"/"false" in INI files), its default when absent or anything else.
bool readBool(const QSettings& store, const QString& key, bool fallback);

// The pace of new connections, in connections per second; 0 means no limit. A speed test
// (and the IP checker) keeps today's pace unless asked; a scan is gentle by default: at 10
// a second, a router that keeps an unanswered connection for two minutes holds about 1,200
// of the scan's entries, under a third of the smallest common connection table (4,096).
inline const QString kTestRate = QStringLiteral("test/rate");
inline const QString kScanRate = QStringLiteral("scan/rate");
inline constexpr int kDefaultTestRate = 0, kDefaultScanRate = 10;
inline constexpr int kMinRate = 0, kMaxRate = 10000;
int testRate(const QSettings& store);
int scanRate(const QSettings& store);

// A speed test stops starting addresses once this many have passed; 0 tests them all.
inline const QString kTestEnough = QStringLiteral("test/enough");
inline constexpr int kDefaultEnough = 0, kMinEnough = 0, kMaxEnough = 1000;
int testEnough(const QSettings& store);
// Whether the window probes every host name on the chosen address before it pins them, and
// leaves out the names that address does not serve (PinCheck). On unless turned off.
inline const QString kCheckHostNames = QStringLiteral("hosts/check_names");
inline constexpr bool kDefaultCheckHostNames = true;
bool checkHostNames(const QSettings& store);
// The tray icon (flag). Its default is whether the desktop has a tray when the window starts,
// so that it is on only where it can be seen.
inline const QString kTrayIcon = QStringLiteral("tray/icon");
// Closing the window hides it while the tray icon shows (flag).
inline const QString kCloseToTray = QStringLiteral("tray/closeToTray");
inline constexpr bool kCloseToTrayDefault = true;
// The first hide has said where the program went (flag, default false).
inline const QString kTrayHideExplained = QStringLiteral("tray/hideExplained");
// The keeper's last run that the tray has told of (its time as ISO 8601 UTC text), so that
// each run is told of once, across restarts of the window.
inline const QString kKeeperLastNotified = QStringLiteral("tray/lastNotifiedRun");

} // namespace Preferences
