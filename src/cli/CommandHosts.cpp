#include "Commands.h"

#include "HostsFile.h"
#include "HostsPin.h"

int runHostsWrite(const CliOptions& options, const StoredSettings& stored)
{
    const QString path = options.hostsFile.isEmpty() ? hostsPath() : options.hostsFile;
    return pinHosts(options.positionals.value(0), options.hosts.value_or(stored.saveHosts), path);
}
