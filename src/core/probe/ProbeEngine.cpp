#include "probe/ProbeEngine.h"

#include "probe/AsioTypes.h"
#include "probe/ConnectionPacer.h"
#include "probe/FifoSemaphore.h"
#include "probe/InFlight.h"
#include "probe/Latch.h"
#include "probe/PaceControl.h"
#include "probe/ProbeRequest.h"
#include "probe/ProbeText.h"
#include "probe/ProbeTrace.h"
#include "probe/TlsFacts.h"
#include "probe/TrustStore.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

// The Asio engine: connections, the phases of one probe, and the speed-test, checker and
// scan loops. Request planning is in ProbeRequest.cpp, the TLS facts in TlsFacts.cpp.

namespace {

using namespace ProbeDetail;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr auto kMonitorInterval = std::chrono::milliseconds(200);
constexpr auto kFeedPoll = std::chrono::milliseconds(5);
constexpr auto kCheckerPause = std::chrono::milliseconds(50);

Clock::duration seconds_to_duration(double secs)
{
    // Settings are validated where they are entered; this only keeps the clock arithmetic sane.
    if (!(secs > 0))
        secs = 0;
    secs = std::min(secs, 1e6);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
}

// One probe session: what every probe of a run shares. The TLS context with the trust
// store is built once here; each probe only creates its SSL object from it.
class ProbeSession
{
public:
    ProbeSession(double timeout_secs, double rate)
        : ctx(ssl::context::tls_client), timeout(seconds_to_duration(timeout_secs)), pace(rate)
    {
        SSL_CTX* native = ctx.native_handle();
        load_trust_store(native);
        ctx.set_verify_mode(ssl::verify_peer);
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

    // The run's loop is there: a rate asked for starts holding connections to it.
    void start_pacing(const Exec& ex)
    {
        if (pace.limit() > 0)
            pacer.emplace(ex, pace.limit());
    }

    // A probe's connection has ended; the network's mood may change the pace.
    void connection_ended(ConnectionEnd end, const Exec& ex)
    {
        if (!pace.ended(end, Clock::now()))
            return;
        if (pacer)
            pacer->set_rate(pace.limit());
        else
            pacer.emplace(ex, pace.limit());
    }

    ssl::context ctx;
    Clock::duration timeout;
    // What the run has in flight, for its owner's stop.
    InFlight in_flight;
    PaceControl pace;
    // Holds new connections to the pace's limit; absent while there is none, so that a run
    // without a rate pays one test per connection.
    std::optional<ConnectionPacer> pacer;

private:
    std::string cached_target_;
    std::shared_ptr<const std::string> cached_request_;
};

ProbeSession get_session(double timeout, double rate = 0)
{
    return ProbeSession(timeout, rate);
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
    ProbeTrace trace;
    std::optional<TlsStream> tls;
    std::optional<Socket> plain;
    Timer timer;
    bool done = false;
    bool timed_out = false;
    // The peer reset or closed the established connection before the response head.
    bool peer_cut = false;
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
    if (std::optional<ProbeFailure> refused = certificate_failure(native))
        return *refused;
    if (is_early_close(ec))
        return failure(ProbeFailureKind::TLSHandshakeError,
                       QStringLiteral("connection closed during the TLS handshake (%1)").arg(errorText(ec)));
    return failure(ProbeFailureKind::TLSHandshakeError, errorText(ec));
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
        conn.peer_cut = is_early_close(wec) || wec == asio::error::broken_pipe;
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            if (!SSL_is_init_finished(stream.native_handle()))
                co_return handshake_failure(stream.native_handle(), wec);
        }
        co_return failure(ProbeFailureKind::ConnectionError, errorText(wec));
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
        conn.peer_cut = is_early_close(rec);
        if (conn.peer_cut)
            co_return failure(
                ProbeFailureKind::ConnectionError,
                QStringLiteral("connection closed before the response head (%1)").arg(errorText(rec)));
        if (rec.category() == make_error_code(http::error::bad_version).category())
            co_return failure(ProbeFailureKind::BadResponse, errorText(rec));
        co_return failure(ProbeFailureKind::ConnectionError, errorText(rec));
    }
    const unsigned status = parser.get().result_int();
    if (diag) {
        diag->httpStatus = int(status);
        const auto server = parser.get().find(http::field::server);
        if (server != parser.get().end())
            diag->server = fromStd({server->value().data(), server->value().size()});
    }
    if (status >= 400) {
        const auto reason = parser.get().reason();
        co_return failure(ProbeFailureKind::HTTPStatusError,
                          QStringLiteral("%1 %2").arg(status).arg(fromStd({reason.data(), reason.size()})));
    }
    co_return std::nullopt;
}

