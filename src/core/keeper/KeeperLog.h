#pragma once

#include "keeper/KeeperRun.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The record of the keeper's runs: the file "keeper-runs.jsonl" in a keeper folder
// (KeeperFolder), one JSON object per line (KeeperRun::toJson), oldest first, so that a
// user can read it with any pager. Each run adds its line; the oldest go when there are
// more than kMaxRuns or the file would grow beyond kMaxBytes. The file is written whole
// each time (KeeperFolder::store), under a lock in the folder, so that two runs never lose
// each other's lines and a reader never sees half of one.
namespace KeeperLog {

inline constexpr int kMaxRuns = 100;
inline constexpr qint64 kMaxBytes = 64 * 1024;

QString fileName();

struct Loaded
{
    QList<KeeperRun> runs; // newest first
    QString error;         // the file is there but could not be trusted or read
};

// The runs recorded in `folder`. Lines that are not records are passed over. A missing
// folder or file is an empty record.
Loaded load(const QString& folder);

// Adds `run` to the record in `folder` (made as KeeperFolder::make makes it). The reason
// when it could not be kept; empty when it was.
QString append(const QString& folder, const KeeperRun& run);

// The file's content for these runs (oldest first), without the oldest beyond kMaxRuns and
// beyond kMaxBytes. The newest run is always kept.
QByteArray encode(const QList<KeeperRun>& oldestFirst);

} // namespace KeeperLog
