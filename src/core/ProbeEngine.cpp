#include "ProbeEngine.h"

#include "IpAddress.h"

#include <QUrl>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

using Clock = std::chrono::steady_clock;
// Every run is single-threaded on one io_context; the concrete executor type spares the
// type erasure of any_io_executor on each operation.
using Exec = asio::io_context::executor_type;
template <class T> using Task = asio::awaitable<T, Exec>;
using Socket = asio::basic_stream_socket<tcp, Exec>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Exec>;
using TlsStream = ssl::stream<Socket>;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable_t<Exec>{});

constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr auto kMonitorInterval = std::chrono::milliseconds(200);
constexpr auto kFeedPoll = std::chrono::milliseconds(5);
constexpr auto kCheckerPause = std::chrono::milliseconds(50);
// How often a run looks at its owner's stop flag; it bounds how long closing a window
// waits for the probes under way.
constexpr auto kStopPoll = std::chrono::milliseconds(25);

std::mutex g_extraCaMutex;
std::string g_extraCaFile;

ProbeFailure failure(QLatin1String kind, QString message = {})
{
    return ProbeFailure{QString(kind), std::move(message)};
}

QString fromStd(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Text from the user for a failure message, with control characters written as \xNN so
// that a NUL or a line break shows instead of cutting or breaking the line it lands in.
QString printable(std::string_view s)
{
    QString out;
    out.reserve(qsizetype(s.size()));
    for (const QChar c : fromStd(s)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

Clock::duration seconds_to_duration(double secs)
{
    // Settings are validated where they are entered; this only keeps the clock arithmetic sane.
    if (!(secs > 0))
        secs = 0;
    secs = std::min(secs, 1e6);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
}

// Where the single "{}" of a template sits. Any other brace, or a second "{}", makes the
// template unusable. Works on QString and on UTF-8 text alike (braces are ASCII).
struct PlaceholderScan
{
    bool valid = false;
    bool present = false;
    std::size_t pos = 0;
};

char32_t code_at(const QString& text, std::size_t i)
{
    return text.at(qsizetype(i)).unicode();
}
char32_t code_at(const std::string& text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

template <class Text> PlaceholderScan scan_placeholder(const Text& text)
{
    PlaceholderScan out;
    const auto n = std::size_t(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = code_at(text, i);
        if (c == '{' && i + 1 < n && code_at(text, i + 1) == '}') {
            if (out.present)
                return {};
            out.present = true;
            out.pos = i;
            ++i;
        } else if (c == '{' || c == '}') {
            return {};
        }
    }
    out.valid = true;
    return out;
}

// The address when the whole of `text` is an IP literal in the program's strict reading
// (no zone, no blanks, no leading zeros). Every byte counts: a C-string parse would stop
// at a NUL and accept "127.0.0.1\0evil" as 127.0.0.1.
std::optional<asio::ip::address> ip_literal(std::string_view text)
{
    // Latin-1 keeps each byte as one character, NUL and non-ASCII bytes included, and
    // none of those is part of a literal.
    const std::optional<IpAddress> parsed =
        IpAddress::fromString(QString::fromLatin1(text.data(), qsizetype(text.size())));
    if (!parsed)
        return std::nullopt;
    if (parsed->family == IpFamily::IPv4)
        return asio::ip::address(asio::ip::address_v4(std::uint32_t(parsed->value.low())));
    asio::ip::address_v6::bytes_type bytes;
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(parsed->value.high() >> (56 - 8 * i));
        bytes[i + 8] = static_cast<unsigned char>(parsed->value.low() >> (56 - 8 * i));
    }
    return asio::ip::address(asio::ip::address_v6(bytes));
}

// The request template and host of a run, converted from Qt strings once.
struct RequestPlan
{
    explicit RequestPlan(const ProbeSettings& settings)
    {
        const std::string tmpl = settings.request_format.toStdString();
        const PlaceholderScan scan = scan_placeholder(tmpl);
        template_ok = scan.valid;
        has_placeholder = scan.present;
        if (scan.present) {
            prefix = tmpl.substr(0, scan.pos);
            suffix = tmpl.substr(scan.pos + 2);
        } else {
            prefix = tmpl;
        }

        const QString trimmed = settings.host;
        if (trimmed.isEmpty()) {
            host_error = QStringLiteral("the host name is empty");
            return;
        }
        host = trimmed.toStdString();
        if (ip_literal(host)) {
            host_is_ip = true;
            return;
        }
        // Internationalised names go out in their ASCII form (SNI and Host need it).
        host = QUrl::toAce(trimmed).toStdString();
        const bool clean = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_';
        });
        if (!clean)
            host_error = QStringLiteral("not a valid host name: %1").arg(trimmed);
    }

    bool template_ok = false;
    bool has_placeholder = false;
    std::string prefix;
    std::string suffix;
    std::string host;
    bool host_is_ip = false;
    QString host_error;
};

struct ParsedUrl
{
    bool tls = true;
    tcp::endpoint endpoint;
    std::string target;
};

// scheme://host[:port][/path][?query][#fragment], host an IP literal (IPv6 in brackets).
// Host names are refused rather than resolved: a probe never makes a DNS lookup.
std::variant<ParsedUrl, ProbeFailure> parse_url(std::string_view url)
{
    const auto bad = [&](const QString& why) {
        return failure(ProbeFailureKind::InvalidURL, QStringLiteral("%1: %2").arg(why, printable(url)));
    };
    ParsedUrl out;
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return bad(QStringLiteral("not an absolute URL"));
    std::string scheme(url.substr(0, sep));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::uint16_t port = 0;
    if (scheme == "https") {
        out.tls = true;
        port = 443;
    } else if (scheme == "http") {
        out.tls = false;
        port = 80;
    } else {
        return bad(QStringLiteral("unsupported scheme"));
    }

    const std::string_view rest = url.substr(sep + 3);
    const auto auth_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, auth_end);
    std::string_view tail = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);
    if (authority.find('@') != std::string_view::npos)
        return bad(QStringLiteral("credentials in a URL are not supported"));

    std::string_view host_text;
    std::string_view port_text;
    bool has_port = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return bad(QStringLiteral("unclosed bracket"));
        host_text = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return bad(QStringLiteral("junk after the address"));
            port_text = after.substr(1);
            has_port = true;
        }
    } else {
        const auto colon = authority.find(':');
        host_text = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            has_port = true;
        }
    }
    if (has_port) {
        unsigned value = 0;
        if (port_text.empty() || port_text.size() > 5)
            return bad(QStringLiteral("invalid port"));
        for (char c : port_text) {
            if (c < '0' || c > '9')
                return bad(QStringLiteral("invalid port"));
            value = value * 10 + unsigned(c - '0');
        }
        if (value == 0 || value > 65535)
            return bad(QStringLiteral("invalid port"));
        port = std::uint16_t(value);
    }
    if (host_text.empty())
        return bad(QStringLiteral("no host"));
    const std::optional<asio::ip::address> address = ip_literal(host_text);
    if (!address)
        return bad(QStringLiteral("host is not an IP address (names are not resolved)"));
    out.endpoint = tcp::endpoint(*address, port);

    tail = tail.substr(0, tail.find('#'));
    out.target.reserve(tail.size() + 1);
    if (tail.empty() || tail.front() != '/')
        out.target.push_back('/');
    // Bytes that may not appear raw in a request line are percent-encoded, which also
    // keeps a template from injecting header lines.
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : tail) {
        if (c <= 0x20 || c >= 0x7f) {
            out.target.push_back('%');
            out.target.push_back(hex[c >> 4]);
            out.target.push_back(hex[c & 15]);
        } else {
            out.target.push_back(char(c));
        }
    }
    return out;
}

