/*
 * Builds the comparison shown before a kept version is put back: both byte arrays are decoded to
 * display lines, compared with line_diff and folded by diff_with_context. `identical` compares the
 * raw bytes, so it can be false while changes() finds no differing line.
 */
#include "hosts/HostsVersionDiff.h"

#include "util/TextCodec.h"

namespace {

QStringList displayLines(const QByteArray& bytes)
{
    std::optional<QString> text = TextCodec::decode(bytes, TextCodec::Encoding::Locale);
    if (!text)
        text = TextCodec::decode(bytes, TextCodec::Encoding::Utf8);
    QStringList lines = TextCodec::splitLines(text ? *text : QString::fromLatin1(bytes));
    for (QString& line : lines) {
        if (line.endsWith(u'\n'))
            line.chop(1);
    }
    return lines;
}

} // namespace

bool HostsVersionDiff::changes() const
{
    for (const DiffLine& line : lines) {
        if (line.op == DiffLine::Op::Removed || line.op == DiffLine::Op::Added)
            return true;
    }
    return false;
}

HostsVersionDiff hosts_version_diff(const QByteArray& current, const QByteArray& version, qsizetype context)
{
    HostsVersionDiff d;
    d.identical = current == version;
    d.lines = diff_with_context(line_diff(displayLines(current), displayLines(version)), context);
    return d;
}
