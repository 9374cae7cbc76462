/*
 * Validates addresses and host names and edits hosts-file text in memory, all on one field
 * scanner, hostFields, which skips each line's address and stops at its first "#". naming sorts a
 * line into none, only-this-host or shared. pin_hosts_text uses that sort to replace a line or to
 * split the host out onto a line of its own, after indexing the last naming line of every name key
 * in one pass. unpin_hosts_text drops the listed names from every line, and drops the line when no
 * name is left. Both edits return the input untouched when nothing changes; otherwise pin reports
 * either a pure append or a rewrite joined from its lines.
 */
#include "hosts/HostsEdit.h"

#include "util/TextCodec.h"
#include "util/VisibleText.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <list>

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
        // The character filter runs before QHostAddress parses the text, so a scope suffix with
        // "%" or a bracketed form is refused even where the parser would take it.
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
    // Blanks and "#" would split the name into several fields or turn its rest into a comment when
    // the line is read back, so they are refused along with hidden characters.
    return !host.isEmpty() && !has_hidden_characters(host) &&
           std::none_of(host.cbegin(), host.cend(), [](QChar c) { return c.isSpace() || c == u'#'; });
}

// The text in quotes, with hidden characters written as escapes, for a message.
QString visible(const QString& text)
{
    return u'"' + visible_text(text) + u'"';
}

// The separators the system's resolvers use between the fields of a line.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The half-open range [start, end) of one field in its line, counted in QChar units.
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
    const QString key = host_name_key(host);
    bool named = false;
    bool others = false;
    for (const Field& f : hostFields(line)) {
        // Names are compared through host_name_key, so a line listing the same host twice in
        // different spellings still counts as Only.
        if (host_name_key(line.sliced(f.start, f.end - f.start)) == key)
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
    const QString key = host_name_key(host);
    QString out = line;
    const QList<Field> fields = hostFields(line);
    // The walk goes from the last field to the first, so each removal leaves the offsets of
    // earlier fields, taken from the unchanged `line`, still valid in `out`.
    for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
        if (host_name_key(QStringView(line).sliced(it->start, it->end - it->start)) != key)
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
    // A line that was last in a text without a final line end gets one, so that an entry inserted
    // after it starts on a line of its own.
    if (!line.endsWith(u'\n'))
        line += u'\n';
    return line;
}

} // namespace

