// Request template filling, the request a probe sends, and how it judges a response head.
//
// Every probe here goes to a server in this process on 127.0.0.1 or ::1 (plain HTTP) that
// answers with bytes from the input and closes. The address and the template's start are
// chosen from fixed loopback forms, so no input can send a probe anywhere else; fully
// fuzzed templates and addresses only go through fill_template, which makes no connection.
//
// Input layout:
//   byte 0  bits 0-2 the address (kAddresses); bits 3-4 the template's start (kStarts);
//           bit 5 a fuzzed host name instead of "example.test"; bit 6 a well-formed head
//           built here instead of raw response bytes
//   byte 1  length of the template's tail, byte 2 length of the host name
//   byte 3  KiB of padding header lines put into the response head (to cross its limit)
//   then the tail, the host name, and the rest: the response (or, with bit 6, its
//   status digits, reason and header lines, each line up to a LF)
// Whatever the layout makes of it, the same bytes are also given to fill_template as a
// template and an address.

#include "FuzzCommon.h"

#include "probe/ProbeEngine.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// The probe reads at most this much response head.
constexpr qsizetype kHeadLimit = 64 * 1024;

struct AddressChoice
{
    const char* text;
    bool v6;       // the server socket it reaches
    bool connects; // a literal that the probe connects to
};
// Loopback only. The invalid texts are refused before any connection.
const AddressChoice kAddresses[] = {
    {"127.0.0.1", false, true},   {"::1", true, true},         {"::ffff:127.0.0.1", false, true},
    {"127.0.0.1 ", false, false}, {"localhost", false, false}, {"", false, false},
    {"[::1]", true, false},       {"127.1", false, false},
};

