/*
 * Runs a set of loopback test endpoints, plain and TLS, on a Boost.Asio io_context driven by one
 * thread of its own. The constructor makes a CA and leaf certificates with OpenSSL, writes the CA
 * as PEM into the temporary folder, builds one SSL context per certificate and binds every
 * endpoint; only then does it start the thread. A connection passes from accept_loop, which
 * applies the test's address rules, through serve, which acts by endpoint kind, to serve_http,
 * which reads one request, records it, waits out any delay and answers. Counters are atomics and
 * the text and maps sit behind m_mutex, because the test thread reads what the io thread writes.
 */
#include "TlsTestServer.h"

#include <QFile>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <array>
#include <list>
#include <string>

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
// With as_tuple, a failing operation yields its error code in a tuple instead of throwing, so
// every co_await below checks ec itself.
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

struct KeyDeleter
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter
{
    void operator()(X509* x) const { X509_free(x); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// Returns a P-256 key, or null on failure; the constructor checks for null.
KeyPtr make_key()
{
    return KeyPtr(EVP_EC_gen("P-256"));
}

void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value)
{
    // An extension that the configuration text cannot build is left out without notice.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

struct CertSpec
{
    const char* common_name;   // UTF-8
    const char* san = nullptr; // leaf only
    bool ca = false;
    const char* not_before = nullptr; // ASN.1 time text; default: an hour ago
    const char* not_after = nullptr;  // default: in thirty days
};

// A certificate for `key`, signed by `issuer_key` under `issuer` (itself when null).
CertPtr make_cert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key)
{
    // The counter is shared by every certificate made in the process, and each one takes the next
    // number: the first gets 1001.
    static long serial = 1000;
    CertPtr cert(X509_new());
    X509* x = cert.get();
    // Version value 2 means an X.509 v3 certificate, which the extensions below require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
    if (spec.not_before)
        ASN1_TIME_set_string(X509_getm_notBefore(x), spec.not_before);
    else
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    if (spec.not_after)
        ASN1_TIME_set_string(X509_getm_notAfter(x), spec.not_after);
    else
        X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Pinglark tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(spec.common_name), -1, -1, 0);
    // With no issuer, the certificate names itself as issuer and is signed with its own key below,
    // which makes it self-signed.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    // A CA may sign certificates and revocation lists. A leaf may only make signatures, is meant
    // for TLS server authentication and carries the SAN list.
    if (spec.ca) {
        add_ext(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(x, &ctx, NID_subject_key_identifier, "hash");
    } else {
        add_ext(x, &ctx, NID_basic_constraints, "CA:FALSE");
        add_ext(x, &ctx, NID_key_usage, "critical,digitalSignature");
        add_ext(x, &ctx, NID_ext_key_usage, "serverAuth");
        add_ext(x, &ctx, NID_subject_alt_name, spec.san);
    }
    // Signs with SHA-256 using the issuer's key, or the certificate's own key when there is no
    // issuer.
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return cert;
}

std::string to_pem(X509* cert)
{
    // The PEM text goes into a memory BIO and is copied out before the BIO is freed.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    std::string out(data, std::size_t(len));
    BIO_free(bio);
    return out;
}

std::unique_ptr<ssl::context> server_context(X509* cert, EVP_PKEY* key)
{
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
    SSL_CTX* native = ctx->native_handle();
    SSL_CTX_use_certificate(native, cert);
    SSL_CTX_use_PrivateKey(native, key);
    // Like the bench server: a full handshake every time, no tickets.
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(native, 0);
    SSL_CTX_set_options(native, SSL_OP_NO_TICKET);
    return ctx;
}

http::response<http::string_body> respond_to(const http::request<http::string_body>& req, bool hostile)
{
    // Every response asks to close the connection, and prepare_payload sets its Content-Length.
    http::response<http::string_body> res;
    res.version(11);
    res.set(http::field::server, "pinglark-test");
    res.set(http::field::connection, "close");
    // A hostile endpoint answers any target with 404 and puts hostileText() into both the reason
    // phrase and the Server header.
    if (hostile) {
        const std::string text = TlsTestServer::hostileText().toStdString();
        res.result(http::status::not_found);
        res.reason("Not Found " + text);
        res.set(http::field::server, "pinglark-test " + text);
        res.prepare_payload();
        return res;
    }
    // The fixed targets are a script, a 302 pointing to it, a 503, and a 1 MiB body (1 << 20 =
    // 1048576 bytes of 'x'); anything else gets 404.
    const std::string_view target(req.target().data(), req.target().size());
    if (target == "/translate_a/element.js") {
        res.result(http::status::ok);
        res.set(http::field::content_type, "text/javascript");
        res.body() = "/* element */\n";
    } else if (target == "/redirect") {
        res.result(http::status::found);
        res.set(http::field::location, "/translate_a/element.js");
    } else if (target == "/busy") {
        res.result(http::status::service_unavailable);
        res.body() = "busy\n";
    } else if (target == "/big") {
        res.result(http::status::ok);
        res.body().assign(std::size_t(1) << 20, 'x');
    } else {
        res.result(http::status::not_found);
        res.body() = "missing\n";
    }
    res.prepare_payload();
    return res;
}

bool is_loopback(const tcp::endpoint& ep)
{
    return ep.address().is_loopback();
}

} // namespace

