#pragma once

// The HTTPS probe engine: this header is the whole of its surface. The Asio engine is in
// ProbeEngine.cpp, request planning in ProbeRequest.cpp, the TLS facts in TlsFacts.cpp and
// the trusted authorities in TrustStore.cpp; only those files include Asio, Beast or
// OpenSSL (those headers are expensive to compile). Each run_* function is blocking: it
// creates an event loop on the calling thread, runs its concurrent probe tasks through one
// probe session and returns when they are done. Callbacks are invoked on the calling thread.

#include "ip/IpAddress.h"

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

// Why a probe failed: a short, stable category name and the library's readable text
// (which may be empty, e.g. for a time-out). The text may hold what a server sent (an HTTP
// reason phrase): every display escapes it (visible_text, util/VisibleText.h).
struct ProbeFailure
{
    QString kind;
    QString message;
    friend bool operator==(const ProbeFailure&, const ProbeFailure&) = default;
};

// The failure kinds a probe can report. They reach the user as they are.
namespace ProbeFailureKind {
inline constexpr QLatin1String Timeout{"Timeout"};                     // no response head within the limit
inline constexpr QLatin1String ConnectionRefused{"ConnectionRefused"}; // nothing listens on the port
inline constexpr QLatin1String ConnectionError{"ConnectionError"};     // other socket failures, early close
inline constexpr QLatin1String TLSHandshakeError{"TLSHandshakeError"}; // handshake failed for another reason
inline constexpr QLatin1String CertificateError{"CertificateError"};   // chain or name check failed
inline constexpr QLatin1String HTTPStatusError{"HTTPStatusError"};     // status 400 or more
inline constexpr QLatin1String BadResponse{"BadResponse"};             // response head not valid HTTP/1.x
inline constexpr QLatin1String InvalidURL{"InvalidURL"};           // filled template is no usable http(s) URL
inline constexpr QLatin1String InvalidTemplate{"InvalidTemplate"}; // "{}" twice or another brace
inline constexpr QLatin1String InvalidAddress{"InvalidAddress"};   // address text is no IP literal
inline constexpr QLatin1String InvalidHost{"InvalidHost"};         // host name empty or malformed
} // namespace ProbeFailureKind

// A probe's outcome: the latency in seconds, or the failure.
using ProbeOutcome = std::variant<double, ProbeFailure>;

inline bool isSuccess(const ProbeOutcome& o)
{
    return std::holds_alternative<double>(o);
}

// The stages of a probe, in order. Setup is everything before the connection starts (a
// template, address or host name that cannot be used); it takes no measured time.
enum class ProbePhase : std::uint8_t
{
    Setup,
    Connect, // the TCP connect
    Tls,     // the TLS handshake with the certificate check
    Request, // from sending the request to the response head
};

// "setup", "connect", "tls", "request".
QLatin1String probePhaseName(ProbePhase phase);

// Where the time of one probe went, in seconds, from the clock readings that also give its
// latency. Of a success, connect + tls + request is the latency (to rounding). Of a
// failure, the phases before `phase` are complete, `phase` holds the time until the
// failure, and later ones are absent. `tls` is absent for plain http.
struct ProbeTiming
{
    std::optional<double> connect;
    std::optional<double> tls;
    std::optional<double> request;
    // The phase a failure ended in; Request for a success.
    ProbePhase phase = ProbePhase::Setup;
};

// A probe with its timing, for callers that report more than the outcome.
struct ProbeRecord
{
    ProbeOutcome outcome;
    ProbeTiming timing;
    // The address connected to (the one in the filled template); absent for a Setup failure.
    std::optional<IpAddress> target;
};

// What the server presented in the TLS handshake, as far as it got.
struct TlsFacts
{
    QString version; // "TLSv1.3"
    QString cipher;  // "TLS_AES_128_GCM_SHA256"
    QString group;   // key exchange group, "X25519"; empty when none was negotiated
};

// The server's leaf certificate, also when it failed the check. Its texts are the
// server's, decoded as UTF-8 and otherwise as they came: escape them before showing them.
struct CertificateFacts
{
    QString subject; // RFC 2253 form, "CN=translate.googleapis.com,O=Google LLC"
    QString issuer;
    QStringList altNames; // "DNS:*.googleapis.com", "IP:142.250.1.1"
    QDateTime notBefore;  // UTC
    QDateTime notAfter;
    bool nameMatches = false; // the certificate names the probe's host
    QString verification;     // "ok", or why the chain or name was refused
};

