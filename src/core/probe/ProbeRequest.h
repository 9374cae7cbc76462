#pragma once

#include "ip/IpAddress.h"
#include "probe/ProbeEngine.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Request planning: the template filled with an address, the URL read, the target and host
// a probe connects to and names. Plain text work, no sockets.
namespace ProbeDetail {

std::optional<IpAddress> ip_literal(std::string_view text);

// The request template and host of a run, converted from Qt strings once.
struct RequestPlan
{
    explicit RequestPlan(const ProbeSettings& settings);

    bool template_ok = false;
    bool has_placeholder = false;
    std::string prefix;
    std::string suffix;
    std::string host;
    bool host_is_ip = false;
    QString host_error;
};

// Where a probe connects and what it asks for.
struct ParsedUrl
{
    bool tls = true;
    IpAddress address;
    std::uint16_t port = 0;
    std::string target; // the request target, "/path?query"
};

// scheme://host[:port][/path][?query][#fragment], host an IP literal (IPv6 in brackets).
// Host names are refused rather than resolved: a probe never makes a DNS lookup.
std::variant<ParsedUrl, ProbeFailure> parse_url(std::string_view url);

// Everything a probe of `ip` needs before it connects, or why it cannot start: the
// template, the address, the URL and the host name are checked in this order.
std::variant<ParsedUrl, ProbeFailure> plan_probe(const RequestPlan& plan, const std::string& ip);

} // namespace ProbeDetail