// The timing record of one request: the clock at the start of the connection, at the end
// of the TCP connect, at the end of the TLS handshake, and at the arrival of the response
// head (or at the failure). The phases come from the same readings as the latency, so
// they add up to it.
struct _TraceContext
{
    std::optional<Clock::time_point> start_time;
    std::optional<Clock::time_point> connected;
    std::optional<Clock::time_point> handshake_done;
    std::optional<Clock::time_point> end_time;
    int finished_messages = 0; // TLS Finished messages seen so far, either way

    void record_start() { start_time = Clock::now(); }
    void record_end() { end_time = Clock::now(); }
    double duration() const { return seconds(*end_time - *start_time); }

    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    ProbeTiming timing(bool tls) const
    {
        ProbeTiming t;
        if (!start_time || !end_time)
            return t;
        t.phase = ProbePhase::Connect;
        if (!connected) {
            t.connect = seconds(*end_time - *start_time);
            return t;
        }
        t.connect = seconds(*connected - *start_time);
        Clock::time_point from = *connected;
        if (tls) {
            if (!handshake_done) {
                t.phase = ProbePhase::Tls;
                t.tls = seconds(*end_time - *connected);
                return t;
            }
            t.tls = seconds(*handshake_done - *connected);
            from = *handshake_done;
        }
        t.phase = ProbePhase::Request;
        t.request = seconds(*end_time - from);
        return t;
    }
};

// OpenSSL's message callback, set on the session's context; each probe points its argument
// at its trace. The handshake is over for the client when the second Finished message
// passes, whichever way: TLS 1.3 reads the server's and then writes its own, TLS 1.2
// writes its own and then reads the server's. Nothing else needs a hook, and this one
// costs a comparison per message.
void on_tls_message(int /*write_p*/, int /*version*/, int content_type, const void* buf, std::size_t len,
                    SSL* /*ssl*/, void* arg)
{
    if (!arg || content_type != SSL3_RT_HANDSHAKE || len == 0 ||
        static_cast<const unsigned char*>(buf)[0] != SSL3_MT_FINISHED)
        return;
    auto* trace = static_cast<_TraceContext*>(arg);
    if (++trace->finished_messages == 2)
        trace->handshake_done = Clock::now();
}

// What a run has in flight, so that it can be cut short when its owner goes away (a
// window closing, Ctrl-C). The owner's stop flag may be set from any thread or from a
// signal handler, so the run only polls it, on a timer of its own loop; once it is seen
// set, every registered connection is closed and every registered pause cancelled, and
// each task returns at its next step. Registering costs a few pointer writes.
class InFlight
{
public:
    // Keeps one connection or pause registered for as long as it lives.
    class Hook
    {
    public:
        using Cut = void (*)(void* target);
        Hook(InFlight& run, Cut cut, void* target) : run_(run), cut_(cut), target_(target), next_(run.head_)
        {
            if (next_)
                next_->prev_ = this;
            run_.head_ = this;
        }
        ~Hook()
        {
            (prev_ ? prev_->next_ : run_.head_) = next_;
            if (next_)
                next_->prev_ = prev_;
        }
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