bool has_hidden_characters(QStringView host)
{
    for (qsizetype i = 0; i < host.size(); ++i) {
        const QChar c = host[i];
        char32_t code = c.unicode();
        // A high surrogate followed by a low one is joined into one code point before
        // is_hidden_char sees it; a lone surrogate is checked as its own code unit.
        if (c.isHighSurrogate() && i + 1 < host.size() && host[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, host[++i]);
        // U+FFFD is what decoding put in place of bytes that were not valid text.
        if (code == QChar::ReplacementCharacter || is_hidden_char(code))
            return true;
    }
    return false;
}

HostsResult check_hosts_input(const QString& ip, const QStringList& hosts)
{
    HostsResult r;
    // On a refusal, the detail quotes the refused value through visible, so hidden characters show
    // up in the message as escapes.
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
    // The whole list is scanned, so the last matching index wins; pin_hosts_text edits the last
    // naming line too.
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
    // The address is the line's first field, cut at a blank or "#"; a line that names the host has
    // a field before the host, so the address is never empty.
    while (end < line.size() && !isBlank(line[end]) && line[end] != u'#')
        ++end;
    return HostsPinLine{index, line.mid(start, end - start)};
}

namespace {

bool endsWithLineEnd(QStringView text)
{
    // A lone CR counts as a line end as well, since splitLines ends a line there.
    return text.endsWith(u'\n') || text.endsWith(u'\r');
}

bool isLoopbackField(QStringView address)
{
    if (address.startsWith(u"127."))
        return true;
    const QHostAddress a(address.toString());
    return !a.isNull() && a.isLoopback();
}

} // namespace

QStringList hosts_loopback_names(const QString& text, const QStringList& hosts)
{
    QSet<QString> onLoopback;
    for (const QString& line : TextCodec::splitLines(text)) {
        const QList<Field> fields = hostFields(line);
        if (fields.isEmpty())
            continue;
        qsizetype start = 0;
        // A line with a host field has a non-blank address before it, so both scans stop inside
        // the line without a size check.
        while (isBlank(line[start]))
            ++start;
        qsizetype end = start;
        while (!isBlank(line[end]))
            ++end;
        if (!isLoopbackField(QStringView(line).sliced(start, end - start)))
            continue;
        for (const Field& f : fields)
            onLoopback.insert(host_name_key(QStringView(line).sliced(f.start, f.end - f.start)));
    }
    QStringList out;
    QSet<QString> seen;
    for (const QString& host : hosts) {
        const QString key = host_name_key(host);
        // The output keeps the order and spelling of `hosts`; `seen` drops a later name that
        // shares its key with an earlier one.
        if (onLoopback.contains(key) && !seen.contains(key)) {
            seen.insert(key);
            out.append(host);
        }
    }
    return out;
}

HostsEdit pin_hosts_text(const QString& text, const QString& ip, const QStringList& hosts)
{
    HostsEdit edit;
    // Lines in a list, so that an entry can go in after any of them in constant time, and
    // the last line naming each host in a table built in one pass: every name costs the
    // length of its own line, never a new pass over the text.
    std::list<QString> lines;
    for (QString& line : TextCodec::splitLines(text))
        lines.push_back(std::move(line));
    QHash<QString, std::list<QString>::iterator> last;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        for (const Field& f : hostFields(*it))
            last.insert(host_name_key(QStringView(*it).sliced(f.start, f.end - f.start)), it);
    }
    bool rewrites = false;
    QString added;
    for (const QString& host : hosts) {
        // Each entry ends with LF whatever line ends the text uses.
        const QString entry = ip + u' ' + host + u'\n';
        const QString key = host_name_key(host);
        const auto found = last.constFind(key);
        if (found == last.cend()) {
            // When the last line has no line end, one is added both to it and to `added`, so the
            // appended bytes start a new line: text "a" pinned for h gives "a\n" and then "ip
            // h\n".
            if (!lines.empty() && !endsWithLineEnd(lines.back())) {
                lines.back() += u'\n';
                added += u'\n';
            }
            lines.push_back(entry);
            // Recording the new line makes a host repeated in `hosts` edit this entry instead of
            // appending a second one.
            last.insert(key, std::prev(lines.end()));
            added += entry;
            continue;
        }
        const auto it = found.value();
        // Only: the whole line is replaced and its comment is lost. An identical line is not a
        // rewrite, so pinning over an existing "ip host\n" leaves the text as it was.
        if (naming(*it, host) == Naming::Only) {
            if (*it != entry)
                rewrites = true;
            *it = entry;
        } else {
            *it = withLineEnd(withoutHost(*it, host));
            last.insert(key, lines.insert(std::next(it), entry));
            rewrites = true;
        }
    }
    // With no hosts nothing was touched, so the text comes back as given and `changed` stays
    // false.
    if (hosts.isEmpty()) {
        edit.text = text;
        return edit;
    }
    edit.changed = true;
    // New lines only: the old text stays byte for byte, and `added` carries the new lines
    // separately so that the caller can encode them apart from the old text.
    if (!rewrites && !added.isEmpty()) {
        edit.appends = true;
        edit.added = added;
        edit.text = text + added;
        return edit;
    }
    // A match rewrites every line with LF line ends, also when its own line stays: the
    // text changes only where the file had other line ends then.
    for (const QString& line : lines)
        edit.text += line;
    // Nothing to write, also where the platform would rewrite the line ends.
    if (edit.text == text) {
        // For example, pinning a host whose line already reads "ip host\n" sets no rewrite and
        // adds nothing, so the joined text equals the input.
        edit.changed = false;
        return edit;
    }
    // The last line can still lack a line end when the text lacked one and no entry was placed
    // after it.
    if (!edit.text.isEmpty() && !endsWithLineEnd(edit.text))
        edit.text += u'\n';
    return edit;
}

HostsEdit pin_hosts_text(const QString& text, const QString& ip, const QString& host)
{
    return pin_hosts_text(text, ip, QStringList{host});
}

HostsEdit unpin_hosts_text(const QString& text, const QStringList& hosts)
{
    HostsEdit edit;
    QSet<QString> names;
    for (const QString& host : hosts)
        names.insert(host_name_key(host));
    const auto named = [&names](QStringView line, const Field& f) {
        return names.contains(host_name_key(line.sliced(f.start, f.end - f.start)));
    };
    QString out;
    for (const QString& line : TextCodec::splitLines(text)) {
        const QList<Field> fields = hostFields(line);
        bool any = false;
        bool others = false;
        for (const Field& f : fields)
            (named(line, f) ? any : others) = true;
        if (!any) {
            out += line;
            continue;
        }
        edit.changed = true;
        // A line whose host fields are all listed is dropped whole, with its comment and its line
        // end.
        if (!others)
            continue;
        // The blanks before each name go with it; the address field always precedes.
        QString kept = line;
        // The walk goes in reverse for the same reason as in withoutHost: offsets from `line` stay
        // valid in `kept`.
        for (auto it = fields.crbegin(); it != fields.crend(); ++it) {
            if (!named(line, *it))
                continue;
            qsizetype from = it->start;
            while (from > 0 && isBlank(line[from - 1]))
                --from;
            kept.remove(from, it->end - from);
        }
        out += kept;
    }
    // Unchanged text comes back exactly as given, line ends included.
    if (!edit.changed) {
        edit.text = text;
        return edit;
    }
    // A kept last line that had no line end would leave the result without one; a changed text
    // always gets a final line end.
    if (!out.isEmpty() && !endsWithLineEnd(out))
        out += u'\n';
    edit.text = out;
    return edit;
}

HostsEdit unpin_hosts_text(const QString& text, const QString& host)
{
    return unpin_hosts_text(text, QStringList{host});
}
