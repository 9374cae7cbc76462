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
} // namespace ExitCode

// The platform's text line end, as the export files use it.
QByteArray lineEnd();

// Puts standard output in binary mode where the C runtime would translate line ends.
void prepareStdout();

bool stdoutIsTerminal();
bool stderrIsTerminal();

// "pinglark-cli: <message>" on standard error.
void error(const QString& message);
// The same, but only when standard error is a terminal.
void note(const QString& message);

void write(const QByteArray& bytes);
// The text in the locale's encoding, then the line end; flushed at once when `flush`.
void writeLine(const QString& line, bool flush = false);
// False when anything written to standard output was lost.
bool finish();

} // namespace CliOutput