    private:
        friend class InFlight;
        InFlight& run_;
        Cut cut_;
        void* target_;
        Hook* prev_ = nullptr;
        Hook* next_;
    };

    InFlight() = default;
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    bool aborted() const { return aborted_; }

    // Runs beside the run's body until the body has ended (finish) or `stop` is set.
    Task<void> watch(const std::atomic<bool>& stop)
    {
        Timer timer(co_await asio::this_coro::executor);
        watch_timer_ = &timer;
        struct Forget
        {
            Timer*& t;
            ~Forget() { t = nullptr; }
        } forget{watch_timer_};
        while (!finished_ && !stop.load(std::memory_order_relaxed)) {
            timer.expires_after(kStopPoll);
            co_await timer.async_wait(nothrow);
        }
        if (!finished_)
            abort();
    }

    // The body has ended: the watch ends too, so the loop runs out.
    void finish()
    {
        finished_ = true;
        if (watch_timer_)
            watch_timer_->cancel();
    }

private:
    void abort()
    {
        aborted_ = true;
        // Closing and cancelling only queue completions; no hook goes away during the walk.
        for (Hook* h = head_; h; h = h->next_)
            h->cut_(h->target_);
    }

    Hook* head_ = nullptr;
    Timer* watch_timer_ = nullptr;
    bool aborted_ = false;
    bool finished_ = false;
};

// One probe session: what every probe of a run shares. The TLS context with the trust
// store is built once here; each probe only creates its SSL object from it.
class ProbeSession
{
public:
    explicit ProbeSession(double timeout_secs)
        : ctx(ssl::context::tls_client), timeout(seconds_to_duration(timeout_secs))
    {
        ctx.set_default_verify_paths();
        std::string extra;
        {
            std::lock_guard lock(g_extraCaMutex);
            extra = g_extraCaFile;
        }
        if (!extra.empty()) {
            error_code ec;
            ctx.load_verify_file(extra, ec);
        }
        ctx.set_verify_mode(ssl::verify_peer);
        SSL_CTX* native = ctx.native_handle();
        // Every probe must pay for a full handshake, so nothing is kept for resumption.
        SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(native, SSL_OP_NO_TICKET | SSL_OP_NO_COMPRESSION);
        SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
        SSL_CTX_set_msg_callback(native, &on_tls_message);
    }

    // The serialised request for a target. Shared and immutable, so a write in flight
    // keeps its bytes even when another probe asks for a different target.
    std::shared_ptr<const std::string> request_for(const std::string& target, const std::string& host)
    {
        if (!cached_request_ || cached_target_ != target) {
            http::request<http::empty_body> req{http::verb::get, target, 11};
            req.set(http::field::host, host);
            req.set(http::field::user_agent, "Pinglark");
            std::ostringstream os;
            os << req;
            cached_request_ = std::make_shared<const std::string>(os.str());
            cached_target_ = target;
        }
        return cached_request_;
    }

    ssl::context ctx;
    Clock::duration timeout;
    // What the run has in flight, for its owner's stop.
    InFlight in_flight;

private:
    std::string cached_target_;
    std::shared_ptr<const std::string> cached_request_;
};

ProbeSession get_session(double timeout)
{
    return ProbeSession(timeout);
}

// The sockets of one probe, its deadline and its timing. The deadline handler holds a
// reference to this state, so it stays valid however late the cancelled wait completes;
// the trace lives here because OpenSSL's message callback points at it for as long as
// the TLS object exists.
struct Connection
{
    Connection(const Exec& ex, ssl::context* tls_ctx) : timer(ex)
    {
        if (tls_ctx) {
            tls.emplace(ex, *tls_ctx);
            SSL_set_msg_callback_arg(tls->native_handle(), &trace);
        } else {
            plain.emplace(ex);
        }
    }
    Socket& socket() { return tls ? tls->next_layer() : *plain; }

    // The run is being stopped: end the probe now, like a deadline that has passed.
    static void cut(void* self)
    {
        auto* c = static_cast<Connection*>(self);
        c->timer.cancel();
        error_code ignored;
        c->socket().close(ignored);
    }

    // First, so that it is there for as long as the TLS object that points at it.
    _TraceContext trace;
    std::optional<TlsStream> tls;
    std::optional<Socket> plain;
    Timer timer;
    bool done = false;
    bool timed_out = false;
};

ProbeFailure timeout_failure(const ProbeSession& session)
{
    const double secs = std::chrono::duration<double>(session.timeout).count();
    return failure(ProbeFailureKind::Timeout, QStringLiteral("no response within %1 s").arg(secs));
}

bool is_early_close(const error_code& ec)
{
    return ec == asio::error::eof || ec == ssl::error::stream_truncated ||
           ec == asio::error::connection_reset || ec == http::error::end_of_stream ||
           ec == http::error::partial_message;
}

ProbeFailure handshake_failure(SSL* native, const error_code& ec)
{
    const long verify = SSL_get_verify_result(native);
    if (verify != X509_V_OK)
        return failure(ProbeFailureKind::CertificateError,
                       QStringLiteral("certificate verify failed: %1")
                           .arg(QString::fromUtf8(X509_verify_cert_error_string(verify))));
    if (is_early_close(ec))
        return failure(
            ProbeFailureKind::TLSHandshakeError,
            QStringLiteral("connection closed during the TLS handshake (%1)").arg(fromStd(ec.message())));
    return failure(ProbeFailureKind::TLSHandshakeError, fromStd(ec.message()));
}

