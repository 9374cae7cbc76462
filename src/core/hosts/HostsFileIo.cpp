#include "hosts/HostsFileIo.h"

#include <QList>

namespace {

QList<HostsFault>& activeFaults()
{
    static QList<HostsFault> faults;
    return faults;
}

} // namespace

void setHostsFaultsForTesting(const QList<HostsFault>& faults)
{
    activeFaults() = faults;
}

namespace HostsIo {

const HostsFault* faultAt(std::optional<HostsStep> step)
{
    if (!step)
        return nullptr;
    for (const HostsFault& f : activeFaults()) {
        if (f.step == *step)
            return &f;
    }
    return nullptr;
}

} // namespace HostsIo
