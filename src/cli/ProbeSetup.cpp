/*
 * Builds a run's ProbeSettings by overlaying the command-line options on the stored settings. The
 * result is checked before any probe, and nothing is returned once a reason has been printed. Host
 * names for a hosts write are refused first, then an empty or invalid host or template, then an
 * unusable CA file. Raising the descriptor limit comes last, only for settings that passed.
 * checkOptionsText rebuilds the probe options as shell words for a suggested check command.
 */
#include "ProbeSetup.h"

#include "CliOutput.h"
#include "CliText.h"
#include "HostsPin.h"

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
    // Two descriptors per worker plus 64 to spare: 1000 workers want 2064.
    const rlim_t wanted = rlim_t(workers) * 2 + 64;
    // The limit is raised only when the soft limit is finite and too low. It is capped at the hard
    // limit, and a failing setrlimit is left unreported.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#else
    Q_UNUSED(workers);
#endif
}

QString caFileRefusalText(const CaFileTrust& refusal)
{
    switch (refusal.status) {
    case CaFileTrust::Status::Missing:
        return CliText::tr("there is no such file");
    case CaFileTrust::Status::NotAFile:
        return CliText::tr("it is not a file");
    case CaFileTrust::Status::Unreadable:
        return CliText::tr("it cannot be read (%1)").arg(refusal.detail);
    case CaFileTrust::Status::Trusted:
    case CaFileTrust::Status::NoCertificate:
        break;
    }
    // Trusted and NoCertificate both reach the no-certificate text; the detail is added only when
    // there is one.
    return refusal.detail.isEmpty()
               ? CliText::tr("it holds no PEM certificate that can be loaded")
               : CliText::tr("it holds no PEM certificate that can be loaded (%1)").arg(refusal.detail);
}

} // namespace

std::optional<ProbeSettings> setUpProbes(const CliOptions& options, const StoredSettings& stored,
                                         double defaultTimeout, int workers, double defaultRate)
{
    using CliOutput::error;
    ProbeSettings probe;
    // Each option wins over its stored setting. The timeout and the rate fall back to the caller's
    // defaults, not to stored values.
    probe.host = options.host.value_or(stored.host);
    probe.request_format = options.requestTemplate.value_or(stored.requestTemplate);
    probe.timeout = options.timeout.value_or(defaultTimeout);
    probe.rate = options.rate.value_or(defaultRate);
    // Where a value came from: an option is named as such, which Chinese sets apart from
    // the words around it.
    const auto option = [](const char* name) {
        return CliText::tr("%1", "a command-line option a value came from").arg(QLatin1String(name));
    };
    // Error texts name where a bad value came from: the option, or the settings when no option was
    // given.
    const QString templateFrom = options.requestTemplate ? option("--template") : CliText::tr("the settings");
    const QString hostFrom = options.host ? option("--host") : CliText::tr("the settings");

    // Names that cannot be pinned are refused before the probes, not after them.
    if (options.writeHosts && refuseHostNames(options.hosts.value_or(stored.saveHosts)))
        return std::nullopt;
    // An empty host is reported on its own, ahead of the probes' own checks.
    if (probe.host.isEmpty()) {
        error(CliText::tr("the host name is empty; give one with --host"));
        return std::nullopt;
    }
    // The probes' own checks: settings that fail them would fail every probe.
    if (const std::optional<ProbeFailure> unusable = unusable_probe_settings(probe)) {
        // Every kind other than InvalidHost and InvalidTemplate is read as a template that gives
        // no usable URL, with the probe library's message added.
        if (unusable->kind == ProbeFailureKind::InvalidHost) {
            error(CliText::tr("invalid host name \"%1\" (from %2)").arg(probe.host, hostFrom));
        } else if (unusable->kind == ProbeFailureKind::InvalidTemplate) {
            error(CliText::tr("invalid request template \"%1\" (from %2): it may hold \"{}\" once and no "
                              "other brace")
                      .arg(probe.request_format, templateFrom));
        } else {
            error(CliText::tr("invalid request template \"%1\" (from %2): it does not make an http or https "
                              "URL with an IP address (%3)")
                      .arg(probe.request_format, templateFrom, unusable->message));
        }
        return std::nullopt;
    }
    if (!options.caFile.isEmpty()) {
        // The file is checked only when --ca-file was given; a missing, non-file, unreadable or
        // certificate-less file stops the run.
        if (const CaFileTrust trust = trustExtraCaFile(options.caFile); !trust.ok()) {
            error(CliText::tr("cannot use --ca-file %1: %2").arg(options.caFile, caFileRefusalText(trust)));
            return std::nullopt;
        }
    }
    // The descriptor limit is raised only once every check has passed.
    raiseDescriptorLimit(workers);
    return probe;
}

QString checkOptionsText(const CliOptions& options)
{
    QString text;
    // Only options given on the command line appear. For example, --host "a b" adds " --host 'a
    // b'".
    if (options.host)
        text += QStringLiteral(" --host ") + shellQuoted(*options.host);
    if (options.requestTemplate)
        text += QStringLiteral(" --template ") + shellQuoted(*options.requestTemplate);
    if (!options.caFile.isEmpty())
        text += QStringLiteral(" --ca-file ") + shellQuoted(options.caFile);
    return text;
}