struct TlsTestServer::Impl
{
    // The work guard keeps io.run() from returning while no operation is pending, such as before
    // the first acceptor starts.
    explicit Impl(TlsTestServer& owner) : owner(owner), guard(asio::make_work_guard(io)) {}

    TlsTestServer& owner;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    // Good, WrongHost, Expired, SelfSigned, Hostile and AllNames, by endpoint.
    std::array<std::unique_ptr<ssl::context>, kEndpoints> contexts;
    // These are lists because accept_loop holds a reference to its acceptor, and adding later
    // elements must not move earlier ones.
    std::list<tcp::acceptor> acceptors;
    std::list<tcp::socket> silent; // held open until the server stops

    template <class Stream>
    asio::awaitable<void> serve_http(Stream& stream, const QString& sni, int extraDelayMs,
                                     bool hostile = false)
    {
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        // There is one request per connection; a read error or an early close ends the connection
        // unanswered.
        auto [ec, n] = co_await http::async_read(stream, buffer, req, nothrow);
        (void)n;
        if (ec)
            co_return;
        const auto host = req[http::field::host];
        owner.recordRequest(QString::fromUtf8(host.data(), qsizetype(host.size())), sni,
                            QString::fromUtf8(req.target().data(), qsizetype(req.target().size())));
        {
            // Counted from the request until the response is sent: the client is waiting
            // for its head throughout, so this is exactly its number of probes in flight.
            const int now = ++owner.m_active;
            // Raises the high-water mark to `now` if `now` is larger: with two requests waiting
            // and a third arriving, m_maxActive becomes 3. The compare-exchange retries if the
            // value changed meanwhile.
            int seen = owner.m_maxActive.load();
            while (now > seen && !owner.m_maxActive.compare_exchange_weak(seen, now)) {
            }
            // The wait is the server-wide delay plus the delay set for the address the client
            // connected to; a total of zero or less sends the response at once.
            if (const int delay = owner.m_delayMs.load() + extraDelayMs; delay > 0) {
                asio::steady_timer timer(co_await asio::this_coro::executor,
                                         std::chrono::milliseconds(delay));
                co_await timer.async_wait(nothrow);
            }
            --owner.m_active;
        }
        auto res = respond_to(req, hostile);
        // A write failure is ignored; the caller closes the stream either way.
        co_await http::async_write(stream, res, nothrow);
    }

