#include "ProbeSetup.h"

#include "CliOutput.h"

#include <QUrl>

#include <algorithm>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

namespace {

// Every probe holds a socket; a soft limit of 1024 descriptors would turn the probes
// beyond it into connection failures at high worker counts.
void raiseDescriptorLimit(int workers)
{
#ifndef Q_OS_WIN
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(workers) * 2 + 64;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#else
    Q_UNUSED(workers);
#endif
}

} // namespace

std::optional<ProbeSettings> setUpProbes(const CliOptions& options, const StoredSettings& stored,
                                         double defaultTimeout, int workers)
{
    using CliOutput::error;
    ProbeSettings probe;
    probe.host = options.host.value_or(stored.host);
    probe.request_format = options.requestTemplate.value_or(stored.requestTemplate);
    probe.timeout = options.timeout.value_or(defaultTimeout);
    const QString where =
        options.requestTemplate ? QStringLiteral("--template") : QStringLiteral("the settings");

    if (probe.host.isEmpty()) {
        error(QStringLiteral("the host name is empty; give one with --host"));
        return std::nullopt;
    }
    const std::optional<QString> url = fill_template(probe.request_format, QStringLiteral("127.0.0.1"));
    if (!url) {
        error(
            QStringLiteral("invalid request template \"%1\" (from %2): it may hold \"{}\" once and no other "
                           "brace")
                .arg(probe.request_format, where));
        return std::nullopt;
    }
    const QUrl parsed(*url, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || (scheme != u"https" && scheme != u"http") || parsed.host().isEmpty()) {
        error(
            QStringLiteral("invalid request template \"%1\" (from %2): it does not make an http or https URL")
                .arg(probe.request_format, where));
        return std::nullopt;
    }
    if (!options.caFile.isEmpty()) {
        QString why;
        if (!trustExtraCaFile(options.caFile, &why)) {
            error(QStringLiteral("cannot use --ca-file %1: %2").arg(options.caFile, why));
            return std::nullopt;
        }
    }
    raiseDescriptorLimit(workers);
    return probe;
}
