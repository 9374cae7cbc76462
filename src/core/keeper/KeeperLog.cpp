/*
 * Keeps the keeper's run record as JSON lines in a keeper folder. load reads and decodes it and
 * turns it newest first; append, under a file lock in the folder, reads the current lines, adds
 * one and stores the whole file again through encode, which trims it to the newest runs that fit.
 */
#include "keeper/KeeperLog.h"

#include "hosts/HostsLock.h"
#include "keeper/KeeperFolder.h"
#include "util/FileLock.h"

#include <QDir>
#include <QJsonDocument>

namespace KeeperLog {

namespace {

QList<KeeperRun> decode(const QByteArray& bytes)
{
    QList<KeeperRun> runs;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        // Lines that are not JSON objects, or objects fromJson rejects, are dropped silently, so
        // one damaged line does not cost the others.
        if (std::optional<KeeperRun> run = KeeperRun::fromJson(doc.object()))
            runs.append(*run);
    }
    return runs;
}

QByteArray line(const KeeperRun& run)
{
    return QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QString fileName()
{
    return QStringLiteral("keeper-runs.jsonl");
}

Loaded load(const QString& folder)
{
    Loaded loaded;
    const std::optional<QByteArray> bytes = KeeperFolder::read(folder, fileName(), kMaxBytes, &loaded.error);
    if (!bytes)
        return loaded;
    loaded.runs = decode(*bytes);
    // The file holds runs oldest first; Loaded.runs is turned to newest first here.
    std::reverse(loaded.runs.begin(), loaded.runs.end());
    return loaded;
}

QByteArray encode(const QList<KeeperRun>& oldestFirst)
{
    QList<QByteArray> lines;
    qint64 size = 0;
    // From the newest back, as many as fit.
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend() && lines.size() < kMaxRuns; ++it) {
        QByteArray l = line(*it);
        // The newest line is kept whatever its size; after it, lines stop at the first that would
        // pass kMaxBytes. With 700-byte lines, 93 fit in 65100 bytes and a 94th would make 65800.
        if (!lines.isEmpty() && size + l.size() > kMaxBytes)
            break;
        size += l.size();
        lines.prepend(std::move(l));
    }
    QByteArray out;
    out.reserve(size);
    for (const QByteArray& l : std::as_const(lines))
        out += l;
    return out;
}

QString append(const QString& folder, const KeeperRun& run)
{
    if (const QString why = KeeperFolder::make(folder); !why.isEmpty())
        return why;
    // Two runs at once (the timer's and one by hand) each keep their line.
    const FileLock lock(folder + QStringLiteral("/.lock"), HostsLock::waitMs());
    if (lock.state() == FileLock::State::Busy)
        return QStringLiteral(
                   "another program kept the keeper's record in %1 locked; the run was not recorded")
            .arg(QDir::toNativeSeparators(folder));
    if (lock.state() == FileLock::State::Failed)
        return lock.errorText();
    QString error;
    const std::optional<QByteArray> bytes = KeeperFolder::read(folder, fileName(), kMaxBytes, &error);
    // A record that cannot be trusted is not built on; it is replaced only when it is
    // merely unreadable as a record.
    if (!bytes && !error.isEmpty())
        return error;
    QList<KeeperRun> runs = bytes ? decode(*bytes) : QList<KeeperRun>();
    runs.append(run);
    return KeeperFolder::store(folder, fileName(), encode(runs));
}

} // namespace KeeperLog