// ---- what the checker shows beyond the timing; none of this runs in a speed test or scan

QString x509_name_text(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    // RFC 2253 order and escaping, but UTF-8 left as it is.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QString out = len > 0 ? printable({data, std::size_t(len)}) : QString();
    BIO_free(bio);
    return out;
}

QString asn1_text(const ASN1_STRING* text)
{
    return printable(
        {reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)), std::size_t(ASN1_STRING_length(text))});
}

QStringList alt_names(X509* cert)
{
    QStringList out;
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        switch (name->type) {
        case GEN_DNS:
            out.append(QStringLiteral("DNS:") + asn1_text(name->d.dNSName));
            break;
        case GEN_IPADD: {
            const int len = ASN1_STRING_length(name->d.iPAddress);
            const unsigned char* b = ASN1_STRING_get0_data(name->d.iPAddress);
            std::uint64_t high = 0;
            std::uint64_t low = 0;
            for (int k = 0; k < len && k < 16; ++k) {
                if (len == 16 && k < 8)
                    high = (high << 8) | b[k];
                else
                    low = (low << 8) | b[k];
            }
            if (len == 4)
                out.append(QStringLiteral("IP:") + addressToString(IpFamily::IPv4, UInt128(low)));
            else if (len == 16)
                out.append(QStringLiteral("IP:") + addressToString(IpFamily::IPv6, UInt128(high, low)));
            break;
        }
        case GEN_EMAIL:
            out.append(QStringLiteral("email:") + asn1_text(name->d.rfc822Name));
            break;
        case GEN_URI:
            out.append(QStringLiteral("URI:") + asn1_text(name->d.uniformResourceIdentifier));
            break;
        default:
            break;
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

QDateTime asn1_time(const ASN1_TIME* time)
{
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

// What the handshake showed of the session and of the server's certificate. A refused
// certificate is kept in the chain only, so the leaf is taken from there.
void collect_tls_facts(SSL* native, const RequestPlan& plan, ProbeDiagnosis& diag)
{
    // The cipher is set once the ServerHello has been read; before that nothing is known.
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(native)) {
        TlsFacts facts;
        facts.version = QString::fromLatin1(SSL_get_version(native));
        facts.cipher = QString::fromLatin1(SSL_CIPHER_get_name(cipher));
        if (const int group = int(SSL_get_negotiated_group(native))) {
            const char* name = SSL_group_to_name(native, group);
            facts.group = name ? QString::fromLatin1(name) : QString::number(group);
        }
        diag.tls = std::move(facts);
    }
    X509* leaf = SSL_get0_peer_certificate(native);
    if (!leaf) {
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(native);
        if (chain && sk_X509_num(chain) > 0)
            leaf = sk_X509_value(chain, 0);
    }
    if (!leaf)
        return;
    CertificateFacts cert;
    cert.subject = x509_name_text(X509_get_subject_name(leaf));
    cert.issuer = x509_name_text(X509_get_issuer_name(leaf));
    cert.altNames = alt_names(leaf);
    cert.notBefore = asn1_time(X509_get0_notBefore(leaf));
    cert.notAfter = asn1_time(X509_get0_notAfter(leaf));
    cert.nameMatches = plan.host_is_ip ? X509_check_ip_asc(leaf, plan.host.c_str(), 0) == 1
                                       : X509_check_host(leaf, plan.host.data(), plan.host.size(),
                                                         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
    const long verify = SSL_get_verify_result(native);
    cert.verification =
        verify == X509_V_OK ? QStringLiteral("ok") : QString::fromUtf8(X509_verify_cert_error_string(verify));
    diag.certificate = std::move(cert);
}

// Sends the request and reads the response head. Over TLS the write also drives the
// handshake, so the client's Finished and the request leave in one segment.
template <class Stream>
Task<std::optional<ProbeFailure>> exchange(Stream& stream, const std::string& request, Connection& conn,
                                           const ProbeSession& session, ProbeDiagnosis* diag)
{
    auto [wec, written] = co_await asio::async_write(stream, asio::buffer(request), nothrow);
    (void)written;
    if (wec) {
        if (conn.timed_out)
            co_return timeout_failure(session);
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            if (!SSL_is_init_finished(stream.native_handle()))
                co_return handshake_failure(stream.native_handle(), wec);
        }
        co_return failure(ProbeFailureKind::ConnectionError, fromStd(wec.message()));
    }

    beast::flat_buffer buffer(kHeaderLimit);
    http::response_parser<http::empty_body> parser;
    parser.header_limit(std::uint32_t(kHeaderLimit));
    auto [rec, read] = co_await http::async_read_header(stream, buffer, parser, nothrow);
    (void)read;
    conn.trace.record_end();
    if (conn.timed_out)
        co_return timeout_failure(session);
    if (rec) {
        if (is_early_close(rec))
            co_return failure(ProbeFailureKind::ConnectionError,
                              QStringLiteral("connection closed before the response head (%1)")
                                  .arg(fromStd(rec.message())));
        if (rec.category() == make_error_code(http::error::bad_version).category())
            co_return failure(ProbeFailureKind::BadResponse, fromStd(rec.message()));
        co_return failure(ProbeFailureKind::ConnectionError, fromStd(rec.message()));
    }
    const unsigned status = parser.get().result_int();
    if (diag) {
        diag->httpStatus = int(status);
        const auto server = parser.get().find(http::field::server);
        if (server != parser.get().end())
            diag->server = printable({server->value().data(), server->value().size()});
    }
    if (status >= 400) {
        const auto reason = parser.get().reason();
        co_return failure(ProbeFailureKind::HTTPStatusError,
                          QStringLiteral("%1 %2").arg(status).arg(fromStd({reason.data(), reason.size()})));
    }
    co_return std::nullopt;
}

IpAddress to_ip_address(const asio::ip::address& address)
{
    if (address.is_v4())
        return IpAddress{IpFamily::IPv4, UInt128(address.to_v4().to_uint())};
    const auto bytes = address.to_v6().to_bytes();
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        high = (high << 8) | bytes[i];
        low = (low << 8) | bytes[i + 8];
    }
    return IpAddress{IpFamily::IPv6, UInt128(high, low)};
}

// One probe: a fresh connection to the address, TLS for `host`, GET with Host: host,
// read the response head, close. Every failure comes back as a value, with the phase it
// ended in. `diag`, when given, also gets the TLS session, certificate and response facts.
Task<ProbeRecord> test_ip(ProbeSession& session, const RequestPlan& plan, const std::string& ip,
                          ProbeDiagnosis* diag = nullptr)
{
    if (!plan.template_ok)
        co_return ProbeRecord{failure(ProbeFailureKind::InvalidTemplate,
                                      QStringLiteral("the request template must hold \"{}\" at most once and "
                                                     "no other brace")),
                              {},
                              {}};
    std::string url;
    if (plan.has_placeholder) {
        if (!ip_literal(ip))
            co_return ProbeRecord{failure(ProbeFailureKind::InvalidAddress,
                                          QStringLiteral("not an IP address: \"%1\"").arg(printable(ip))),
                                  {},
                                  {}};
        const bool v6 = ip.find(':') != std::string::npos;
        url.reserve(plan.prefix.size() + ip.size() + plan.suffix.size() + 2);
        url += plan.prefix;
        if (v6)
            url += '[';
        url += ip;
        if (v6)
            url += ']';
        url += plan.suffix;
    } else {
        url = plan.prefix;
    }
    auto parsed = parse_url(url);
    if (auto* f = std::get_if<ProbeFailure>(&parsed))
        co_return ProbeRecord{std::move(*f), {}, {}};
    const ParsedUrl& target = std::get<ParsedUrl>(parsed);
    if (!plan.host_error.isEmpty())
        co_return ProbeRecord{failure(ProbeFailureKind::InvalidHost, plan.host_error), {}, {}};
    const auto request = session.request_for(target.target, plan.host);

    if (session.in_flight.aborted())
        co_return ProbeRecord{
            failure(ProbeFailureKind::ConnectionError, QStringLiteral("the run was stopped")), {}, {}};
    const Exec exec = co_await asio::this_coro::executor;
    const Clock::time_point start = Clock::now();
    auto conn = std::make_shared<Connection>(exec, target.tls ? &session.ctx : nullptr);
    _TraceContext& trace = conn->trace;
    trace.start_time = start;
    const bool tls = conn->tls.has_value();
    // Every outcome from here on carries the timing up to its end.
    const auto record = [&trace, tls, &target](ProbeOutcome outcome) {
        if (!trace.end_time)
            trace.record_end();
        return ProbeRecord{std::move(outcome), trace.timing(tls), to_ip_address(target.endpoint.address())};
    };
    const InFlight::Hook abortable(session.in_flight, &Connection::cut, conn.get());
    Socket& socket = conn->socket();
    error_code ec;
    socket.open(target.endpoint.protocol(), ec);
    if (!ec)
        socket.set_option(tcp::no_delay(true), ec);
    if (ec)
        co_return record(failure(ProbeFailureKind::ConnectionError, fromStd(ec.message())));

    conn->timer.expires_after(session.timeout);
    conn->timer.async_wait([c = conn](const error_code& wec) {
        if (!wec && !c->done) {
            c->timed_out = true;
            error_code ignored;
            c->socket().close(ignored);
        }
    });
    // Closes the connection however the probe ends; the body is never read.
    struct Finish
    {
        Connection& c;
        ~Finish()
        {
            c.done = true;
            c.timer.cancel();
            error_code ignored;
            c.socket().close(ignored);
        }
    } finish{*conn};

    auto [cec] = co_await socket.async_connect(target.endpoint, nothrow);
    if (conn->timed_out)
        co_return record(timeout_failure(session));
    if (cec) {
        if (cec == asio::error::connection_refused)
            co_return record(failure(ProbeFailureKind::ConnectionRefused, fromStd(cec.message())));
        co_return record(failure(ProbeFailureKind::ConnectionError, fromStd(cec.message())));
    }
    trace.connected = Clock::now();

    std::optional<ProbeFailure> failed;
    if (conn->tls) {
        TlsStream& stream = *conn->tls;
        SSL* native = stream.native_handle();
        if (plan.host_is_ip) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), plan.host.c_str());
        } else {
            SSL_set_tlsext_host_name(native, plan.host.c_str());
            SSL_set_hostflags(native, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            SSL_set1_host(native, plan.host.c_str());
        }
        SSL_set_connect_state(native);
        failed = co_await exchange(stream, *request, *conn, session, diag);
        if (diag)
            collect_tls_facts(native, plan, *diag);
    } else {
        failed = co_await exchange(*conn->plain, *request, *conn, session, diag);
    }
    if (failed)
        co_return record(std::move(*failed));
    co_return record(trace.duration());
}

