#include "CliOutput.h"

#include "util/TextCodec.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace CliOutput {

QByteArray lineEnd()
{
    return TextCodec::nativeLineEnd().toLatin1();
}

void prepareStdout()
{
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#endif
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
    const QByteArray text = "pinglark-cli: " + message.toLocal8Bit() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    std::fflush(stderr);
}

void note(const QString& message)
{
    if (stderrIsTerminal())
        error(message);
}

void write(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

void writeLine(const QString& line, bool flush)
{
    write(line.toLocal8Bit() + lineEnd());
    if (flush)
        std::fflush(stdout);
}

bool finish()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

} // namespace CliOutput
