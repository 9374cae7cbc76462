#include "hosts/HostsChange.h"

#include "hosts/HostsEdit.h"
#include "hosts/HostsFileIo.h"
#include "hosts/HostsLock.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

HostsResult failure(HostsResult::Status status, const QString& text)
{
    HostsResult r;
    r.status = status;
    r.detail = text;
    return r;
}

HostsResult failure(const HostsIo::OsError& e)
{
    return failure(e.permission ? HostsResult::Status::PermissionDenied : HostsResult::Status::Failed,
                   e.text);
}

// The file's bytes, undecoded: undo and restore put back bytes, whatever their encoding.
HostsIo::OsError readBytes(const QString& path, QByteArray* bytes)
{
    QString target;
    if (HostsIo::OsError e = HostsIo::resolve(path, &target))
        return e;
    return HostsIo::readFile(target, bytes);
}

// What an in-place write that was killed part-way leaves after the text: blanks.
bool isPadding(QByteArrayView rest)
{
    return !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t';
    });
}

// `current` is the text that version `v` wrote, at most followed by padding.
bool holdsAfter(const QByteArray& current, const HostsVersion& v)
{
    if (current.size() < v.afterSize)
        return false;
    const qsizetype size = qsizetype(v.afterSize);
    return (current.size() == size || isPadding(QByteArrayView(current).sliced(size))) &&
           HostsHistory::sha256(current.first(size)) == v.afterSha256;
}

// `current` is the text from before version `v`, at most followed by padding.
bool holdsBefore(const QByteArray& current, const HostsVersion& v)
{
    return current.startsWith(v.before) &&
           (current.size() == v.before.size() || isPadding(QByteArrayView(current).sliced(v.before.size())));
}

// The size of the known text (one that a kept version wrote or held) that `current` is,
// followed by padding; -1 when it is not such a text or has no padding.
qsizetype paddedKnownText(const QString& path, const QByteArray& current)
{
    if (current.isEmpty() || !isPadding(QByteArrayView(current).last(1)))
        return -1;
    const HostsHistory::Listing history = HostsHistory::list(path);
    for (const HostsVersion& v : history.versions) {
        if (current.size() > v.afterSize && holdsAfter(current, v))
            return qsizetype(v.afterSize);
        if (current.size() > v.before.size() && holdsBefore(current, v))
            return v.before.size();
    }
    return -1;
}

// The file as an edit sees it, and in `current` its bytes as read: a known text is edited
// without the padding an interrupted write left after it, so the edit's write takes the
// padding away.
HostsFileContent readForEdit(const QString& path, QByteArray* current)
{
    HostsFileContent content = read_hosts_file(path);
    *current = content.bytes;
    if (!content.result.ok())
        return content;
    const qsizetype known = paddedKnownText(path, content.bytes);
    if (known < 0)
        return content;
    // The blanks are ASCII, one character each in every encoding a hosts file is read in.
    content.text.chop(content.bytes.size() - known);
    content.bytes.truncate(known);
    return content;
}

// A write counts only when the file read back holds its bytes: security software may block
// or undo it without an error, and a writer that does not take the lock may have written
// meanwhile.
HostsResult readBack(const QString& path, const QByteArray& old, const QByteArray& bytes, HostsResult written)
{
    QString target;
    if (const HostsIo::OsError e = HostsIo::resolve(path, &target))
        return failure(e);
    if (HostsIo::faultAt(HostsStep::ReadBack)) {
        // Test seam: what such software does, put the old text back.
        QFile f(target);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(old);
    }
    if (HostsIo::OsError e = HostsIo::checkHolds(target, bytes)) {
        HostsResult r = failure(e);
        if (e.notHeld)
            r.status = HostsResult::Status::Reverted;
        r.version = written.version;
        return r;
    }
    return written;
}

// Whether the lock lets this process go on: a writer holds it; a process that may not
// write the file goes on only to find that nothing needs writing.
bool mayGoOn(const HostsLock& lock)
{
    return lock.held() || lock.writeRefused();
}

// write_hosts_change for a caller that took `lock`.
HostsResult writeChange(const HostsLock& lock, const QString& path, const QByteArray& current,
                        const QByteArray& before, const QByteArray& bytes, const QString& change)
{
    if (bytes == current)
        return {};
    if (!lock.held())
        return lock.result();
    return write_hosts_change(path, current, before, bytes, change);
}

HostsResult writeEdit(const HostsLock& lock, const QString& path, const QByteArray& current,
                      const HostsFileContent& content, const HostsEdit& edit, const QString& change)
{
    const std::optional<QByteArray> bytes = hosts_edit_bytes(content, edit);
    if (!bytes)
        return failure(HostsResult::Status::Failed,
                       QStringLiteral("the new entry cannot be encoded in the file's encoding: %1")
                           .arg(QDir::toNativeSeparators(path)));
    return writeChange(lock, path, current, content.bytes, *bytes, change);
}

