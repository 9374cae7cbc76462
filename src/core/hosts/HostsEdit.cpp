#include "hosts/HostsEdit.h"

#include "util/TextCodec.h"

#include <QHostAddress>

#include <algorithm>

namespace {

bool isIPv4Literal(QStringView text)
{
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
            return false;
        int value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

bool isIPv6Literal(const QString& text)
{
    for (QChar c : text) {
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
                        c == u':' || c == u'.';
        if (!ok)
            return false;
    }
    if (!text.contains(u':'))
        return false;
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isAcceptableHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    return std::none_of(host.cbegin(), host.cend(), [](QChar c) {
        return c.isSpace() || c == u'#' || c.category() == QChar::Other_Control;
    });
}

// The text in quotes, with control characters written as escapes, for a message box.
QString visible(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += u'"';
    return out;
}

// The separators the system's resolvers use between the fields of a line.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

struct Field
{
    qsizetype start;
    qsizetype end;
};

// The host fields of a line: every field after the address, before the first "#".
QList<Field> hostFields(QStringView line)
{
    qsizetype end = line.indexOf(u'#');
    if (end < 0)
        end = line.size();
    QList<Field> fields;
    bool address = true;
    qsizetype i = 0;
    while (i < end) {
        while (i < end && isBlank(line[i]))
            ++i;
        if (i == end)
            break;
        const qsizetype start = i;
        while (i < end && !isBlank(line[i]))
            ++i;
        if (address)
            address = false;
        else
            fields.append({start, i});
    }
    return fields;
}

enum class Naming
{
    None,
    Only,   // every host field is the host
    Shared, // the host and at least one other name
};

Naming naming(QStringView line, QStringView host)
{
    bool named = false;
    bool others = false;
    for (const Field& f : hostFields(line)) {
        if (line.sliced(f.start, f.end - f.start) == host)
            named = true;
        else
            others = true;
    }
    if (!named)
        return Naming::None;
    return others ? Naming::Shared : Naming::Only;
}

// The line without `host` and the blanks before each occurrence. The address field always
// precedes a host field, so there is always a blank before it.
QString withoutHost(const QString& line, QStringView host)
{
    QString out = line;
    const QList<Field> fields = hostFields(line);
    for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
        if (QStringView(line).sliced(it->start, it->end - it->start) != host)
            continue;
        qsizetype from = it->start;
        while (from > 0 && isBlank(line[from - 1]))
            --from;
        out.remove(from, it->end - from);
    }
    return out;
}

QString withLineEnd(QString line)
{
    if (!line.endsWith(u'\n'))
        line += u'\n';
    return line;
}

} // namespace

HostsResult check_hosts_input(const QString& ip, const QStringList& hosts)
{
    HostsResult r;
    if (!isIPv4Literal(ip) && !isIPv6Literal(ip)) {
        r.status = HostsResult::Status::InvalidAddress;
        r.detail = visible(ip);
        return r;
    }
    for (const QString& host : hosts) {
        if (!isAcceptableHost(host)) {
            r.status = HostsResult::Status::InvalidHost;
            r.detail = visible(host);
            return r;
        }
    }
    return r;
}

bool hosts_line_names(QStringView line, QStringView host)
{
    return naming(line, host) != Naming::None;
}

qsizetype find_hosts_line(const QStringList& lines, const QString& host)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (hosts_line_names(lines[i], host))
            found = i;
    }
    return found;
}

std::optional<HostsPinLine> find_hosts_pin(const QString& text, const QString& host)
{
    const QStringList lines = TextCodec::splitLines(text);
    const qsizetype index = find_hosts_line(lines, host);
    if (index < 0)
        return std::nullopt;
    const QString& line = lines[index];
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    qsizetype end = start;
    while (end < line.size() && !isBlank(line[end]) && line[end] != u'#')
        ++end;
    return HostsPinLine{index, line.mid(start, end - start)};
}

HostsEdit pin_hosts_text(const QString& text, const QString& ip, const QString& host)
{
    HostsEdit edit;
    edit.changed = true;
    const QString entry = ip + u' ' + host;
    QStringList lines = TextCodec::splitLines(text);
    const qsizetype index = find_hosts_line(lines, host);
    if (index < 0) {
        edit.appends = true;
        edit.added = u'\n' + entry;
        edit.text = text + edit.added;
        return edit;
    }
    if (naming(lines[index], host) == Naming::Only) {
        lines[index] = entry + u'\n';
    } else {
        lines[index] = withLineEnd(withoutHost(lines[index], host));
        lines.insert(index + 1, entry + u'\n');
    }
    edit.text = lines.join(QString());
    return edit;
}

HostsEdit unpin_hosts_text(const QString& text, const QString& host)
{
    HostsEdit edit;
    QStringList lines = TextCodec::splitLines(text);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        switch (naming(lines[i], host)) {
        case Naming::None:
            continue;
        case Naming::Only:
            lines.removeAt(i);
            break;
        case Naming::Shared:
            lines[i] = withoutHost(lines[i], host);
            break;
        }
        edit.changed = true;
    }
    edit.text = edit.changed ? lines.join(QString()) : text;
    return edit;
}
