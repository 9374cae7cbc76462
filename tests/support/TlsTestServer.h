#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// An HTTPS/HTTP server on loopback for probe tests, running on its own thread. Its
// certificates are made at start-up: a test CA, a good leaf for host(), a leaf for
// another name, an expired leaf, a self-signed leaf and a leaf for every name of the
// host sets. Every endpoint listens on one
// ephemeral port on IPv4 (any 127.x.y.z address reaches it; other peers are dropped) and,
// where the machine has it, on [::1] with the same port.
//
// Paths: /translate_a/element.js 200 (small body), /redirect 302, /missing 404,
// /busy 503, /big 200 with a 1 MiB body; anything else 404. One request per connection.
// The Hostile endpoint answers every request with 404 instead.
class TlsTestServer
{
public:
    enum class Endpoint
    {
        Good,             // certificate for host(), translate.google.com, a.test, b.test; test CA
        WrongHost,        // certificate for wrong-host.test, same CA
        Expired,          // certificate for host(), same CA, valid only in 2020
        SelfSigned,       // certificate for host(), signed by itself
        Plain,            // HTTP without TLS
        Silent,           // accepts and never sends or reads anything
        CloseInHandshake, // reads the ClientHello and closes
        // A certificate for host() from the test CA whose subject and other names hold
        // hostileText(); 404 with hostileText() in the reason phrase and the Server header.
        Hostile,
        // A certificate from the test CA for *.googleapis.com and translate.google.com: every
        // name of the host sets, where Good covers host(), translate.google.com, a.test and
        // b.test only.
        AllNames,
    };
    static constexpr int kEndpoints = 9;
    // Characters that move a terminal's cursor or change how text reads: a C1 CSI that
    // starts a colour, an OSC title sequence ended by ST, a right-to-left override, a
    // zero-width space, a line separator.
    static QString hostileText()
    {
        return QStringLiteral("x\u009b31m\u009d0;t\u009c\u202eexe.\u200bcom\u2028y");
    }

    TlsTestServer();
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool isValid() const { return m_valid; }
    bool hasIpv6() const { return m_ipv6; }
    static QString host() { return QStringLiteral("translate.googleapis.com"); }

    quint16 port(Endpoint e) const;
    // "https://{}:PORT/translate_a/element.js" ("http" for Plain), path replaceable.
    QString urlTemplate(Endpoint e, const QString& path = QStringLiteral("/translate_a/element.js")) const;
    // PEM file of the test CA (for setExtraTrustedCaFileForTesting).
    QString caFile() const { return m_caFile; }

    int accepted(Endpoint e) const;
    int acceptedTotal() const;
    int requests() const { return m_requests.load(); } // HTTP requests read, any endpoint
    QString lastHostHeader() const;
    QString lastSni() const;
    QString lastTarget() const;
    void resetCounters();

    // Wait before sending each response head (the handshake is not delayed).
    void setResponseDelayMs(int ms) { m_delayMs.store(ms); }
    // Connections to these local addresses (e.g. "127.0.0.7") are closed right after the
    // accept, so a test can make single addresses fail.
    void setDroppedAddresses(const QStringList& addresses);
    // A middlebox that turns on a client: of the connections accepted from now on (on any
    // endpoint), the first `after` are served, the next `count` are reset (RST) right after
    // the accept, and the ones after those are served again.
    void resetConnections(int after, int count);
    // Connections reset so far by resetConnections().
    int resetsDone() const { return m_resetsDone.load(); }
    // TLS connections to this local address (on any endpoint with a certificate) present the
    // certificate of endpoint `as`, so that addresses behind one port serve different names.
    void setAddressCertificate(const QString& address, Endpoint as);
    // An extra wait before each response head for connections to this local address, so
    // that one address answers slower than another.
    void setAddressDelayMs(const QString& address, int ms);
    // The most requests waiting for their response at the same time since the last
    // resetCounters() (with a response delay set, the client's probes in flight).
    int maxConcurrent() const { return m_maxActive.load(); }
    int activeRequests() const { return m_active.load(); }

    // A loopback port with no listener (bound once, then released).
    static quint16 unusedPort();

private:
    struct Impl;
    friend struct Impl;

    void recordRequest(const QString& host, const QString& sni, const QString& target);
    bool isDropped(const std::string& address) const;
    bool takeReset();
    int addressDelayMs(const std::string& address) const;
    Endpoint certificateFor(const std::string& address, Endpoint kind) const;

    QTemporaryDir m_dir;
    QString m_caFile;
    bool m_valid = false;
    bool m_ipv6 = false;
    quint16 m_ports[kEndpoints] = {};
    std::atomic<int> m_accepted[kEndpoints] = {};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_delayMs{0};
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxActive{0};
    std::atomic<int> m_resetsDone{0};
    int m_resetSkip = 0; // under m_mutex
    int m_resetLeft = 0;
    mutable std::mutex m_mutex;
    std::set<std::string> m_dropped;
    std::map<std::string, int> m_addressDelays;
    std::map<std::string, Endpoint> m_addressCertificates;
    QString m_lastHost;
    QString m_lastSni;
    QString m_lastTarget;
    std::unique_ptr<Impl> m_impl;
    std::thread m_thread;
};