    asio::awaitable<void> serve(tcp::socket socket, Endpoint kind, Endpoint certificate, int extraDelayMs)
    {
        // A silent socket is kept open and never read, so the client is connected but receives
        // nothing until the server stops.
        if (kind == Endpoint::Silent) {
            silent.push_back(std::move(socket));
            co_return;
        }
        if (kind == Endpoint::Plain) {
            const QString no_sni;
            co_await serve_http(socket, no_sni, extraDelayMs);
        } else if (kind == Endpoint::CloseInHandshake) {
            // Reads one chunk of at most 512 bytes from the client's hello and then closes, so the
            // handshake never completes.
            std::array<char, 512> hello;
            co_await socket.async_read_some(asio::buffer(hello), nothrow);
        } else {
            // Uses the context certificateFor() chose, which may belong to a different endpoint
            // than this one.
            ssl::stream<tcp::socket> stream(std::move(socket), *contexts[std::size_t(certificate)]);
            auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, nothrow);
            if (ec)
                co_return;
            // The name is null when the client sent no server name, and the SNI string is then
            // empty.
            const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
            // Named, not a temporary: GCC 12 mishandles temporaries in co_await expressions.
            const QString sni = name ? QString::fromUtf8(name) : QString();
            co_await serve_http(stream, sni, extraDelayMs, kind == Endpoint::Hostile);
            error_code ignored;
            // Closes the TCP socket without sending a TLS close_notify.
            stream.next_layer().close(ignored);
            co_return;
        }
        error_code ignored;
        socket.close(ignored);
    }

    asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, Endpoint kind)
    {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(nothrow);
            if (ec) {
                // Aborted means the io_context is stopping; any other accept error just moves on
                // to the next connection.
                if (ec == asio::error::operation_aborted || !acceptor.is_open())
                    co_return;
                continue;
            }
            error_code lec;
            const auto local = socket.local_endpoint(lec);
            if (lec || !is_loopback(local))
                continue; // only loopback clients are served
            // The connection is counted before the reset and drop rules, so those connections also
            // show in accepted().
            ++owner.m_accepted[int(kind)];
            if (owner.takeReset()) {
                // A zero linger makes the close send RST instead of FIN.
                error_code ignored;
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                ++owner.m_resetsDone;
                continue;
            }
            // A dropped socket goes out of scope at the end of this iteration and is closed
            // without a byte being sent.
            if (owner.isDropped(local.address().to_string()))
                continue;
            const int extraDelayMs = owner.addressDelayMs(local.address().to_string());
            const Endpoint certificate = owner.certificateFor(local.address().to_string(), kind);
            // Each connection runs as its own detached coroutine that owns the socket, so a slow
            // connection does not hold up the accept loop.
            asio::co_spawn(io, serve(std::move(socket), kind, certificate, extraDelayMs), asio::detached);
        }
    }

    // One port for both families: bind IPv4 first, then [::1] on the same number.
    bool listen(Endpoint kind, bool want_v6, bool& got_v6, quint16& port)
    {
        // Makes up to 20 tries. Each binds IPv4 on a system-chosen port, then binds [::1] on the
        // same number with v6_only so the two do not clash. If that port is taken on [::1], the
        // IPv4 acceptor is dropped at the end of the iteration and a new port is tried. Any other
        // IPv6 failure keeps IPv4 alone and sets got_v6 to false; an IPv4 failure gives up at
        // once.
        for (int attempt = 0; attempt < 20; ++attempt) {
            error_code ec;
            tcp::acceptor v4(io);
            v4.open(tcp::v4(), ec);
            if (!ec)
                v4.bind(tcp::endpoint(asio::ip::address_v4::any(), 0), ec);
            if (!ec)
                v4.listen(asio::socket_base::max_listen_connections, ec);
            if (ec)
                return false;
            port = v4.local_endpoint().port();
            if (!want_v6) {
                acceptors.push_back(std::move(v4));
                asio::co_spawn(io, accept_loop(acceptors.back(), kind), asio::detached);
                got_v6 = false;
                return true;
            }
            tcp::acceptor v6(io);
            v6.open(tcp::v6(), ec);
            if (!ec)
                v6.set_option(asio::ip::v6_only(true), ec);
            if (!ec)
                v6.bind(tcp::endpoint(asio::ip::address_v6::loopback(), port), ec);
            if (!ec)
                v6.listen(asio::socket_base::max_listen_connections, ec);
            if (ec == asio::error::address_in_use)
                continue;
            acceptors.push_back(std::move(v4));
            asio::co_spawn(io, accept_loop(acceptors.back(), kind), asio::detached);
            got_v6 = !ec;
            if (got_v6) {
                acceptors.push_back(std::move(v6));
                asio::co_spawn(io, accept_loop(acceptors.back(), kind), asio::detached);
            }
            return true;
        }
        return false;
    }
};

