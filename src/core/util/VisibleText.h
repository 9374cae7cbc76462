#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text that came from elsewhere (a server's headers and certificate, a settings store, the
// command line) shown on a terminal or in the window. Control characters (C0 and C1: CSI,
// OSC, ST start terminal commands), format characters (bidirectional overrides and
// isolates, zero-width characters, the byte-order mark) and the line and paragraph
// separators could move the cursor, recolour the screen or make the text read otherwise
// than it is; they are shown as escapes instead.

// Whether `c` is such a character: Unicode categories Cc, Cf, Zl, Zp, and a surrogate
// that is not part of a pair.
bool is_hidden_char(char32_t c);

// The text with each such character written as \uXXXX (a character beyond the BMP as its
// two surrogates, as JSON writes it). Everything else, backslashes included, is kept.
QString visible_text(QStringView text);

// A UTF-8 JSON document with each such character inside its strings written as a JSON
// \uXXXX escape: the same data for a JSON reader, nothing hidden for a terminal.
QByteArray visible_json(QByteArrayView json);