// One attempt of the checker with everything it found out.
struct ProbeDiagnosis
{
    ProbeRecord probe;
    std::optional<TlsFacts> tls;                 // absent without TLS or before a ServerHello
    std::optional<CertificateFacts> certificate; // absent when none was presented
    std::optional<int> httpStatus;               // absent when no response head was read
    std::optional<QString> server;               // the response's Server header (as sent), when it had one
};

// What every probe of a run shares.
struct ProbeSettings
{
    QString host;           // SNI, certificate name and Host header
    QString request_format; // "{}" stands for the address
    double timeout = 1.5;   // total limit of one probe, seconds
    // New connections per second over the run (a token bucket, exact over the run); 0 opens
    // them as fast as the workers ask. Single probes (probe_once) ignore it.
    double rate = 0;
};

// How a run's pace followed the network. When the share of established connections that
// the network cuts (a reset, or silence after the TCP connect) jumps well above the run's
// usual share, the pace is halved, down to a floor, and then recovers step by step while
// the network is calm again. Without a rate, the first slowdown starts from the pace the
// run had reached, and a full recovery lifts the limit again.
struct PaceReport
{
    double rate = 0;       // asked for, connections per second; 0: none
    int slowdowns = 0;     // times the pace was halved
    double from = 0;       // the pace before the first slowdown: the rate, or the one observed
    double slowest = 0;    // the lowest limit the run was held to
    double final_rate = 0; // the limit at the end; 0: none
    // At the first slowdown: the share of the deciding window's established connections that
    // the network cut, and that share in the run's calm windows before.
    double cut_share = 0;
    double usual_share = 0;

    bool slowed() const { return slowdowns > 0; }
};
// Crosses threads in a queued signal (a worker's account of its pace).
Q_DECLARE_METATYPE(PaceReport)

// Fills the request template with the address (IPv6 in brackets). Returns nothing when
// the template cannot be filled: "{}" more than once, or any other brace.
std::optional<QString> fill_template(const QString& request_format, const QString& ip);

// Why every probe with these settings would fail before it connects, whatever the address:
// a template that cannot be filled or makes no usable URL for an IPv4 or an IPv6 address,
// or an empty or malformed host name. Nothing when some address can be probed. The checks
// are those of each probe, in the same order.
std::optional<ProbeFailure> unusable_probe_settings(const ProbeSettings& settings);

// One probe on its own event loop (the IP checker's single attempt, tests, the CLI).
ProbeOutcome probe_once(const QString& ip, const ProbeSettings& settings);
ProbeRecord probe_once_timed(const QString& ip, const ProbeSettings& settings);

// What a lazily read address list holds for the speed test right now (the command line
// reading a pipe). It is pulled on the run's thread and must not block: Pending makes the
// run look again a few milliseconds later while the probes under way go on, Ready has put
// the next address into `ip`, End ends the list.
enum class FeedStatus
{
    Ready,
    Pending,
    End
};
using AddressFeed = std::function<FeedStatus(QString& ip)>;

// Speed test: every address is probed `repeat` times (pausing `success_pause` seconds
// after each success), at most `num_workers` addresses at once, with a warm-up that
// spreads the first starts over 2 x timeout. Exactly one callback per address. An
// address ends at its first failed probe, unless `keep_going` is set. With `enough` set,
// no further address starts once that many have passed.
struct SpeedtestParams
{
    QStringList ips;
    ProbeSettings probe;
    int repeat = 3;
    int num_workers = 96;
    double success_pause = 1.0; // benchmarks set 0
    double warmup = -1;         // warm-up span in seconds; negative means 2 x timeout
    // The owner's stop (a window closing, Ctrl-C); may be set from any thread or a signal
    // handler. Once it is set no further probe starts, the probes under way are aborted
    // and the run returns within a few hundredths of a second, whatever the time limit.
    // Aborted probes are not reported; an address whose probes have all answered is.
    const std::atomic<bool>* stop = nullptr;
    // When set, the addresses come from here, as the run gets to them, instead of `ips`.
    AddressFeed feed = {};
    // Every address gets all its probes, also after a failure (then pausing after failures
    // too, so that the probes stay spread out); an address with a failed probe is still
    // reported unavailable, with the kind of its first failure.
    bool keep_going = false;
    // Stop starting addresses once this many have passed (0: test them all). The addresses
    // under way still get all their probes and are reported, so a few more may pass. An
    // address passes when every probe answered; kept going, when one did.
    int enough = 0;
};
struct SpeedtestSink
{
    std::function<void(const QString& ip, double mean)> foundAvailable;
    std::function<void(const QString& ip, const QString& kind)> foundUnavailable;
    // Optional detail for callers that report more than the mean (the command line): called
    // just before foundAvailable or foundUnavailable with the address's position in the list
    // (an address listed twice is told apart), every probe with its timing in order, and the
    // mean (nothing when a probe failed).
    std::function<void(std::size_t index, const QString& ip, const QList<ProbeRecord>& probes,
                       std::optional<double> mean)>
        addressDone = {};
    // Optional: every finished probe as it ends (the local-proxy check).
    std::function<void(const QString& ip, const ProbeRecord& probe)> probeDone = {};
};
struct SpeedtestStats
{
    std::size_t started = 0;   // addresses whose probes began
    std::size_t passed = 0;    // as `enough` counts them
    bool enough_found = false; // the run stopped early: `enough` addresses had passed
    PaceReport pace;
};
SpeedtestStats run_speedtest(const SpeedtestParams& params, const SpeedtestSink& sink);

