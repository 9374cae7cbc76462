#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

// The two ways of filling the candidate list. Both remove trailing white space (line
// ends, spaces, tabs, any Unicode white space) from each input string and skip what is
// left empty; leading white space stays. The number of entries added, which the status
// message reports, is the size of the returned list.

// The list's new content: every non-blank input in input order, repeats included.
QStringList replace_ips(const QStringList& input);

// The entries to append after `present`: inputs whose text is not already present
// (exact, case-sensitive). Only the entries present before the call are compared, so an
// input repeated within `input` is appended each time. One hash-set pass, linear in the
// sizes of both lists.
QStringList add_ips(const QStringList& present, const QStringList& input);

// Replace mode of the import orders its entries by plain comparison of character codes
// (Unicode code points): "10.0.0.1" comes before "9.0.0.1".
void sort_for_replace(QStringList& entries);

// A downloaded set as a list for add_ips / replace_ips; its order is unspecified.
QStringList set_to_list(const QSet<QString>& set);

// `text` without trailing white space.
QStringView rstripped(QStringView text);