// The names of `hosts` that are the machine's own (HostsPinRule::NotOnLoopback), in list
// order, each once.
QStringList machineNames(const QString& text, const QStringList& hosts)
{
    const QStringList onLoopback = hosts_loopback_names(text, hosts);
    QStringList refused;
    for (const QString& host : hosts) {
        const auto same = [&host](const QString& name) { return same_host_name(name, host); };
        const bool own =
            is_machine_host_name(host) || std::any_of(onLoopback.cbegin(), onLoopback.cend(), same);
        if (own && std::none_of(refused.cbegin(), refused.cend(), same))
            refused.append(host);
    }
    return refused;
}

HostsResult checkHosts(const QStringList& hosts)
{
    // Any valid address will do: only the host names are in question.
    return check_hosts_input(QStringLiteral("127.0.0.1"), hosts);
}

} // namespace

HostsResult check_hosts_writable(const QString& path)
{
    QString target;
    if (const HostsIo::OsError e = HostsIo::resolve(path, &target))
        return failure(e);
    HostsIo::Target file;
    if (const HostsIo::OsError e = file.open(target))
        return failure(e);
    return {};
}

HostsResult write_hosts_change(const QString& path, const QByteArray& current, const QByteArray& before,
                               const QByteArray& bytes, const QString& change)
{
    if (bytes == current)
        return {};
    // A file the system will not let us write is reported as such, not as a version kept
    // for nothing.
    if (HostsResult writable = check_hosts_writable(path); !writable.ok())
        return writable;
    const HostsHistory::Recorded kept = HostsHistory::record(path, change, before, bytes);
    if (!kept.ok())
        return failure(HostsResult::Status::Failed, HostsHistory::notKeptText(kept.error));
    HostsResult r = write_hosts_file(path, current, bytes);
    if (!r.ok() && r.status != HostsResult::Status::Reverted) {
        HostsHistory::discard(kept.id);
        return r;
    }
    r.version = kept.id;
    // At once: once the file is renamed into place, the next writer locks the new file.
    if (r.ok())
        r = readBack(path, current, bytes, r);
    HostsHistory::trim();
    // Whatever became of the change, the version holds the text it replaced.
    if (!r.ok())
        return r;
    // Without this the system may go on answering with the old address for a while.
    r.flush = ResolverCache::flush();
    return r;
}

HostsResult check_hosts_rule(const QString& path, const QStringList& hosts, HostsPinRule rule)
{
    if (rule != HostsPinRule::NotOnLoopback)
        return {};
    const HostsFileContent seen = read_hosts_file(path);
    if (const QStringList refused = machineNames(seen.text, hosts); !refused.isEmpty())
        return failure(HostsResult::Status::LoopbackHost, refused.join(QStringLiteral(", ")));
    return {};
}

HostsResult pin_hosts(const QString& path, const QString& ip, const QStringList& hosts, HostsPinRule rule)
{
    if (HostsResult check = check_hosts_input(ip, hosts); !check.ok())
        return check;
    // A refusal needs no lock: it is seen in the file before the lock is asked for, and
    // leaves nothing behind (checked again below on the text read under the lock).
    if (HostsResult refused = check_hosts_rule(path, hosts, rule); !refused.ok())
        return refused;
    const HostsLock lock(path);
    if (!mayGoOn(lock))
        return lock.result();
    QByteArray current;
    const HostsFileContent content = readForEdit(path, &current);
    if (!content.result.ok())
        return content.result;
    if (rule == HostsPinRule::NotOnLoopback) {
        if (const QStringList refused = machineNames(content.text, hosts); !refused.isEmpty())
            return failure(HostsResult::Status::LoopbackHost, refused.join(QStringLiteral(", ")));
    }
    return writeEdit(lock, path, current, content, pin_hosts_text(content.text, ip, hosts),
                     (QStringList{QStringLiteral("pin"), ip} + hosts).join(u' '));
}

HostsResult unpin_hosts(const QString& path, const QStringList& hosts)
{
    if (HostsResult check = checkHosts(hosts); !check.ok())
        return check;
    const HostsLock lock(path);
    if (!mayGoOn(lock))
        return lock.result();
    QByteArray current;
    const HostsFileContent content = readForEdit(path, &current);
    if (!content.result.ok())
        return content.result;
    const HostsEdit edit = unpin_hosts_text(content.text, hosts);
    if (!edit.changed)
        return {};
    return writeEdit(lock, path, current, content, edit,
                     (QStringList{QStringLiteral("remove")} + hosts).join(u' '));
}

