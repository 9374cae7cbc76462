#pragma once

#include <QByteArray>
#include <QString>

// Standard output carries results only; standard error carries errors, and progress and
// notes only when it is a terminal.
namespace CliOutput {

namespace ExitCode {
inline constexpr int Success = 0;
inline constexpr int NothingAnswered = 1;
inline constexpr int BadInput = 2;
inline constexpr int HostsNotWritten = 3;
// Some host names failed their check on the address and were left out; the others were pinned.
inline constexpr int NamesLeftOut = 4;
} // namespace ExitCode

// The platform's text line end, as the export files use it.
QByteArray lineEnd();

// Puts standard output in binary mode where the C runtime would translate line ends, and
// lets a Windows console draw the progress line's escape sequences.
void prepareStdout();

// Text as bytes for standard output or error when it is not a console: the locale's
// encoding on Linux; UTF-8 on Windows, which keeps every character (the ANSI code page
// would turn names and texts outside it into "?") and is what files and pipes are read
// as by today's Windows tools.
QByteArray textBytes(const QString& text);

// Writes text to standard output (`toStderr` false) or error: on a Windows console as wide
// characters, which it draws whatever its code page; elsewhere as textBytes().
void writeText(const QString& text, bool toStderr = false);

bool stdoutIsTerminal();
bool stderrIsTerminal();

// "pinglark-cli: <message>" on standard error.
void error(const QString& message);
// The same, but only when standard error is a terminal.
void note(const QString& message);

// Bytes as they are (on a Windows console: read as UTF-8 and written as text).
void write(const QByteArray& bytes);
// The text (writeText), then the line end; flushed at once when `flush`.
void writeLine(const QString& line, bool flush = false);
// False when anything written to standard output was lost.
bool finish();

} // namespace CliOutput