// IP checker: `repeat` attempts one after the other, 0.05 s apart (and no faster than the
// settings' rate). A template that cannot
// be filled gives an InvalidTemplate outcome for every attempt. `stop` works as in
// SpeedtestParams: the attempt under way is aborted and not reported.
void run_checker(const QString& ip, const ProbeSettings& settings, int repeat,
                 const std::function<void(const ProbeOutcome&)>& report,
                 const std::atomic<bool>* stop = nullptr);
// The checker's attempts with everything each one found out: timing, TLS session,
// certificate, HTTP status and Server header (the command line's diagnosis).
PaceReport run_diagnosis(const QString& ip, const ProbeSettings& settings, int repeat,
                         const std::function<void(const ProbeDiagnosis&)>& report,
                         const std::atomic<bool>* stop = nullptr);

// Range scan. `next` yields addresses lazily and nullopt at the end. Feeding stops when
// `running` turns false (the user's cancel), when `max_ips` addresses have answered, or at
// the end of the source; queued and in-flight probes are still completed and reported.
// The owner's `stop` is harder: see ScanParams.
// The caller owns `running`: it must set it to true BEFORE starting the thread that calls
// run_scan (run_scan never sets it, so a cancel that arrives before the body begins is not
// lost). run_scan clears it once every worker has ended, which ends the progress monitor.
// An exception thrown by `next` ends feeding; the scan winds down and then rethrows it.
struct ScanParams
{
    ProbeSettings probe;
    int max_ips = 5;
    int num_workers = 80;
    double warmup = -1; // warm-up span in seconds; negative means 2 x timeout
    // The owner's stop, as in SpeedtestParams: feeding ends, queued addresses are dropped
    // without a probe, probes under way are aborted and not reported, the monitor's pause
    // is cut short, so the scan returns within a few hundredths of a second.
    const std::atomic<bool>* stop = nullptr;
};
struct ScanSink
{
    std::function<void(const QString& ip, double latency)> foundAvailable;
    std::function<void(int probes)> progressUpdate; // batched, at most 5 per second
    // Optional: every finished probe, just before foundAvailable for an answer.
    std::function<void(const QString& ip, const ProbeRecord& probe)> probeDone = {};
};
struct ScanStats
{
    std::uint64_t scanned = 0;
    std::uint64_t found = 0;
    PaceReport pace;
};
using AddressSource = std::function<std::optional<QString>()>;
ScanStats run_scan(const AddressSource& next, const ScanParams& params, std::atomic<bool>& running,
                   const ScanSink& sink);

// What became of a CA file given to trustExtraCaFile.
struct CaFileTrust
{
    enum class Status
    {
        Trusted,
        Missing,       // there is no such file
        NotAFile,      // a folder or another kind of entry
        Unreadable,    // it cannot be opened; `detail` says why
        NoCertificate, // it holds no certificate that can be loaded; `detail` is OpenSSL's reason, if any
    };
    Status status = Status::Trusted;
    QString detail;
    bool ok() const { return status == Status::Trusted; }
};

// Also trust the CA certificates of this PEM file, for sessions created afterwards (a
// private CA, a company's TLS-inspecting proxy). A file that is refused leaves the earlier
// setting as it was.
CaFileTrust trustExtraCaFile(const QString& path);

// Test-only way in: trust this CA file in addition to the system store for sessions
// created afterwards. An empty path removes it.
void setExtraTrustedCaFileForTesting(const QString& path);
