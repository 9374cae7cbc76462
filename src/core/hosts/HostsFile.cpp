#include "hosts/HostsFile.h"

#include "hosts/HostsFileIo.h"
#include "hosts/HostsLock.h"

#include <QDir>

#include <algorithm>

using HostsIo::OsError;

namespace {

QString& pathOverride()
{
    static QString path;
    return path;
}

HostsResult failure(const OsError& e)
{
    HostsResult r;
    r.status = e.notHeld      ? HostsResult::Status::Reverted
               : e.permission ? HostsResult::Status::PermissionDenied
                              : HostsResult::Status::Failed;
    r.detail = e.text;
    return r;
}

HostsResult failure(const QString& text)
{
    HostsResult r;
    r.status = HostsResult::Status::Failed;
    r.detail = text;
    return r;
}

// Spaces ending in a line end: after any text they only add blanks to its last line and
// blank lines, which every reader of the file skips.
QByteArray blanks(qsizetype n)
{
    QByteArray b(n, ' ');
    if (n > 0)
        b[n - 1] = '\n';
    return b;
}

qsizetype commonPrefix(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Puts `bytes` into the file in place, where it is `length` long and already holds the
// first `same` of them. Every change is a single write, ordered so that a kill between
// any two system calls leaves either the content before or the one after, at worst
// followed by blanks:
// - not longer: the rest of the new content, padded with blanks to the old length, in one
//   write; then the file is cut to the new length;
// - longer: first blanks past the old end (the old content followed by blanks is still the
//   old content), then the rest of the new content in one write.
// A kill lands between system calls (only a write of more than a page could be cut short
// by one), and a failing disk that cuts a write short is undone by writeInPlace.
OsError overwrite(HostsIo::Target& file, qint64 length, const QByteArray& bytes, qsizetype same,
                  HostsStep writeStep, bool faults)
{
    const auto step = [faults](HostsStep s) { return faults ? std::optional(s) : std::nullopt; };
    const qint64 size = bytes.size();
    if (size <= length) {
        const QByteArray rest = bytes.mid(same) + blanks(length - size);
        if (!rest.isEmpty()) {
            if (OsError e = file.writeAt(rest, same, step(writeStep)))
                return e;
            if (OsError e = file.sync(step(HostsStep::Sync)))
                return e;
        }
        if (size < length) {
            if (OsError e = file.truncate(size, step(HostsStep::Truncate)))
                return e;
            if (OsError e = file.sync(step(HostsStep::Sync)))
                return e;
        }
        return {};
    }
    if (OsError e = file.writeAt(blanks(size - length), length, step(HostsStep::Extend)))
        return e;
    if (OsError e = file.sync(step(HostsStep::Sync)))
        return e;
    if (OsError e = file.writeAt(QByteArrayView(bytes).sliced(same), same, step(writeStep)))
        return e;
    return file.sync(step(HostsStep::Sync));
}

// Rewrites the file in place; on a failure part-way the original is written back the same
// way.
OsError writeInPlace(HostsIo::Target& file, const QByteArray& original, const QByteArray& bytes,
                     HostsStep writeStep)
{
    const qsizetype same = commonPrefix(original, bytes);
    OsError e = overwrite(file, original.size(), bytes, same, writeStep, true);
    if (!e)
        return e;
    qint64 length = std::max(original.size(), bytes.size());
    file.size(&length);
    if (const OsError restore = overwrite(file, length, original, same, writeStep, false))
        e.text += QStringLiteral(" (restoring the original content failed too: %1)").arg(restore.text);
    return e;
}

// The lines an append adds end like the file's last line: an append leaves the old bytes
// as they are, and CR LF after a file of LF lines would leave it with mixed line ends.
// Without a line end in the file, or where it is the platform's own, the platform's.
QString appendedLineEnds(const QByteArray& bytes, const QString& added)
{
    const qsizetype lf = bytes.lastIndexOf('\n');
    const bool bareLf = lf >= 0 && (lf == 0 || bytes[lf - 1] != '\r') && bytes.indexOf('\r', lf) < 0;
    if (bareLf && TextCodec::nativeLineEnd() != QStringView(u"\n"))
        return added;
    return TextCodec::toNativeLineEnds(added);
}

} // namespace

HostsFileContent read_hosts_file(const QString& path)
{
    HostsFileContent content;
    QString target;
    if (const OsError e = HostsIo::resolve(path, &target)) {
        content.result = failure(e);
        return content;
    }
    if (const OsError e = HostsIo::readFile(target, &content.bytes)) {
        content.result = failure(e);
        return content;
    }
    for (const TextCodec::Encoding encoding : {TextCodec::Encoding::Locale, TextCodec::Encoding::Utf8}) {
        if (std::optional<QString> text = TextCodec::decode(content.bytes, encoding)) {
            content.text = *text;
            content.encoding = encoding;
            return content;
        }
    }
    content.result =
        failure(QStringLiteral("the file is valid neither in the locale encoding nor in UTF-8: %1")
                    .arg(QDir::toNativeSeparators(target)));
    return content;
}

std::optional<QByteArray> hosts_edit_bytes(const HostsFileContent& content, const HostsEdit& edit)
{
    if (edit.appends) {
        const std::optional<QByteArray> added =
            TextCodec::encode(appendedLineEnds(content.bytes, edit.added), content.encoding);
        if (!added)
            return std::nullopt;
        return content.bytes + *added;
    }
    if (!edit.changed)
        return content.bytes;
    return TextCodec::encode(TextCodec::toNativeLineEnds(edit.text), content.encoding);
}

HostsResult write_hosts_file(const QString& path, const QByteArray& expected, const QByteArray& bytes)
{
    QString target;
    if (const OsError e = HostsIo::resolve(path, &target))
        return failure(e);
    // Opened for writing before anything else: a file that the system would not let us
    // write is not replaced through its folder either.
    HostsIo::Target file;
    if (const OsError e = file.open(target))
        return failure(e);
    // More than the expected bytes already tells that it changed.
    QByteArray current;
    if (const OsError e = file.readAll(&current, expected.size()))
        return failure(e);
    if (current != expected)
        return failure(
            QStringLiteral("the file was changed by another program meanwhile and was left as it is: %1")
                .arg(QDir::toNativeSeparators(target)));
    HostsIo::removeStaleTemps(target);

    HostsResult result;
    if (bytes.size() > expected.size() && bytes.startsWith(expected)) {
        if (const OsError e = writeInPlace(file, expected, bytes, HostsStep::Append))
            return failure(e);
        result.write = HostsResult::Write::Appended;
        return result;
    }
    // Asked before anything is copied: a rename cannot replace a mount point, and would
    // split hard links apart.
    if (file.renameable()) {
        HostsIo::Temp temp;
        if (temp.create(file)) {
            if (const OsError e = temp.write(bytes))
                return failure(e);
            // A refused rename (a mount the check could not see) leaves the file as it was,
            // to be written in place; a replace that failed part-way is not retried.
            const OsError refused = temp.commit();
            if (!refused) {
                result.write = HostsResult::Write::Replaced;
                return result;
            }
            if (!refused.inPlaceMayFollow)
                return failure(refused);
        }
    }
    if (const OsError e = writeInPlace(file, expected, bytes, HostsStep::InPlaceWrite))
        return failure(e);
    result.write = HostsResult::Write::RewrittenInPlace;
    return result;
}

HostsResult update_hosts(const QString& path, const QString& ip, const QString& host)
{
    if (HostsResult check = check_hosts_input(ip, {host}); !check.ok())
        return check;
    const HostsLock lock(path);
    if (!lock.held() && !lock.writeRefused())
        return lock.result();
    const HostsFileContent content = read_hosts_file(path);
    if (!content.result.ok())
        return content.result;
    const HostsEdit edit = pin_hosts_text(content.text, ip, host);
    const std::optional<QByteArray> bytes = hosts_edit_bytes(content, edit);
    if (!bytes)
        return failure(QStringLiteral("the new entry cannot be encoded in the file's encoding: %1")
                           .arg(QDir::toNativeSeparators(path)));
    if (!lock.held())
        return lock.result();
    return write_hosts_file(path, content.bytes, *bytes);
}

QString defaultHostsPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Windows\\System32\\drivers\\etc\\hosts");
#else
    return QStringLiteral("/etc/hosts");
#endif
}

QString hostsPath()
{
    return pathOverride().isEmpty() ? defaultHostsPath() : pathOverride();
}

void setHostsPathForTesting(const QString& path)
{
    pathOverride() = path;
}
