/*
 * Turns probe settings and one target address into a connection plan. RequestPlan splits the
 * request template around its single "{}" and checks the host once per run. plan_probe fills the
 * template with an address and hands the URL to parse_url, which accepts only IP-literal hosts and
 * yields the TLS flag, address, port and an encoded request target. fill_template and
 * unusable_probe_settings run the same checks on Qt strings to judge settings up front, trying one
 * IPv4 and one IPv6 sample.
 */
#include "probe/ProbeRequest.h"

#include "probe/ProbeText.h"

#include <QUrl>

#include <algorithm>
#include <cctype>

namespace ProbeDetail {

namespace {

// Where the single "{}" of a template sits. Any other brace, or a second "{}", makes the
// template unusable. Works on QString and on UTF-8 text alike (braces are ASCII).
struct PlaceholderScan
{
    // Set only when the scan reaches the end; each early return yields a default scan, so an
    // invalid template also reports no placeholder.
    bool valid = false;
    bool present = false;
    // Index of the '{' in the units code_at reads: UTF-16 units for QString, bytes for
    // std::string, so one template can give different positions in each form.
    std::size_t pos = 0;
};

// One UTF-16 code unit; a surrogate pair takes two calls, and neither half equals a brace.
char32_t code_at(const QString& text, std::size_t i)
{
    return text.at(qsizetype(i)).unicode();
}
char32_t code_at(const std::string& text, std::size_t i)
{
    // Cast through unsigned char so bytes above 0x7F don't turn into negative values.
    return static_cast<unsigned char>(text[i]);
}

template <class Text> PlaceholderScan scan_placeholder(const Text& text)
{
    PlaceholderScan out;
    const auto n = std::size_t(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = code_at(text, i);
        // A "{}" pair is taken as a unit and i skips its '}'. For example, "a{}b" gives present at
        // pos 1, "a{}{}" fails on the second pair, and "a{x}" fails on the lone '{'.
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

} // namespace

// The address when the whole of `text` is an IP literal in the program's strict reading
// (no zone, no blanks, no leading zeros). Every byte counts: a C-string parse would stop
// at a NUL and accept "127.0.0.1\0evil" as 127.0.0.1.
std::optional<IpAddress> ip_literal(std::string_view text)
{
    // Latin-1 keeps each byte as one character, NUL and non-ASCII bytes included, and
    // none of those is part of a literal.
    return IpAddress::fromString(QString::fromLatin1(text.data(), qsizetype(text.size())));
}

RequestPlan::RequestPlan(const ProbeSettings& settings)
{
    const std::string tmpl = settings.request_format.toStdString();
    const PlaceholderScan scan = scan_placeholder(tmpl);
    template_ok = scan.valid;
    has_placeholder = scan.present;
    if (scan.present) {
        prefix = tmpl.substr(0, scan.pos);
        suffix = tmpl.substr(scan.pos + 2);
    } else {
        // Without a placeholder the whole template is the URL and suffix stays empty.
        prefix = tmpl;
    }

    const QString trimmed = settings.host;
    // An empty host stops here, leaving host empty and host_is_ip false.
    if (trimmed.isEmpty()) {
        host_error = QStringLiteral("the host name is empty");
        return;
    }
    host = trimmed.toStdString();
    // An address host is kept as given, so set_tls_peer checks it against the certificate's IP
    // names instead of sending it as a name.
    if (ip_literal(host)) {
        host_is_ip = true;
        return;
    }
    // Internationalised names go out in their ASCII form (SNI and Host need it).
    host = QUrl::toAce(trimmed).toStdString();
    // After conversion only letters, digits, '-', '.' and '_' pass, so a name holding a blank, a
    // colon or a slash is refused, as is a conversion that came back empty.
    const bool clean = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '.' || c == '_';
    });
    // The error is stored, not returned: plan_probe and unusable_probe_settings report it only
    // once the URL itself has parsed.
    if (!clean)
        host_error = QStringLiteral("not a valid host name: %1").arg(trimmed);
}

std::variant<ParsedUrl, ProbeFailure> parse_url(std::string_view url)
{
    const auto bad = [&](const QString& why) {
        return failure(ProbeFailureKind::InvalidURL, QStringLiteral("%1: %2").arg(why, printable(url)));
    };
    ParsedUrl out;
    // The scheme ends at the first "://"; a URL without it is refused before anything else is
    // read.
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return bad(QStringLiteral("not an absolute URL"));
    std::string scheme(url.substr(0, sep));
    // Lower-cased so that "HTTPS" is accepted; the default port follows from the scheme.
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
    // The authority runs to the first '/', '?' or '#'; whatever follows becomes the target.
    const auto auth_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, auth_end);
    std::string_view tail = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);
    if (authority.find('@') != std::string_view::npos)
        return bad(QStringLiteral("credentials in a URL are not supported"));

    std::string_view host_text;
    std::string_view port_text;
    bool has_port = false;
    // A bracketed host is read up to the first ']' and may be followed only by ":port", so
    // "[::1]:8443" gives "::1" and "8443".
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
        // Unbracketed, the first colon splits host from port, so a bare "::1" leaves port text
        // ":1" and fails as an invalid port.
        const auto colon = authority.find(':');
        host_text = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            has_port = true;
        }
    }
    if (has_port) {
        unsigned value = 0;
        // At most five digits keep the value below 100000, so the accumulation can't overflow; 0
        // and values over 65535 are refused after the loop.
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
    // Names are never resolved here; only an IP literal passes.
    const std::optional<IpAddress> address = ip_literal(host_text);
    if (!address)
        return bad(QStringLiteral("host is not an IP address (names are not resolved)"));
    out.address = *address;
    out.port = port;

    // The fragment is dropped. A target not starting with '/' (empty, or a bare "?q") gets one, so
    // "?q" becomes "/?q".
    tail = tail.substr(0, tail.find('#'));
    out.target.reserve(tail.size() + 1);
    if (tail.empty() || tail.front() != '/')
        out.target.push_back('/');
    // Bytes that may not appear raw in a request line are percent-encoded, which also
    // keeps a template from injecting header lines.
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : tail) {
        // Control bytes, the space, DEL and every non-ASCII byte become %XX, so byte 0xC3 gives
        // "%C3". A '%' already in the URL is copied unchanged.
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

std::variant<ParsedUrl, ProbeFailure> plan_probe(const RequestPlan& plan, const std::string& ip)
{
    // Checks run in a fixed order: the template, then the address, the URL and last the host name.
    if (!plan.template_ok)
        return failure(
            ProbeFailureKind::InvalidTemplate,
            QStringLiteral("the request template must hold \"{}\" at most once and no other brace"));
    std::string url;
    if (plan.has_placeholder) {
        if (!ip_literal(ip))
            return failure(ProbeFailureKind::InvalidAddress,
                           QStringLiteral("not an IP address: \"%1\"").arg(printable(ip)));
        // A colon marks IPv6, which needs brackets in the URL; the 2 in reserve is for them.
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
    if (std::holds_alternative<ProbeFailure>(parsed))
        return parsed;
    // The host error is reported only for a URL that parsed, so URL problems are shown first.
    if (!plan.host_error.isEmpty())
        return failure(ProbeFailureKind::InvalidHost, plan.host_error);
    return parsed;
}

} // namespace ProbeDetail

using namespace ProbeDetail;

std::optional<QString> fill_template(const QString& request_format, const QString& ip)
{
    const PlaceholderScan scan = scan_placeholder(request_format);
    if (!scan.valid)
        return std::nullopt;
    // Without a placeholder the template comes back unchanged and ip is not used.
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
    // The samples are tried in turn, and the first that yields a parsable URL decides the result,
    // so a template that works for either family passes. If both fail, the IPv4 failure is
    // returned.
    for (const QLatin1String sample : {QLatin1String("127.0.0.1"), QLatin1String("::1")}) {
        const std::optional<QString> url = fill_template(settings.request_format, sample);
        // template_ok comes from scanning the UTF-8 form and fill_template scans the QString; a
        // rejection by either is enough.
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
        // The host is checked only after a URL parsed, the same order as plan_probe.
        if (!plan.host_error.isEmpty())
            return failure(ProbeFailureKind::InvalidHost, plan.host_error);
        return std::nullopt;
    }
    return first;
}