// A counting semaphore that grants permits strictly in the order they were asked for.
class FifoSemaphore
{
public:
    FifoSemaphore(const Exec& ex, int permits) : exec_(ex), permits_(permits) {}

    Task<void> acquire()
    {
        if (permits_ > 0 && waiters_.empty()) {
            --permits_;
            co_return;
        }
        Timer wake(exec_, Clock::time_point::max());
        waiters_.push_back(&wake);
        co_await wake.async_wait(nothrow); // release() hands its permit over by cancelling
    }

    void release()
    {
        if (waiters_.empty()) {
            ++permits_;
            return;
        }
        Timer* next = waiters_.front();
        waiters_.pop_front();
        next->cancel();
    }

private:
    Exec exec_;
    int permits_;
    std::deque<Timer*> waiters_;
};

// Counts tasks still running and wakes one waiter when the last has ended.
class Latch
{
public:
    Latch(const Exec& ex, std::size_t count) : timer_(ex, Clock::time_point::max()), count_(count) {}
    void count_down()
    {
        if (--count_ == 0)
            timer_.cancel();
    }
    Task<void> wait()
    {
        if (count_ > 0)
            co_await timer_.async_wait(nothrow);
    }

private:
    Timer timer_;
    std::size_t count_;
};

// A timed pause that the owner's stop cuts short.
Task<void> pause(InFlight& in_flight, Timer& timer, Clock::duration d)
{
    if (in_flight.aborted())
        co_return;
    const InFlight::Hook abortable(
        in_flight, [](void* t) { static_cast<Timer*>(t)->cancel(); }, &timer);
    timer.expires_after(d);
    co_await timer.async_wait(nothrow);
}

