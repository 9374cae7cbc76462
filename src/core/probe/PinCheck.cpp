/*
 * Probes each host name on one address through run_diagnosis, one probe per name, in batches of
 * kParallelNames threads that are all joined before the next batch starts. checkOne turns a name's
 * single diagnosis into a Name. run() appends each batch's results in host order and marks the
 * check stopped when any name's probe went unreported. It then fills the remaining hosts with
 * stopped failures. passed(), failed() and find() only read the names list.
 */
#include "probe/PinCheck.h"

#include "hosts/HostName.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Names checked at the same time; each holds one connection to the address.
constexpr qsizetype kParallelNames = 8;

ProbeFailure stoppedFailure()
{
    return {QString(ProbeFailureKind::ConnectionError), QStringLiteral("the check was stopped")};
}

PinCheck::Name checkOne(const QString& ip, const QString& host, const ProbeSettings& settings,
                        const std::atomic<bool>* stop, bool& answered)
{
    PinCheck::Name name;
    name.host = host;
    name.full = same_host_name(host, settings.host);
    const ProbeSettings probe = PinCheck::settingsFor(host, settings);
    std::optional<ProbeDiagnosis> result;
    try {
        // One probe (repeat 1); the callback keeps its diagnosis, and result stays empty when the
        // stop aborts the probe before it is reported.
        run_diagnosis(
            ip, probe, 1, [&result](const ProbeDiagnosis& d) { result = d; }, stop);
    } catch (...) {
        // The engine reports failures as values; anything else ends this name's check.
        name.failure = ProbeFailure{QString(ProbeFailureKind::ConnectionError),
                                    QStringLiteral("the check could not run")};
        // A thrown error still counts as answered, so it fails only this name and does not mark
        // the check stopped.
        answered = true;
        return name;
    }
    // A probe that the owner's stop aborted is not reported.
    answered = result.has_value();
    if (!result) {
        name.failure = stoppedFailure();
        return name;
    }
    name.httpStatus = result->httpStatus;
    const ProbeRecord& record = result->probe;
    const ProbeTiming& t = record.timing;
    if (const double* latency = std::get_if<double>(&record.outcome)) {
        name.passed = true;
        name.latency = *latency;
        return name;
    }
    const auto& failure = std::get<ProbeFailure>(record.outcome);
    // Another name's 4xx on "/" still came from a front end that holds its certificate.
    if (!name.full && failure.kind == ProbeFailureKind::HTTPStatusError && result->httpStatus &&
        *result->httpStatus < 500) {
        name.passed = true;
        // A failed outcome carries no single latency, so the latency here sums the phases that
        // were timed, counting a missing one as 0.
        name.latency = t.connect.value_or(0) + t.tls.value_or(0) + t.request.value_or(0);
        return name;
    }
    name.failure = failure;
    return name;
}

} // namespace

QStringList PinCheck::passed() const
{
    QStringList out;
    for (const Name& n : names) {
        if (n.passed)
            out.append(n.host);
    }
    return out;
}

QStringList PinCheck::failed() const
{
    QStringList out;
    for (const Name& n : names) {
        if (!n.passed)
            out.append(n.host);
    }
    return out;
}

const PinCheck::Name* PinCheck::find(const QString& host) const
{
    for (const Name& n : names) {
        if (n.host == host)
            return &n;
    }
    return nullptr;
}

QString PinCheck::rootTemplate(const QString& request_format)
{
    const qsizetype scheme = request_format.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return request_format;
    qsizetype end = scheme + 3;
    while (end < request_format.size() && request_format[end] != u'/' && request_format[end] != u'?' &&
           request_format[end] != u'#')
        ++end;
    return request_format.left(end) + u'/';
}

ProbeSettings PinCheck::settingsFor(const QString& host, const ProbeSettings& settings)
{
    if (same_host_name(host, settings.host))
        return settings;
    ProbeSettings probe = settings;
    probe.host = host;
    probe.request_format = rootTemplate(settings.request_format);
    return probe;
}

PinCheck PinCheck::run(const QString& ip, const QStringList& hosts, const ProbeSettings& settings,
                       const std::atomic<bool>* stop)
{
    PinCheck check;
    check.ip = ip;
    // No new batch starts once a batch had an unanswered name; a batch already running is still
    // completed and recorded.
    for (qsizetype first = 0; first < hosts.size() && !check.stopped; first += kParallelNames) {
        const std::size_t count = std::size_t(std::min(kParallelNames, hosts.size() - first));
        // Each name runs on its own event loop: run_diagnosis blocks its thread.
        std::vector<Name> results(count);
        // A char rather than bool, because vector<bool> packs its values into bits, which separate
        // threads cannot write independently.
        std::vector<char> answered(count, 0);
        std::vector<std::thread> threads;
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Each thread writes only its own index of results and answered, and all the joins
            // below complete before either is read.
            threads.emplace_back([&, i] {
                bool got = false;
                results[i] = checkOne(ip, hosts[first + qsizetype(i)], settings, stop, got);
                answered[i] = got;
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (std::size_t i = 0; i < count; ++i) {
            check.names.append(std::move(results[i]));
            check.stopped = check.stopped || !answered[i];
        }
    }
    // After a stop the names never asked are failed too, for the same reason.
    for (qsizetype i = check.names.size(); i < hosts.size(); ++i) {
        Name name;
        name.host = hosts[i];
        name.full = same_host_name(hosts[i], settings.host);
        name.failure = stoppedFailure();
        check.names.append(name);
    }
    return check;
}