// Every early return below leaves the server invalid, with no thread started.
TlsTestServer::TlsTestServer() : m_impl(std::make_unique<Impl>(*this))
{
    if (!m_dir.isValid())
        return;
    const KeyPtr caKey = make_key();
    // One key serves every certificate the CA signs; the self-signed certificate has a key of its
    // own.
    const KeyPtr leafKey = make_key();
    const KeyPtr selfKey = make_key();
    if (!caKey || !leafKey || !selfKey)
        return;
    const CertPtr ca = make_cert({"Pinglark Test CA", nullptr, true}, caKey.get(), nullptr, nullptr);
    const char* names = "DNS:translate.googleapis.com,DNS:translate.google.com";
    // a.test and b.test are the names the hosts tests pin, and a pin checks each name.
    const char* goodNames = "DNS:translate.googleapis.com,DNS:translate.google.com,DNS:a.test,DNS:b.test";
    const CertPtr good =
        make_cert({"translate.googleapis.com", goodNames}, leafKey.get(), ca.get(), caKey.get());
    const CertPtr wrong =
        make_cert({"wrong-host.test", "DNS:wrong-host.test"}, leafKey.get(), ca.get(), caKey.get());
    // The names match but the validity window lies wholly in the past, so only its dates make it
    // fail.
    const CertPtr expired =
        make_cert({"translate.googleapis.com", names, false, "20200101000000Z", "20201231235959Z"},
                  leafKey.get(), ca.get(), caKey.get());
    const CertPtr self = make_cert({"translate.googleapis.com", names}, selfKey.get(), nullptr, nullptr);
    const std::string hostile = hostileText().toStdString();
    // The hostile certificate also carries a DNS name made of hostileText() with ".test" appended.
    const std::string hostileNames = std::string(names) + ",DNS:" + hostile + ".test";
    const CertPtr hostileCert =
        make_cert({hostile.c_str(), hostileNames.c_str()}, leafKey.get(), ca.get(), caKey.get());
    // Covers the first host only through a wildcard entry and the second host by its exact name.
    const CertPtr allNames =
        make_cert({"translate.googleapis.com", "DNS:*.googleapis.com,DNS:translate.google.com"},
                  leafKey.get(), ca.get(), caKey.get());

    m_caFile = m_dir.filePath(QStringLiteral("ca.crt"));
    QFile caOut(m_caFile);
    const std::string pem = to_pem(ca.get());
    // If the CA file is not written in full, set-up stops here.
    if (!caOut.open(QIODevice::WriteOnly) ||
        caOut.write(pem.data(), qint64(pem.size())) != qint64(pem.size()))
        return;
    caOut.close();

    // Indices 0 to 3 follow the order given in the contexts comment. Endpoints without an entry
    // here, such as Plain, present no certificate and keep a null context.
    m_impl->contexts[0] = server_context(good.get(), leafKey.get());
    m_impl->contexts[1] = server_context(wrong.get(), leafKey.get());
    m_impl->contexts[2] = server_context(expired.get(), leafKey.get());
    m_impl->contexts[3] = server_context(self.get(), selfKey.get());
    m_impl->contexts[int(Endpoint::Hostile)] = server_context(hostileCert.get(), leafKey.get());
    m_impl->contexts[int(Endpoint::AllNames)] = server_context(allNames.get(), leafKey.get());

    // IPv6 is tried until the first endpoint that cannot get it, and all later endpoints are IPv4
    // only; m_ipv6 ends up true only if every endpoint got [::1].
    bool v6 = true;
    for (int i = 0; i < kEndpoints; ++i) {
        bool got_v6 = false;
        if (!m_impl->listen(Endpoint(i), v6, got_v6, m_ports[i]))
            return;
        v6 = got_v6; // a machine without ::1 fails on the first endpoint already
    }
    m_ipv6 = v6;
    m_valid = true;
    // The thread starts last, so the acceptors and contexts are complete before any handler runs
    // on it.
    m_thread = std::thread([this] { m_impl->io.run(); });
}

TlsTestServer::~TlsTestServer()
{
    if (m_thread.joinable()) {
        // Stopping io ends run() on the server thread; coroutines still suspended are destroyed
        // along with Impl after the join.
        m_impl->io.stop();
        m_thread.join();
    }
}

quint16 TlsTestServer::port(Endpoint e) const
{
    return m_ports[int(e)];
}

QString TlsTestServer::urlTemplate(Endpoint e, const QString& path) const
{
    const QString scheme = e == Endpoint::Plain ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://{}:%2%3").arg(scheme).arg(port(e)).arg(path);
}

