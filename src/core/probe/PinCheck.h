#pragma once

#include "probe/ProbeEngine.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// Whether an address serves each host name that is to be pinned to it. A front end that
// serves one name need not serve another, and a name pinned to an address that does not
// serve it breaks without a word, so every name is probed on the address with its own TLS
// server name, certificate check and Host header before it is pinned.
//
// The name the speed test probes (the settings' host) gets the speed test's probe: the
// request template, a status below 400. Any other name is asked for "/" on the template's
// scheme and port, because the template's path belongs to the tested host's API and
// another name served by the same front end may well answer it with 404: for those a
// handshake with a certificate that is valid for the name and a response head with a
// status below 500 count. A status of 500 or more says the front end could not serve it.
struct PinCheck
{
    // One name's check.
    struct Name
    {
        QString host;
        bool full = false; // probed as the speed test probes (the template, a status below 400)
        bool passed = false;
        double latency = 0;                  // passed: seconds to the response head
        std::optional<int> httpStatus;       // when a response head was read
        std::optional<ProbeFailure> failure; // not passed: why
    };

    QString ip;
    QList<Name> names; // in the order they were asked for
    // The owner's stop cut the check short: the names without an answer count as failed,
    // and nothing should be written on its account.
    bool stopped = false;

    QStringList passed() const;
    QStringList failed() const;
    bool allPassed() const { return !stopped && failed().isEmpty() && !names.isEmpty(); }
    const Name* find(const QString& host) const;

    // Checks every host on `ip`, a few names at a time, each probe within `settings.timeout`.
    // Blocking; `stop` (any thread) aborts the probes under way.
    static PinCheck run(const QString& ip, const QStringList& hosts, const ProbeSettings& settings,
                        const std::atomic<bool>* stop = nullptr);

    // The probe settings that check `host`, from those of the speed test: the same settings
    // for the tested host (however its letters are cased), else the host with a request
    // for "/" on the template's scheme and port.
    static ProbeSettings settingsFor(const QString& host, const ProbeSettings& settings);
    // The template asking for "/" on the same scheme, address and port: everything from
    // the first "/", "?" or "#" after "://" is replaced by "/". A text without "://" stays
    // as it is (its probe fails as the speed test's does).
    static QString rootTemplate(const QString& request_format);
};

// Crosses threads in a queued signal (the window's check before a write).
Q_DECLARE_METATYPE(PinCheck)