class Listener
{
public:
    explicit Listener(bool v6)
    {
        m_fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(m_fd >= 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_storage ss{};
        socklen_t len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        // A machine may have no IPv6 loopback; the IPv6 inputs then go without a probe.
        if (v6 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        if (!v6)
            FUZZ_CHECK(::bind(m_fd, reinterpret_cast<sockaddr*>(&ss), len) == 0);
        FUZZ_CHECK(::listen(m_fd, 16) == 0);
        FUZZ_CHECK(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0);
        m_port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                    : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    }
    int fd() const { return m_fd; }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Answers every connection with the armed response and closes, recording the request.
class HeadServer
{
public:
    HeadServer() : m_v4(false), m_v6(true)
    {
        std::thread([this] { run(); }).detach();
    }

    int port(bool v6) const { return v6 ? m_v6.port() : m_v4.port(); }
    bool hasV6() const { return m_v6.fd() >= 0; }

    void arm(const QByteArray& response)
    {
        std::lock_guard lock(m_mutex);
        m_response = response;
    }

    // Waits until `count` connections have been handled in all; the last request.
    QByteArray waitHandled(int count)
    {
        std::unique_lock lock(m_mutex);
        const bool done = m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_handled >= count; });
        FUZZ_CHECK_MSG(done, QStringLiteral("the probe never connected"));
        return m_request;
    }

    int handled()
    {
        std::lock_guard lock(m_mutex);
        return m_handled;
    }

private:
    void run()
    {
        pollfd fds[2] = {{m_v4.fd(), POLLIN, 0}, {m_v6.fd(), POLLIN, 0}};
        while (true) {
            if (::poll(fds, hasV6() ? 2 : 1, -1) <= 0)
                continue;
            for (const pollfd& p : fds) {
                if (p.revents & POLLIN) {
                    const int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        serve(c);
                }
            }
        }
    }

    static bool waitReadable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 10000) > 0;
    }

    void serve(int c)
    {
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n") && request.size() < 65536 && waitReadable(c)) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, n);
        }
        QByteArray response;
        {
            std::lock_guard lock(m_mutex);
            response = m_response;
        }
        for (qsizetype sent = 0; sent < response.size();) {
            const ssize_t n =
                ::send(c, response.constData() + sent, std::size_t(response.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break; // the probe has what it needed and closed
            sent += n;
        }
        ::shutdown(c, SHUT_WR);
        // Let the probe close first, then close.
        while (waitReadable(c) && ::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
        {
            std::lock_guard lock(m_mutex);
            m_request = request;
            ++m_handled;
        }
        m_cv.notify_all();
    }

    Listener m_v4;
    Listener m_v6;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    QByteArray m_response;
    QByteArray m_request;
    int m_handled = 0;
};

HeadServer& server()
{
    static HeadServer* s = new HeadServer; // lives as long as the process
    return *s;
}

// A plain IPv4 or IPv6 literal: no zone, nothing after a NUL.
bool isIpLiteral(const QByteArray& text)
{
    if (text.contains('\0') || text.contains('%'))
        return false;
    unsigned char buf[16];
    return inet_pton(AF_INET, text.constData(), buf) == 1 || inet_pton(AF_INET6, text.constData(), buf) == 1;
}

// The template's braces: a single "{}" and no other brace, or no brace at all.
std::optional<QString> referenceFill(const QString& tmpl, const QString& ip)
{
    const qsizetype open = tmpl.count(u'{');
    const qsizetype close = tmpl.count(u'}');
    if (open == 0 && close == 0)
        return tmpl;
    const qsizetype at = tmpl.indexOf(QStringLiteral("{}"));
    if (open != 1 || close != 1 || at < 0)
        return std::nullopt;
    QString out = tmpl;
    return out.replace(at, 2, ip.contains(u':') ? u'[' + ip + u']' : ip);
}

// The request target of a filled URL whose authority is known to end before `tail`.
QByteArray referenceTarget(const QByteArray& tail)
{
    QByteArray path = tail.left(tail.indexOf('#') < 0 ? tail.size() : tail.indexOf('#'));
    QByteArray out = path.startsWith('/') ? QByteArray() : QByteArray("/");
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<QByteArray> referenceHost(const QString& host)
{
    if (host.isEmpty())
        return std::nullopt;
    const QByteArray raw = host.toUtf8();
    if (isIpLiteral(raw))
        return raw;
    const QByteArray ace = QUrl::toAce(host);
    const bool clean = !ace.isEmpty() && std::all_of(ace.begin(), ace.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
    return clean ? std::optional<QByteArray>(ace) : std::nullopt;
}

// A head built from the input: status digits, a reason, header lines, and padding.
QByteArray wellFormedHead(const QByteArray& spec, int padKiB, int* status)
{
    QList<QByteArray> lines = spec.split('\n');
    QByteArray digits = lines.takeFirst();
    *status = 100 + std::abs(digits.toInt()) % 900;
    QByteArray reason = lines.isEmpty() ? QByteArray("X") : lines.takeFirst();
    reason = reason.left(200);
    for (char& c : reason) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(*status) + ' ' + reason + "\r\n";
    int n = 0;
    for (QByteArray line : lines) {
        line = line.left(200);
        QByteArray name = "X-F" + QByteArray::number(n++);
        for (char& c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                c = ' ';
        }
        head += name + ": " + line.trimmed() + "\r\n";
    }
    for (int i = 0; i < padKiB; ++i)
        head += "X-Pad: " + QByteArray(1024 - 9, 'p') + "\r\n";
    return head + "\r\n";
}

QByteArray padded(QByteArray response, int padKiB)
{
    if (padKiB == 0)
        return response;
    QByteArray pad;
    for (int i = 0; i < padKiB; ++i)
        pad += "X-Pad: " + QByteArray(1024 - 9, 'p') + "\r\n";
    const qsizetype firstLineEnd = response.indexOf("\r\n");
    return firstLineEnd < 0 ? response + pad : response.insert(firstLineEnd + 2, pad);
}

int statusOf(const QByteArray& response)
{
    if (!response.startsWith("HTTP/1.") || response.size() < 12)
        return -1;
    bool ok = false;
    const int status = response.mid(9, 3).toInt(&ok);
    return ok ? status : -1;
}

void checkFill(const QString& tmpl, const QString& ip)
{
    const std::optional<QString> filled = fill_template(tmpl, ip);
    FUZZ_CHECK_MSG(filled == referenceFill(tmpl, ip), escaped(tmpl));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Plain HTTP needs no trust store, and loading the system's for every probe is slow.
    ::setenv("SSL_CERT_FILE", "/dev/null", 1);
    ::setenv("SSL_CERT_DIR", "/dev/null", 1);
    server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t flags = data[0];
    std::size_t pos = 4;
    const std::size_t tailLen = std::min<std::size_t>(data[1], size - pos);
    const QByteArray tail(reinterpret_cast<const char*>(data + pos), qsizetype(tailLen));
    pos += tailLen;
    const std::size_t hostLen = std::min<std::size_t>(data[2], size - pos);
    const QByteArray hostBytes(reinterpret_cast<const char*>(data + pos), qsizetype(hostLen));
    pos += hostLen;
    const QByteArray rest(reinterpret_cast<const char*>(data + pos), qsizetype(size - pos));
    const int padKiB = data[3];

    // Fully fuzzed templates and addresses, without a connection.
    checkFill(QString::fromUtf8(tail), QString::fromUtf8(hostBytes));
    checkFill(QString::fromUtf8(rest.left(512)), QString::fromUtf8(tail));

    const AddressChoice& address = kAddresses[flags & 7];
    if (!server().hasV6() && (address.v6 || std::strchr(address.text, ':')))
        return 0;
    const QString ip = QString::fromLatin1(address.text);
    // The tail never reaches into the authority: it starts the path, query or fragment.
    const QByteArray safeTail =
        tail.isEmpty() || tail.startsWith('/') || tail.startsWith('?') || tail.startsWith('#') ? tail
                                                                                               : '/' + tail;
    const QString port = QString::number(server().port(address.v6));
    QString start;
    switch ((flags >> 3) & 3) {
    case 0:
        start = QStringLiteral("http://{}:") + port;
        break;
    case 1: // no placeholder: every address goes to this URL
        start = (address.v6 ? QStringLiteral("http://[::1]:") : QStringLiteral("http://127.0.0.1:")) + port;
        break;
    case 2:
        start = QStringLiteral("HTTP://{}:") + port;
        break;
    case 3:
        start = QStringLiteral("http://{}:") + port + QStringLiteral("/{}");
        break;
    }
    ProbeSettings settings;
    settings.request_format = start + QString::fromUtf8(safeTail);
    settings.host = (flags & 0x20) ? QString::fromUtf8(hostBytes) : QStringLiteral("example.test");
    settings.timeout = 20;

    int status = -1;
    const QByteArray response = (flags & 0x40) ? wellFormedHead(rest, padKiB, &status) : padded(rest, padKiB);
    if (!(flags & 0x40))
        status = statusOf(response);

    // What the probe must refuse before it connects, in the order it checks.
    const std::optional<QString> filled = fill_template(settings.request_format, ip);
    const bool hasPlaceholder = settings.request_format.contains(QStringLiteral("{}"));
    const std::optional<QByteArray> host = referenceHost(settings.host);
    QLatin1String refused;
    if (!filled)
        refused = ProbeFailureKind::InvalidTemplate;
    else if (hasPlaceholder && !address.connects)
        refused = ProbeFailureKind::InvalidAddress;
    else if (!host)
        refused = ProbeFailureKind::InvalidHost;

    const int before = server().handled();
    server().arm(response);
    const ProbeOutcome outcome = probe_once(ip, settings);
    const ProbeFailure* failure = std::get_if<ProbeFailure>(&outcome);

    if (!refused.isEmpty()) {
        FUZZ_CHECK_MSG(failure && failure->kind == refused,
                       (failure ? failure->kind + u' ' + failure->message : QStringLiteral("success")) +
                           u' ' + escaped(settings.request_format));
        FUZZ_CHECK(server().handled() == before);
        return 0;
    }
    const QByteArray request = server().waitHandled(before + 1);

    // Three lines and the blank one, no control character, two blanks in the request line:
    // nothing from the template or the host name can add a line or break the request line.
    FUZZ_CHECK_MSG(request.endsWith("\r\n\r\n") && request.count('\n') == 4 && request.count('\r') == 4,
                   escaped(request));
    FUZZ_CHECK_MSG(std::none_of(request.begin(), request.end(),
                                [](char c) {
                                    return (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') ||
                                           c == 0x7f;
                                }),
                   escaped(request));
    FUZZ_CHECK(request.left(request.indexOf("\r\n")).count(' ') == 2);
    const QString filledStart = start.contains(QStringLiteral("{}")) ? *fill_template(start, ip) : start;
    FUZZ_CHECK(filled->startsWith(filledStart));
    const QByteArray expected = "GET " + referenceTarget(filled->mid(filledStart.size()).toUtf8()) +
                                " HTTP/1.1\r\nHost: " + *host + "\r\nUser-Agent: Pinglark\r\n\r\n";
    FUZZ_CHECK_MSG(request == expected, escaped(request) + QStringLiteral(" vs ") + escaped(expected));

    FUZZ_CHECK_MSG(!failure || failure->kind != ProbeFailureKind::Timeout, failure->message);
    const qsizetype headEnd = response.indexOf("\r\n\r\n");
    const bool headFits = headEnd >= 0 && headEnd + 4 <= kHeadLimit;
    if (!failure) {
        FUZZ_CHECK_MSG(headFits && status >= 0 && status < 400, escaped(response.left(200)));
    } else if (failure->kind == ProbeFailureKind::HTTPStatusError) {
        FUZZ_CHECK(headFits && status >= 400);
        FUZZ_CHECK(failure->message.startsWith(QString::number(status)));
    } else {
        FUZZ_CHECK_MSG(failure->kind == ProbeFailureKind::BadResponse ||
                           failure->kind == ProbeFailureKind::ConnectionError,
                       failure->kind + u' ' + failure->message);
    }
    // A head built here is judged by its status alone while it fits the limit.
    if (flags & 0x40) {
        if (response.size() <= kHeadLimit)
            FUZZ_CHECK_MSG(status < 400 ? !failure
                                        : failure && failure->kind == ProbeFailureKind::HTTPStatusError,
                           escaped(response.left(200)));
        else
            FUZZ_CHECK(failure && failure->kind != ProbeFailureKind::HTTPStatusError);
    }
    return 0;
}
