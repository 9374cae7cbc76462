#include "CliOutput.h"

#include "util/TextCodec.h"

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace CliOutput {

QByteArray lineEnd()
{
    return TextCodec::nativeLineEnd().toLatin1();
}

#ifdef Q_OS_WIN
namespace {

// The console behind a standard handle, or nothing when it leads to a file or a pipe.
HANDLE consoleOf(bool toStderr)
{
    const HANDLE h = GetStdHandle(toStderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return nullptr;
    return h;
}

} // namespace
#endif

void prepareStdout()
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (const HANDLE console = consoleOf(true)) {
        DWORD mode = 0;
        if (GetConsoleMode(console, &mode))
            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
#endif
}

QByteArray textBytes(const QString& text)
{
#ifdef Q_OS_WIN
    return text.toUtf8();
#else
    return text.toLocal8Bit();
#endif
}

void writeText(const QString& text, bool toStderr)
{
    if (text.isEmpty())
        return;
    FILE* stream = toStderr ? stderr : stdout;
#ifdef Q_OS_WIN
    if (const HANDLE console = consoleOf(toStderr)) {
        // What the C runtime holds goes first, so the order stays.
        std::fflush(stream);
        const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
        qsizetype left = text.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = DWORD(std::min<qsizetype>(left, 16 * 1024));
            if (!WriteConsoleW(console, wide, chunk, &written, nullptr) || written == 0)
                break;
            wide += written;
            left -= written;
        }
        return;
    }
#endif
    const QByteArray bytes = textBytes(text);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

bool stdoutIsTerminal()
{
    return isatty(1) != 0;
}
bool stderrIsTerminal()
{
    return isatty(2) != 0;
}

void error(const QString& message)
{
    std::fflush(stdout);
    writeText(QStringLiteral("pinglark-cli: ") + message + QLatin1String(lineEnd()), true);
    std::fflush(stderr);
}

void note(const QString& message)
{
    if (stderrIsTerminal())
        error(message);
}

void write(const QByteArray& bytes)
{
#ifdef Q_OS_WIN
    // Everything written here is UTF-8 (textBytes, JSON, CSV); a console gets it as text.
    if (!bytes.isEmpty() && consoleOf(false)) {
        writeText(QString::fromUtf8(bytes));
        return;
    }
#endif
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

void writeLine(const QString& line, bool flush)
{
    writeText(line + QLatin1String(lineEnd()));
    if (flush)
        std::fflush(stdout);
}

bool finish()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

} // namespace CliOutput
