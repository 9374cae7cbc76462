#include "hosts/HostsChange.h"

#include "hosts/HostsEdit.h"
#include "hosts/HostsFileIo.h"

#include <QDir>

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

// Applies `next` (made from `total.text`) to the edit so far; the sum only appends while
// every step did.
void accumulate(HostsEdit& total, const HostsEdit& next)
{
    if (!next.changed)
        return;
    if (total.appends && next.appends)
        total.added += next.added;
    else
        total.appends = false;
    total.changed = true;
    total.text = next.text;
}

HostsResult writeEdit(const QString& path, const HostsFileContent& content, const HostsEdit& edit,
                      const QString& change)
{
    const std::optional<QByteArray> bytes = hosts_edit_bytes(content, edit);
    if (!bytes)
        return failure(HostsResult::Status::Failed,
                       QStringLiteral("the new entry cannot be encoded in the file's encoding: %1")
                           .arg(QDir::toNativeSeparators(path)));
    return write_hosts_change(path, content, *bytes, change);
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

HostsResult write_hosts_change(const QString& path, const HostsFileContent& content, const QByteArray& bytes,
                               const QString& change)
{
    if (bytes == content.bytes)
        return {};
    // A file the system will not let us write is reported as such, not as a version kept
    // for nothing.
    if (HostsResult writable = check_hosts_writable(path); !writable.ok())
        return writable;
    const HostsHistory::Recorded kept = HostsHistory::record(path, change, content.bytes, bytes);
    if (!kept.ok())
        return failure(HostsResult::Status::Failed,
                       QStringLiteral("the hosts file was not changed, because its current text could not "
                                      "be kept as a version in %1 (%2)")
                           .arg(QDir::toNativeSeparators(HostsHistory::folder()), kept.error));
    HostsResult r = write_hosts_file(path, content.bytes, bytes);
    if (!r.ok()) {
        HostsHistory::discard(kept.id);
        return r;
    }
    HostsHistory::trim();
    r.version = kept.id;
    return r;
}

HostsResult pin_hosts(const QString& path, const QString& ip, const QStringList& hosts)
{
    if (HostsResult check = check_hosts_input(ip, hosts); !check.ok())
        return check;
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok())
        return content.result;
    HostsEdit total;
    total.text = content.text;
    total.appends = true;
    for (const QString& host : hosts)
        accumulate(total, pin_hosts_text(total.text, ip, host));
    return writeEdit(path, content, total, (QStringList{QStringLiteral("pin"), ip} + hosts).join(u' '));
}

HostsResult unpin_hosts(const QString& path, const QStringList& hosts)
{
    if (HostsResult check = checkHosts(hosts); !check.ok())
        return check;
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok())
        return content.result;
    HostsEdit total;
    total.text = content.text;
    for (const QString& host : hosts)
        accumulate(total, unpin_hosts_text(total.text, host));
    return writeEdit(path, content, total, (QStringList{QStringLiteral("remove")} + hosts).join(u' '));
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
    const QByteArray sha = HostsHistory::sha256(current);
    for (const HostsVersion& v : versions) {
        if (v.afterSha256 == sha && v.afterSize == current.size()) {
            plan.status = HostsUndoPlan::Status::Ready;
            plan.version = v;
            return plan;
        }
        // The change never reached the file: its writer failed or was killed after
        // keeping the version.
        if (v.before == current)
            continue;
        plan.status = HostsUndoPlan::Status::ChangedSince;
        plan.version = v;
        return plan;
    }
    return plan;
}

namespace {

HostsResult writeBack(const QString& path, const QByteArray& current, const QByteArray& bytes,
                      const QString& change)
{
    HostsFileContent content;
    content.bytes = current;
    return write_hosts_change(path, content, bytes, change);
}

QString changedText(const QString& path, const HostsVersion& newest)
{
    return QStringLiteral("the hosts file %1 was changed by something else after version %2 (%3) was "
                          "written, and was left as it is")
        .arg(QDir::toNativeSeparators(path))
        .arg(newest.id)
        .arg(newest.change);
}

} // namespace

QByteArray hosts_file_sha256(const QString& path)
{
    QByteArray bytes;
    if (readBytes(path, &bytes))
        return {};
    return HostsHistory::sha256(bytes);
}

HostsResult undo_hosts(const QString& path, int* undone)
{
    const HostsUndoPlan plan = plan_hosts_undo(path);
    switch (plan.status) {
    case HostsUndoPlan::Status::Ready:
        break;
    case HostsUndoPlan::Status::NothingToUndo:
        return failure(
            HostsResult::Status::NothingToUndo,
            QStringLiteral("no change of the hosts file %1 is kept in %2")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(HostsHistory::folder())));
    case HostsUndoPlan::Status::ChangedSince:
        return failure(HostsResult::Status::Changed, changedText(path, plan.version));
    case HostsUndoPlan::Status::Unreadable:
        return failure(HostsResult::Status::Failed, plan.detail);
    }
    if (undone)
        *undone = plan.version.id;
    return writeBack(path, plan.current, plan.version.before, QStringLiteral("undo %1").arg(plan.version.id));
}

HostsResult restore_hosts(const QString& path, int id, bool force)
{
    const HostsHistory::Listing history = HostsHistory::list(path);
    if (!history.error.isEmpty())
        return failure(HostsResult::Status::Failed, history.error);
    const auto it = std::find_if(history.versions.cbegin(), history.versions.cend(),
                                 [id](const HostsVersion& v) { return v.id == id; });
    if (it == history.versions.cend())
        return failure(
            HostsResult::Status::NothingToUndo,
            QStringLiteral("there is no version %1 of the hosts file %2 in %3")
                .arg(id)
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(HostsHistory::folder())));
    const HostsUndoPlan plan = plan_hosts_undo(path);
    if (plan.status == HostsUndoPlan::Status::Unreadable)
        return failure(HostsResult::Status::Failed, plan.detail);
    if (!force && plan.status == HostsUndoPlan::Status::ChangedSince)
        return failure(HostsResult::Status::Changed, changedText(path, plan.version));
    return writeBack(path, plan.current, it->before, QStringLiteral("restore %1").arg(id));
}
