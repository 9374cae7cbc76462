#pragma once

#include "hosts/HostName.h"
#include "hosts/HostsResult.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Pure text edits of a hosts file: no file is read or written here.
//
// A line names a host when one of its host fields is that name as the resolvers compare
// names (same_host_name: ASCII case and a trailing dot do not count). The fields are the
// white-space separated words before the first "#"; the first of them is the line's
// address and never counts as a host name, so "h.example" alone on a line names nothing.

// Checks the address and every host name without touching any file. The first refused
// value wins (the address first, then the hosts in order). A host name must not be empty
// nor hold white space, "#", control, format or separator characters (Unicode categories
// Cc, Cf, Zl, Zp: line breaks, bidirectional overrides, zero-width and other invisible
// characters) or the replacement character that stands for bytes that were not text.
HostsResult check_hosts_input(const QString& ip, const QStringList& hosts);

// Whether `host` holds one of the hidden characters above or U+FFFD: what the settings
// dialog refuses in a name (blanks and "#" are refused only when the name is written).
bool has_hidden_characters(QStringView host);

// The names of `hosts` that a line of `text` maps to a loopback address (127.0.0.0/8, ::1,
// IPv4-mapped loopback): "localhost", "ip6-localhost", the machine's own name on
// 127.0.1.1. In list order, each once (names that compare the same count as one).
QStringList hosts_loopback_names(const QString& text, const QStringList& hosts);

// Whether `line` names `host` (see above).
bool hosts_line_names(QStringView line, QStringView host);

// The index of the last line that names `host`; -1 when none.
qsizetype find_hosts_line(const QStringList& lines, const QString& host);

// The line that pins a host: the last line that names it (find_hosts_line), its index
// among the text's lines and its address field.
struct HostsPinLine
{
    qsizetype line = -1;
    QString address;
};
std::optional<HostsPinLine> find_hosts_pin(const QString& text, const QString& host);

// A hosts-file text after an edit.
struct HostsEdit
{
    // The whole text. A rewrite has LF line ends throughout (lines are split at CR LF, LF
    // and lone CR); an append and an edit that changed nothing keep the old text as it was.
    QString text;
    bool changed = false;
    // The edit only adds `added` after the old text, which stays byte for byte.
    bool appends = false;
    QString added;
};

// Pins `ip` for each host in turn. The last line that names the host is edited: when it
// names no other host it is replaced whole (comment included) by "ip host" and a line
// end; when it names others too, only `host` and the blanks before it are taken out of it
// (the rest of the line stays as it was) and "ip host" with a line end goes on its own
// line right after it. Without such a line "ip host" and a line end are appended, after a
// line end of their own only when the text is not empty and does not end with one. A
// rewritten text ends with a line end. The work is linear in the text and the names.
HostsEdit pin_hosts_text(const QString& text, const QString& ip, const QStringList& hosts);
HostsEdit pin_hosts_text(const QString& text, const QString& ip, const QString& host);

// Takes the hosts out of every line that names them, the same way; a line left without a
// host name is dropped with its comment and line end. Other lines stay as they are; a
// changed text ends with a line end.
HostsEdit unpin_hosts_text(const QString& text, const QStringList& hosts);
HostsEdit unpin_hosts_text(const QString& text, const QString& host);
