// Throughput of the address enumeration in both modes, and its memory over many pulls.
// Run: bench_enumeration [pulls]   (default 10^7 pulls per throughput case)

#include "ip/IpGenerator.h"
#include "ip/IpNetwork.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Every operator new/delete is counted, so that "no allocation while pulling" is measured.
// Qt takes string data from malloc directly, so QString buffers show up only in the malloc
// figure (glibc) of the memory table, not in these counters.
namespace {
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_allocations{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t n)
{
    void* raw = std::malloc(n + kHeader);
    if (!raw)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(raw) = n;
    g_liveBytes += static_cast<long long>(n);
    ++g_allocations;
    return static_cast<char*>(raw) + kHeader;
}

void countedFree(void* p) noexcept
{
    if (!p)
        return;
    void* raw = static_cast<char*>(p) - kHeader;
    g_liveBytes -= static_cast<long long>(*static_cast<std::size_t*>(raw));
    std::free(raw);
}
} // namespace

void* operator new(std::size_t n)
{
    return countedAlloc(n);
}
void* operator new[](std::size_t n)
{
    return countedAlloc(n);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}

namespace {

using Clock = std::chrono::steady_clock;

QList<IpNetwork> parse(std::initializer_list<const char*> texts)
{
    QList<IpNetwork> list;
    for (const char* t : texts) {
        const RangeReadResult r = IpNetwork::read(QString::fromLatin1(t));
        if (!r) {
            std::fprintf(stderr, "bad range %s: %s\n", t, qPrintable(r.reason));
            std::exit(2);
        }
        list.append(*r.network);
    }
    return list;
}

// Resident set size now and at its peak, in KiB (0 where the platform gives none).
long currentRssKiB()
{
#if defined(__linux__)
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long pages = 0;
        long resident = 0;
        const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
        std::fclose(f);
        if (got == 2)
            return resident * 4;
    }
#endif
    return 0;
}

// Bytes in use from malloc (small blocks and mmapped ones), which operator new and Qt's
// containers both draw on.
long long mallocInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const auto info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

long peakRssKiB()
{
#if defined(__unix__) || defined(__APPLE__)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    return usage.ru_maxrss / 1024;
#else
    return usage.ru_maxrss;
#endif
#else
    return 0;
#endif
}

enum class Variant
{
    Raw,    // nextAddress(): the number only
    Buffer, // nextAddress() + formatAddress() into a stack buffer (a command-line listing)
    Text    // next(): a QString per address (the scanner's feed)
};

const char* variantName(Variant v)
{
    switch (v) {
    case Variant::Raw:
        return "raw";
    case Variant::Buffer:
        return "text-buf";
    case Variant::Text:
        return "QString";
    }
    return "";
}

void throughput(const char* label, const QList<IpNetwork>& networks, bool shuffle, Variant variant,
                long long pulls)
{
    IpGenerator generator(networks, shuffle);
    const long long allocationsBefore = g_allocations;
    std::uint64_t checksum = 0;
    long long done = 0;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    IpAddress a;
    char buffer[IpAddress::MaxTextLength];
    switch (variant) {
    case Variant::Raw:
        for (; done < pulls && generator.nextAddress(a); ++done)
            checksum += a.value.low();
        break;
    case Variant::Buffer:
        for (; done < pulls && generator.nextAddress(a); ++done)
            checksum += formatAddress(a.family, a.value, buffer) + static_cast<unsigned char>(buffer[0]);
        break;
    case Variant::Text:
        for (; done < pulls; ++done) {
            const std::optional<QString> t = generator.next();
            if (!t)
                break;
            checksum += static_cast<std::uint64_t>(t->size());
        }
        break;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double seconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("%-11s %-9s %-9s %9lld %7.3f %7.3f %8.1f %7.1f %6.2f  (checksum %llu)\n",
                shuffle ? "randomised" : "in-order", label, variantName(variant), done, wall, seconds,
                static_cast<double>(done) / seconds / 1e6, seconds * 1e9 / static_cast<double>(done),
                static_cast<double>(g_allocations - allocationsBefore) / static_cast<double>(done),
                static_cast<unsigned long long>(checksum));
}

void memoryRun(const char* label, const QList<IpNetwork>& networks, std::initializer_list<long long> marks)
{
    std::printf("\n%s: %lld networks, %s addresses in total, %s in a randomised enumeration\n", label,
                static_cast<long long>(networks.size()), qPrintable(total_address_count(networks).toString()),
                qPrintable(enumeration_size(networks, true).toString()));
    const long long heapBefore = g_liveBytes;
    IpGenerator generator(networks, true);
    const long long stateBytes = g_liveBytes - heapBefore;
    std::printf("  generator state on the heap: %lld bytes\n", stateBytes);
    std::printf("  %12s  %12s  %8s  %15s  %9s  %10s\n", "pulls", "new live B", "new", "malloc in use B",
                "RSS KiB", "maxRSS KiB");
    const auto row = [&](long long pulled, const char* note) {
        std::printf("  %12lld  %12lld  %8lld  %15lld  %9ld  %10ld%s\n", pulled, g_liveBytes.load(),
                    g_allocations.load(), mallocInUse(), currentRssKiB(), peakRssKiB(), note);
    };
    row(0, "");
    long long pulled = 0;
    bool finished = false;
    for (const long long mark : marks) {
        while (pulled < mark) {
            // The scanner's path: one QString per pull, dropped after use.
            if (!generator.next()) {
                finished = true;
                break;
            }
            ++pulled;
        }
        row(pulled, finished ? "  (finished)" : "");
        if (finished)
            break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long long pulls = argc > 1 ? std::atoll(argv[1]) : 10'000'000;

    const QList<IpNetwork> v4 = parse({"10.0.0.0/8"});
    const QList<IpNetwork> v6 = parse({"2001:db8::/96"});
    std::printf("Throughput, %lld pulls per case (stops early if the range ends); rates from CPU time\n",
                pulls);
    std::printf("%-11s %-9s %-9s %9s %7s %7s %8s %7s %6s\n", "mode", "network", "variant", "pulls", "wall s",
                "cpu s", "M/s", "ns", "new/p");
    for (const bool shuffle : {false, true}) {
        for (const Variant variant : {Variant::Raw, Variant::Buffer, Variant::Text}) {
            throughput("ipv4 /8", v4, shuffle, variant, pulls);
            throughput("ipv6 /96", v6, shuffle, variant, pulls);
        }
    }

    // Eleven networks of 131072 addresses (IPv4 /15, IPv6 /111), 512 chunks each; a
    // randomised enumeration of them ends after 1,432,576 pulls.
    memoryRun("Eleven /15-sized networks",
              parse({"142.250.0.0/15", "108.176.0.0/15", "172.216.0.0/15", "172.252.0.0/15", "216.58.0.0/15",
                     "72.14.0.0/15", "74.124.0.0/15", "2001:4860:4802:32::/111", "2607:f8b0:4000:80a::/111",
                     "2607:f8b0:4005:801::/111", "2a00:1450:4010:c0d::/111"}),
              {1'000'000, 10'000'000});
    // The same shape with room for 10^7 pulls: seven IPv4 /8 and four IPv6 /96.
    memoryRun("Eleven large networks",
              parse({"10.0.0.0/8", "11.0.0.0/8", "12.0.0.0/8", "13.0.0.0/8", "14.0.0.0/8", "15.0.0.0/8",
                     "16.0.0.0/8", "2001:db8::/96", "2001:db8:1::/96", "2001:db8:2::/96", "2001:db8:3::/96"}),
              {1'000'000, 10'000'000});
    return 0;
}
