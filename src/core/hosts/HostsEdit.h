#pragma once

#include "hosts/HostsResult.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Pure text edits of a hosts file: no file is read or written here.
//
// A line names a host when one of its host fields is exactly that name. The fields are
// the white-space separated words before the first "#"; the first of them is the line's
// address and never counts as a host name, so "h.example" alone on a line names nothing.

// Checks the address and every host name without touching any file. The first refused
// value wins (the address first, then the hosts in order).
HostsResult check_hosts_input(const QString& ip, const QStringList& hosts);

// Whether `line` names `host` (see above); case-sensitive.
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

// Pins `ip` for `host`. The last line that names the host is edited: when it names no
// other host it is replaced whole (comment included) by "ip host" and a line end; when it
// names others too, only `host` and the blanks before it are taken out of it (the rest of
// the line stays as it was, and gains a line end if it had none) and "ip host" with a line
// end goes on its own line right after it. Without such a line, a line end and "ip host"
// are appended.
HostsEdit pin_hosts_text(const QString& text, const QString& ip, const QString& host);

// Takes `host` out of every line that names it, the same way; a line left without a host
// name is dropped with its comment. Other lines stay as they are.
HostsEdit unpin_hosts_text(const QString& text, const QString& host);