// Exceptions of spawned tasks (a throwing callback) end io_context::run() with that exception.
void rethrow_if(const std::exception_ptr& e)
{
    if (e)
        std::rethrow_exception(e);
}

bool stop_requested(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

struct SpeedtestRun
{
    const SpeedtestParams& params;
    const SpeedtestSink& sink;
    ProbeSession& session;
    const RequestPlan& plan;
    int repeat;
    Clock::duration success_pause;
};

Task<void> _test_one(FifoSemaphore& semaphore, SpeedtestRun& run, std::size_t index, QString ip)
{
    // The permit was taken by the body on this task's behalf, in list order.
    struct Release
    {
        FifoSemaphore& s;
        ~Release() { s.release(); }
    } release{semaphore};

    const std::string address = ip.toStdString();
    Timer timer(co_await asio::this_coro::executor);
    InFlight& in_flight = run.session.in_flight;
    const SpeedtestSink& sink = run.sink;
    const bool keep_going = run.params.keep_going;
    double sum = 0;
    std::optional<ProbeFailure> first_failure;
    QList<ProbeRecord> probes; // kept only for addressDone
    for (int i = 0; i < run.repeat; ++i) {
        if (stop_requested(run.params.stop))
            co_return;
        ProbeRecord probe = co_await test_ip(run.session, run.plan, address);
        // A probe cut short by the owner's stop has no outcome to report.
        if (in_flight.aborted())
            co_return;
        if (sink.probeDone)
            sink.probeDone(ip, probe);
        const double* latency = std::get_if<double>(&probe.outcome);
        const bool answered = latency != nullptr;
        if (answered)
            sum += *latency;
        else if (!first_failure)
            first_failure = std::get<ProbeFailure>(probe.outcome);
        if (sink.addressDone)
            probes.append(std::move(probe));
        if (!answered && !keep_going)
            break;
        if (run.success_pause > Clock::duration::zero() && !stop_requested(run.params.stop))
            co_await pause(in_flight, timer, run.success_pause);
    }
    if (first_failure) {
        if (sink.addressDone)
            sink.addressDone(index, ip, probes, std::nullopt);
        if (sink.foundUnavailable)
            sink.foundUnavailable(ip, first_failure->kind);
        co_return;
    }
    // Every probe has answered; a stop during the last pause does not undo that.
    if (sink.addressDone)
        sink.addressDone(index, ip, probes, sum / run.repeat);
    if (sink.foundAvailable)
        sink.foundAvailable(ip, sum / run.repeat);
}

Task<void> _run_async(SpeedtestRun& run, int num_workers, Clock::duration warmup_pause)
{
    const Exec exec = co_await asio::this_coro::executor;
    FifoSemaphore semaphore(exec, num_workers);
    Timer timer(exec);
    int warmup = num_workers;
    const AddressFeed& feed = run.params.feed;
    for (std::size_t index = 0;; ++index) {
        if (stop_requested(run.params.stop))
            break;
        QString ip;
        if (feed) {
            FeedStatus status = feed(ip);
            while (status == FeedStatus::Pending && !stop_requested(run.params.stop)) {
                co_await pause(run.session.in_flight, timer, kFeedPoll);
                status = feed(ip);
            }
            if (status != FeedStatus::Ready)
                break;
        } else {
            if (index >= std::size_t(run.params.ips.size()))
                break;
            ip = run.params.ips[qsizetype(index)];
        }
        // Taking the permit before starting the task keeps the waiting line in list order
        // without parking a suspended task for every address of a long list.
        co_await semaphore.acquire();
        asio::co_spawn(exec, _test_one(semaphore, run, index, std::move(ip)), rethrow_if);
        if (warmup > 0) {
            if (warmup_pause > Clock::duration::zero() && !stop_requested(run.params.stop))
                co_await pause(run.session.in_flight, timer, warmup_pause);
            --warmup;
        }
    }
    // Holding every permit means every task has ended.
    for (int i = 0; i < num_workers; ++i)
        co_await semaphore.acquire();
}

struct ScanState
{
    const ScanParams& params;
    const ScanSink& sink;
    ProbeSession& session;
    const RequestPlan& plan;
    std::atomic<bool>& running;
    std::uint64_t scanned = 0;
    std::uint64_t found = 0;
};

using Queue = asio::experimental::channel<Exec, void(error_code, std::optional<QString>)>;

Task<void> _worker(ScanState& st, Queue& queue, Latch& done)
{
    for (;;) {
        auto [ec, item] = co_await queue.async_receive(nothrow);
        if (ec || !item)
            break;
        if (stop_requested(st.params.stop))
            continue;
        // A named string: GCC 12 mishandles temporaries inside co_await expressions.
        const std::string address = item->toStdString();
        const ProbeRecord probe = co_await test_ip(st.session, st.plan, address);
        if (st.session.in_flight.aborted())
            continue; // cut short by the owner's stop: not a finished probe
        if (st.sink.probeDone)
            st.sink.probeDone(*item, probe);
        if (const double* latency = std::get_if<double>(&probe.outcome)) {
            if (st.sink.foundAvailable)
                st.sink.foundAvailable(*item, *latency);
            ++st.found;
        }
        ++st.scanned;
    }
    done.count_down();
}

Task<void> _monitor(ScanState& st, Clock::duration first_wait, Latch& done)
{
    Timer timer(co_await asio::this_coro::executor);
    InFlight& in_flight = st.session.in_flight;
    co_await pause(in_flight, timer, first_wait);
    std::uint64_t reported = 0;
    while (st.running.load() && !in_flight.aborted()) {
        co_await pause(in_flight, timer, kMonitorInterval);
        const std::uint64_t now = st.scanned;
        if (now > reported) {
            if (st.sink.progressUpdate)
                st.sink.progressUpdate(int(now - reported));
            reported = now;
        }
    }
    done.count_down();
}

Task<void> _scan_body(ScanState& st, const AddressSource& next, int num_workers, Clock::duration warmup_pause,
                      std::exception_ptr& source_error)
{
    const Exec exec = co_await asio::this_coro::executor;
    Queue queue(exec, std::size_t(2) * std::size_t(num_workers));
    Latch workers(exec, std::size_t(num_workers));
    Latch monitor(exec, 1);
    for (int i = 0; i < num_workers; ++i)
        asio::co_spawn(exec, _worker(st, queue, workers), rethrow_if);
    asio::co_spawn(exec, _monitor(st, st.session.timeout, monitor), rethrow_if);

    const std::uint64_t max_ips = std::uint64_t(std::max(st.params.max_ips, 0));
    Timer timer(exec);
    int warmup = num_workers;
    try {
        while (std::optional<QString> ip = next()) {
            if (!st.running.load() || st.found >= max_ips || stop_requested(st.params.stop))
                break;
            co_await queue.async_send(error_code{}, std::move(ip), nothrow);
            if (warmup > 0) {
                if (warmup_pause > Clock::duration::zero())
                    co_await pause(st.session.in_flight, timer, warmup_pause);
                --warmup;
            }
        }
    } catch (...) {
        source_error = std::current_exception();
    }
    for (int i = 0; i < num_workers; ++i) {
        std::optional<QString> end_marker;
        co_await queue.async_send(error_code{}, std::move(end_marker), nothrow);
    }
    co_await workers.wait();
    st.running.store(false);
    co_await monitor.wait();
}

// Runs a run's body on `io` until it has ended, with the owner's stop flag watched beside
// it. The io_context must be declared after the session: should a task throw, the tasks
// left on the loop go with it, while the session they use is still there.
void run_body(asio::io_context& io, InFlight& in_flight, const std::atomic<bool>* stop, Task<void> body)
{
    const Exec exec = io.get_executor();
    auto until_done = [](InFlight& a, Task<void> b) -> Task<void> {
        struct Finish
        {
            InFlight& a;
            ~Finish() { a.finish(); }
        } finish{a};
        co_await std::move(b);
    };
    asio::co_spawn(exec, until_done(in_flight, std::move(body)), rethrow_if);
    if (stop)
        asio::co_spawn(exec, in_flight.watch(*stop), rethrow_if);
    io.run();
}

} // namespace