int TlsTestServer::accepted(Endpoint e) const
{
    return m_accepted[int(e)].load();
}

int TlsTestServer::acceptedTotal() const
{
    int sum = 0;
    for (const auto& a : m_accepted)
        sum += a.load();
    return sum;
}

QString TlsTestServer::lastHostHeader() const
{
    // recordRequest writes these on the io thread, so reads take the lock.
    std::lock_guard lock(m_mutex);
    return m_lastHost;
}

QString TlsTestServer::lastSni() const
{
    std::lock_guard lock(m_mutex);
    return m_lastSni;
}

QString TlsTestServer::lastTarget() const
{
    std::lock_guard lock(m_mutex);
    return m_lastTarget;
}

void TlsTestServer::setDroppedAddresses(const QStringList& addresses)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole set. Addresses are matched against the text form of the local address the
    // client connected to.
    m_dropped.clear();
    for (const QString& a : addresses)
        m_dropped.insert(a.toStdString());
}

void TlsTestServer::setAddressDelayMs(const QString& address, int ms)
{
    std::lock_guard lock(m_mutex);
    // The value stays in force until it is set again; a value of 0 adds no delay.
    m_addressDelays[address.toStdString()] = ms;
}

void TlsTestServer::setAddressCertificate(const QString& address, Endpoint as)
{
    std::lock_guard lock(m_mutex);
    m_addressCertificates[address.toStdString()] = as;
}

TlsTestServer::Endpoint TlsTestServer::certificateFor(const std::string& address, Endpoint kind) const
{
    std::lock_guard lock(m_mutex);
    // Falls back to the endpoint's own certificate when the address has no override, when this
    // endpoint presents none (a null context, as for Plain), or when the override endpoint has
    // none. For example, an address mapped to Expired gets the expired certificate on the Good
    // endpoint, but stays plain on Plain.
    const auto it = m_addressCertificates.find(address);
    // Only where a certificate is presented at all, and only one that exists.
    if (it == m_addressCertificates.end() || !m_impl->contexts[std::size_t(kind)] ||
        !m_impl->contexts[std::size_t(it->second)])
        return kind;
    return it->second;
}

int TlsTestServer::addressDelayMs(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_addressDelays.find(address);
    return it == m_addressDelays.end() ? 0 : it->second;
}

void TlsTestServer::resetConnections(int after, int count)
{
    // The next `after` connections, on any endpoint, pass, and the `count` connections after them
    // are reset. With after 1 and count 2, the first passes, the second and third get an RST, and
    // later ones pass.
    std::lock_guard lock(m_mutex);
    m_resetSkip = after;
    m_resetLeft = count;
    m_resetsDone.store(0);
}

bool TlsTestServer::takeReset()
{
    std::lock_guard lock(m_mutex);
    // Skips are only counted while resets remain, so a count of 0 turns the rule off at once.
    if (m_resetLeft <= 0)
        return false;
    if (m_resetSkip > 0) {
        --m_resetSkip;
        return false;
    }
    --m_resetLeft;
    return true;
}

bool TlsTestServer::isDropped(const std::string& address) const
{
    std::lock_guard lock(m_mutex);
    return m_dropped.count(address) != 0;
}

void TlsTestServer::resetCounters()
{
    for (auto& a : m_accepted)
        a.store(0);
    m_requests.store(0);
    // The high-water mark restarts from the number of requests in flight rather than zero, so it
    // never reads below them. m_resetsDone is left to resetConnections().
    m_maxActive.store(m_active.load());
    std::lock_guard lock(m_mutex);
    m_lastHost.clear();
    m_lastSni.clear();
    m_lastTarget.clear();
}

void TlsTestServer::recordRequest(const QString& host, const QString& sni, const QString& target)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastHost = host;
        m_lastSni = sni;
        m_lastTarget = target;
    }
    // m_requests is updated with its own atomic operation, outside the lock.
    ++m_requests;
}

quint16 TlsTestServer::unusedPort()
{
    asio::io_context io;
    // Binds a loopback acceptor to port 0 and returns the number chosen. The acceptor closes on
    // return, so the port is free again but not reserved, and another process may take it.
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return probe.local_endpoint().port();
}