asio::ip::address to_asio(const IpAddress& address)
{
    if (address.family == IpFamily::IPv4)
        return asio::ip::address(asio::ip::address_v4(std::uint32_t(address.value.low())));
    asio::ip::address_v6::bytes_type bytes;
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(address.value.high() >> (56 - 8 * i));
        bytes[i + 8] = static_cast<unsigned char>(address.value.low() >> (56 - 8 * i));
    }
    return asio::ip::address(asio::ip::address_v6(bytes));
}

// One probe: a fresh connection to the address, TLS for `host`, GET with Host: host,
// read the response head, close. Every failure comes back as a value, with the phase it
// ended in. `diag`, when given, also gets the TLS session, certificate and response facts.
Task<ProbeRecord> test_ip(ProbeSession& session, const RequestPlan& plan, const std::string& ip,
                          ProbeDiagnosis* diag = nullptr)
{
    auto planned = plan_probe(plan, ip);
    if (auto* f = std::get_if<ProbeFailure>(&planned))
        co_return ProbeRecord{std::move(*f), {}, {}};
    const ParsedUrl& target = std::get<ParsedUrl>(planned);
    const tcp::endpoint endpoint(to_asio(target.address), target.port);
    const auto request = session.request_for(target.target, plan.host);

    if (session.in_flight.aborted())
        co_return ProbeRecord{
            failure(ProbeFailureKind::ConnectionError, QStringLiteral("the run was stopped")), {}, {}};
    const Exec exec = co_await asio::this_coro::executor;
    if (session.pacer) {
        co_await session.pacer->admit(session.in_flight);
        if (session.in_flight.aborted())
            co_return ProbeRecord{
                failure(ProbeFailureKind::ConnectionError, QStringLiteral("the run was stopped")), {}, {}};
    }
    const Clock::time_point start = Clock::now();
    auto conn = std::make_shared<Connection>(exec, target.tls ? &session.ctx : nullptr);
    ProbeTrace& trace = conn->trace;
    trace.start_time = start;
    const bool tls = conn->tls.has_value();
    // Every outcome from here on carries the timing up to its end, and tells the run's pace
    // how the connection ended.
    const auto record = [&trace, tls, &target, &session, &conn, &exec](ProbeOutcome outcome) {
        if (!trace.end_time)
            trace.record_end();
        if (!session.in_flight.aborted()) {
            // Silence until the time limit after the connect counts as a cut as well; a
            // connect that timed out is an address that does not answer.
            const bool cut = conn->peer_cut || (conn->timed_out && trace.connected);
            session.connection_ended(cut                ? ConnectionEnd::Cut
                                     : !trace.connected ? ConnectionEnd::NotConnected
                                                        : ConnectionEnd::Intact,
                                     exec);
        }
        return ProbeRecord{std::move(outcome), trace.timing(tls), target.address};
    };
    const InFlight::Hook abortable(session.in_flight, &Connection::cut, conn.get());
    Socket& socket = conn->socket();
    error_code ec;
    socket.open(endpoint.protocol(), ec);
    if (!ec)
        socket.set_option(tcp::no_delay(true), ec);
    if (ec)
        co_return record(failure(ProbeFailureKind::ConnectionError, errorText(ec)));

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

    auto [cec] = co_await socket.async_connect(endpoint, nothrow);
    if (conn->timed_out)
        co_return record(timeout_failure(session));
    if (cec) {
        // Reset after the handshake, before the connect was seen through: answered, then cut.
        conn->peer_cut = cec == asio::error::connection_reset;
        if (cec == asio::error::connection_refused)
            co_return record(failure(ProbeFailureKind::ConnectionRefused, errorText(cec)));
        co_return record(failure(ProbeFailureKind::ConnectionError, errorText(cec)));
    }
    trace.connected = Clock::now();

    std::optional<ProbeFailure> failed;
    if (conn->tls) {
        TlsStream& stream = *conn->tls;
        SSL* native = stream.native_handle();
        set_tls_peer(native, plan);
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
    std::size_t started = 0;
    std::size_t passed = 0;
    bool enough_found = false;

    bool enough() const { return params.enough > 0 && passed >= std::size_t(params.enough); }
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
    bool any_answer = false;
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
        if (answered) {
            sum += *latency;
            any_answer = true;
        } else if (!first_failure)
            first_failure = std::get<ProbeFailure>(probe.outcome);
        if (sink.addressDone)
            probes.append(std::move(probe));
        if (!answered && !keep_going)
            break;
        if (run.success_pause > Clock::duration::zero() && !stop_requested(run.params.stop))
            co_await pause(in_flight, timer, run.success_pause);
    }
    if (first_failure) {
        // Kept going, one answer is a pass (as the command line reports it).
        if (keep_going && any_answer)
            ++run.passed;
        if (sink.addressDone)
            sink.addressDone(index, ip, probes, std::nullopt);
        if (sink.foundUnavailable)
            sink.foundUnavailable(ip, first_failure->kind);
        co_return;
    }
    // Every probe has answered; a stop during the last pause does not undo that.
    ++run.passed;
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
        if (run.enough()) {
            run.enough_found = true;
            break;
        }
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
        // Enough may have passed while this address waited for its turn.
        if (run.enough()) {
            semaphore.release();
            run.enough_found = true;
            break;
        }
        ++run.started;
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

SpeedtestStats run_speedtest(const SpeedtestParams& params, const SpeedtestSink& sink)
{
    const int num_workers = std::max(params.num_workers, 1);
    const double span = params.warmup >= 0 ? params.warmup : 2 * params.probe.timeout;
    ProbeSession session = get_session(params.probe.timeout, params.probe.rate);
    const RequestPlan plan(params.probe);
    SpeedtestRun run{
        params, sink, session, plan, std::max(params.repeat, 1), seconds_to_duration(params.success_pause)};
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_1);
    session.start_pacing(io.get_executor());
    run_body(io, session.in_flight, params.stop,
             _run_async(run, num_workers, seconds_to_duration(span / num_workers)));
    return SpeedtestStats{run.started, run.passed, run.enough_found, session.pace.report()};
}

PaceReport run_diagnosis(const QString& ip, const ProbeSettings& settings, int repeat,
                         const std::function<void(const ProbeDiagnosis&)>& report,
                         const std::atomic<bool>* stop)
{
    ProbeSession session = get_session(settings.timeout, settings.rate);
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
    session.start_pacing(io.get_executor());
    run_body(io, session.in_flight, stop, run_async());
    return session.pace.report();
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

    ProbeSession session = get_session(params.probe.timeout, params.probe.rate);
    const RequestPlan plan(params.probe);
    ScanState st{params, sink, session, plan, running};
    std::exception_ptr source_error;
    asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_1);
    session.start_pacing(io.get_executor());
    run_body(io, session.in_flight, params.stop,
             _scan_body(st, next, num_workers, seconds_to_duration(span / num_workers), source_error));
    rethrow_if(source_error);
    return ScanStats{st.scanned, st.found, session.pace.report()};
}
