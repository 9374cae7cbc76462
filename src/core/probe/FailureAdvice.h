#pragma once

#include <QString>

// What a run in which no address passed most likely means, judged by its most common
// failure kind, so that the user is told what to try next.
enum class FailureAdvice
{
    None,        // no failure, or a kind with nothing to add
    Certificate, // the network intercepts TLS, or the addresses do not serve the host
    Blocked,     // time-outs, refused or broken connections: the addresses are blocked here
    Response,    // the addresses answer, but not as the host should: the request template
    Settings,    // the request template or host name cannot be used
    NotAddress,  // the list holds entries that are not IP addresses
};

FailureAdvice failureAdvice(const QString& kind);