QLatin1String probePhaseName(ProbePhase phase)
{
    switch (phase) {
    case ProbePhase::Setup:
        break;
    case ProbePhase::Connect:
        return QLatin1String("connect");
    case ProbePhase::Tls:
        return QLatin1String("tls");
    case ProbePhase::Request:
        return QLatin1String("request");
    }
    return QLatin1String("setup");
}

std::optional<QString> fill_template(const QString& request_format, const QString& ip)
{
    const PlaceholderScan scan = scan_placeholder(request_format);
    if (!scan.valid)
        return std::nullopt;
    if (!scan.present)
        return request_format;
    const QString part = ip.contains(u':') ? u'[' + ip + u']' : ip;
    QString out = request_format;
    out.replace(qsizetype(scan.pos), 2, part);
    return out;
}

std::optional<ProbeFailure> unusable_probe_settings(const ProbeSettings& settings)
{
    const RequestPlan plan(settings);
    std::optional<ProbeFailure> first;
    for (const QLatin1String sample : {QLatin1String("127.0.0.1"), QLatin1String("::1")}) {
        const std::optional<QString> url = fill_template(settings.request_format, sample);
        if (!url || !plan.template_ok)
            return failure(ProbeFailureKind::InvalidTemplate,
                           QStringLiteral("the request template must hold \"{}\" at most once and no other "
                                          "brace"));
        auto parsed = parse_url(url->toStdString());
        if (auto* f = std::get_if<ProbeFailure>(&parsed)) {
            if (!first)
                first = std::move(*f);
            continue;
        }
        if (!plan.host_error.isEmpty())
            return failure(ProbeFailureKind::InvalidHost, plan.host_error);
        return std::nullopt;
    }
    return first;
}

