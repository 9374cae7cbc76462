#include "Commands.h"

#include "CliOutput.h"
#include "CliText.h"
#include "Interrupt.h"
#include "ip/IpGenerator.h"
#include "RangeList.h"

#include <cstdio>
#include <limits>
#include <memory>

using namespace CliOutput;

// Straight from the enumeration's numbers to bytes: no QString per address, and one
// large fwrite per megabyte, so a /8 takes about a second.
int runExpand(const CliOptions& options)
{
    const std::optional<QList<IpNetwork>> networks = readRanges(options.positionals);
    if (!networks)
        return ExitCode::BadInput;

    const QByteArray eol = lineEnd();
    constexpr std::size_t kBufferSize = 1 << 20;
    const std::size_t room = IpAddress::MaxTextLength + std::size_t(eol.size());
    const auto buffer = std::make_unique<char[]>(kBufferSize);
    char* const begin = buffer.get();
    char* const flushAt = begin + kBufferSize - room;
    char* out = begin;

    bool writeFailed = false;
    auto flush = [&] {
        const std::size_t n = std::size_t(out - begin);
        if (n != 0 && std::fwrite(begin, 1, n, stdout) != n)
            writeFailed = true;
        out = begin;
    };

    IpGenerator addresses = ip_generator(*networks, options.random);
    std::uint64_t left = options.count.value_or(std::numeric_limits<std::uint64_t>::max());
    IpAddress address;
    while (left != 0 && addresses.nextAddress(address)) {
        out += formatAddress(address.family, address.value, out);
        for (char c : eol)
            *out++ = c;
        --left;
        if (out >= flushAt) {
            flush();
            if (writeFailed || Interrupt::wasRequested())
                break;
        }
    }
    flush();
    if (!finish() || writeFailed) {
        error(CliText::tr("could not write the addresses to standard output"));
        return ExitCode::NothingAnswered;
    }
    return Interrupt::wasRequested() ? Interrupt::kExitCode : ExitCode::Success;
}