HostsUndoPlan plan_hosts_undo(const QString& path)
{
    HostsUndoPlan plan;
    const HostsHistory::Listing history = HostsHistory::list(path);
    if (!history.error.isEmpty()) {
        plan.status = HostsUndoPlan::Status::Unreadable;
        plan.detail = history.error;
        return plan;
    }
    if (const HostsIo::OsError e = readBytes(path, &plan.current)) {
        plan.status = HostsUndoPlan::Status::Unreadable;
        plan.detail = e.text;
        return plan;
    }
    return plan_hosts_undo(history.versions, plan.current);
}

HostsUndoPlan plan_hosts_undo(const QList<HostsVersion>& versions, const QByteArray& current)
{
    HostsUndoPlan plan;
    plan.current = current;
    for (const HostsVersion& v : versions) {
        // Blanks after the text are what a writer killed in the middle of an in-place
        // write leaves: the text is still the one it was.
        if (holdsAfter(current, v)) {
            plan.status = HostsUndoPlan::Status::Ready;
            plan.version = v;
            return plan;
        }
        // The change never reached the file: its writer failed or was killed after
        // keeping the version.
        if (holdsBefore(current, v))
            continue;
        plan.status = HostsUndoPlan::Status::ChangedSince;
        plan.version = v;
        return plan;
    }
    return plan;
}

namespace {

QString changedText(const QString& path, const HostsVersion& newest)
{
    return QStringLiteral("the hosts file %1 was changed by something else after version %2 (%3) was "
                          "written, and was left as it is")
        .arg(QDir::toNativeSeparators(path))
        .arg(newest.id)
        .arg(newest.change);
}

HostsResult nothingKept(const QString& path)
{
    return failure(
        HostsResult::Status::NothingToUndo,
        QStringLiteral("no change of the hosts file %1 is kept in %2")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(HostsHistory::folder())));
}

HostsResult noSuchVersion(const QString& path, qint64 id)
{
    return failure(
        HostsResult::Status::NothingToUndo,
        QStringLiteral("there is no version %1 of the hosts file %2 in %3")
            .arg(id)
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(HostsHistory::folder())));
}

} // namespace

QByteArray hosts_file_sha256(const QString& path)
{
    QByteArray bytes;
    if (readBytes(path, &bytes))
        return {};
    return HostsHistory::sha256(bytes);
}

HostsResult undo_hosts(const QString& path, qint64* undone)
{
    // Without a version there is nothing to wait for or to read the file for.
    if (const HostsHistory::Listing kept = HostsHistory::list(path);
        kept.error.isEmpty() && kept.versions.isEmpty())
        return nothingKept(path);
    const HostsLock lock(path);
    if (!mayGoOn(lock))
        return lock.result();
    const HostsUndoPlan plan = plan_hosts_undo(path);
    switch (plan.status) {
    case HostsUndoPlan::Status::Ready:
        break;
    case HostsUndoPlan::Status::NothingToUndo:
        return nothingKept(path);
    case HostsUndoPlan::Status::ChangedSince:
        return failure(HostsResult::Status::Changed, changedText(path, plan.version));
    case HostsUndoPlan::Status::Unreadable:
        return failure(HostsResult::Status::Failed, plan.detail);
    }
    if (undone)
        *undone = plan.version.id;
    // The version kept for the undo is the text without the padding.
    const QByteArray before = plan.current.first(qsizetype(plan.version.afterSize));
    return writeChange(lock, path, plan.current, before, plan.version.before,
                       QStringLiteral("undo %1").arg(plan.version.id));
}

HostsResult restore_hosts(const QString& path, qint64 id, bool force)
{
    const auto hasVersion = [id](const HostsHistory::Listing& listing) {
        return std::any_of(listing.versions.cbegin(), listing.versions.cend(),
                           [id](const HostsVersion& v) { return v.id == id; });
    };
    if (const HostsHistory::Listing kept = HostsHistory::list(path);
        kept.error.isEmpty() && !hasVersion(kept))
        return noSuchVersion(path, id);
    const HostsLock lock(path);
    if (!mayGoOn(lock))
        return lock.result();
    const HostsHistory::Listing history = HostsHistory::list(path);
    if (!history.error.isEmpty())
        return failure(HostsResult::Status::Failed, history.error);
    const auto it = std::find_if(history.versions.cbegin(), history.versions.cend(),
                                 [id](const HostsVersion& v) { return v.id == id; });
    if (it == history.versions.cend())
        return noSuchVersion(path, id);
    const HostsUndoPlan plan = plan_hosts_undo(path);
    if (plan.status == HostsUndoPlan::Status::Unreadable)
        return failure(HostsResult::Status::Failed, plan.detail);
    if (!force && plan.status == HostsUndoPlan::Status::ChangedSince)
        return failure(HostsResult::Status::Changed, changedText(path, plan.version));
    const QByteArray before = plan.status == HostsUndoPlan::Status::Ready
                                  ? plan.current.first(qsizetype(plan.version.afterSize))
                                  : plan.current;
    return writeChange(lock, path, plan.current, before, it->before, QStringLiteral("restore %1").arg(id));
}