ProbeRecord probe_once_timed(const QString& ip, const ProbeSettings& settings)
{
    ProbeSession session = get_session(settings.timeout);
    const RequestPlan plan(settings);
    const std::string address = ip.toStdString();
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_1);
    ProbeRecord result{failure(ProbeFailureKind::ConnectionError), {}, {}};
    asio::co_spawn(io.get_executor(), test_ip(session, plan, address),
                   [&result](std::exception_ptr e, ProbeRecord record) {
                       rethrow_if(e);
                       result = std::move(record);
                   });
    io.run();
    return result;
}

ProbeOutcome probe_once(const QString& ip, const ProbeSettings& settings)
{
    return probe_once_timed(ip, settings).outcome;
}

void run_speedtest(const SpeedtestParams& params, const SpeedtestSink& sink)
{
    const int num_workers = std::max(params.num_workers, 1);
    const double span = params.warmup >= 0 ? params.warmup : 2 * params.probe.timeout;
    ProbeSession session = get_session(params.probe.timeout);
    const RequestPlan plan(params.probe);
    SpeedtestRun run{
        params, sink, session, plan, std::max(params.repeat, 1), seconds_to_duration(params.success_pause)};
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_1);
    run_body(io, session.in_flight, params.stop,
             _run_async(run, num_workers, seconds_to_duration(span / num_workers)));
}

void run_diagnosis(const QString& ip, const ProbeSettings& settings, int repeat,
                   const std::function<void(const ProbeDiagnosis&)>& report, const std::atomic<bool>* stop)
{
    ProbeSession session = get_session(settings.timeout);
    const RequestPlan plan(settings);
    const std::string address = ip.toStdString();
    auto run_async = [&]() -> Task<void> {
        Timer timer(co_await asio::this_coro::executor);
        for (int i = 0; i < repeat; ++i) {
            if (stop_requested(stop))
                break;
            ProbeDiagnosis diag;
            diag.probe = co_await test_ip(session, plan, address, &diag);
            if (session.in_flight.aborted())
                break;
            if (report)
                report(diag);
            co_await pause(session.in_flight, timer, kCheckerPause);
        }
    };
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_1);
    run_body(io, session.in_flight, stop, run_async());
}

void run_checker(const QString& ip, const ProbeSettings& settings, int repeat,
                 const std::function<void(const ProbeOutcome&)>& report, const std::atomic<bool>* stop)
{
    // The same attempts as a diagnosis; the checker only shows their outcomes.
    run_diagnosis(
        ip, settings, repeat,
        [&report](const ProbeDiagnosis& d) {
            if (report)
                report(d.probe.outcome);
        },
        stop);
}

ScanStats run_scan(const AddressSource& next, const ScanParams& params, std::atomic<bool>& running,
                   const ScanSink& sink)
{
    const int num_workers = std::max(params.num_workers, 1);
    const double span = params.warmup >= 0 ? params.warmup : 2 * params.probe.timeout;
    // However the scan ends, the flag must not stay set for the caller.
    struct ClearRunning
    {
        std::atomic<bool>& r;
        ~ClearRunning() { r.store(false); }
    } clear{running};

    ProbeSession session = get_session(params.probe.timeout);
    const RequestPlan plan(params.probe);
    ScanState st{params, sink, session, plan, running};
    std::exception_ptr source_error;
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_1);
    run_body(io, session.in_flight, params.stop,
             _scan_body(st, next, num_workers, seconds_to_duration(span / num_workers), source_error));
    rethrow_if(source_error);
    return ScanStats{st.scanned, st.found};
}

bool trustExtraCaFile(const QString& path, QString* error)
{
    const std::string file = path.toStdString();
    X509_STORE* store = X509_STORE_new();
    ERR_clear_error();
    const bool loaded = store && X509_STORE_load_file(store, file.c_str()) == 1;
    const unsigned long code = ERR_peek_last_error();
    X509_STORE_free(store);
    ERR_clear_error();
    if (!loaded) {
        if (error) {
            const char* reason = code ? ERR_reason_error_string(code) : nullptr;
            *error = reason ? QString::fromUtf8(reason) : QStringLiteral("no certificate could be loaded");
        }
        return false;
    }
    setExtraTrustedCaFileForTesting(path);
    return true;
}

void setExtraTrustedCaFileForTesting(const QString& path)
{
    std::lock_guard lock(g_extraCaMutex);
    g_extraCaFile = path.toStdString();
}
