/*
 * Prints one warning when the tally suspects that a local proxy answers the probes.
 */
#include "LocalProxyWarning.h"

#include "CliOutput.h"
#include "CliText.h"
#include "probe/LocalProxyTally.h"

void warnIfLocalProxy(const LocalProxyTally& tally)
{
    if (!tally.suspected())
        return;
    // The rule's limits are multiplied by 1000 to print as milliseconds. For example, 0.005 shows
    // as 5 ms.
    CliOutput::error(
        CliText::tr("warning: connections are answered locally (%1 of %2 answered probes connected within "
                    "%3 ms and took %4 ms or more for the TLS handshake): a proxy or TUN interface sits "
                    "between this program and the network, so the times measure it, not the addresses")
            .arg(tally.local())
            .arg(tally.samples())
            .arg(LocalProxyRule::kFastConnect * 1000)
            .arg(LocalProxyRule::kSlowHandshake * 1000));
}
