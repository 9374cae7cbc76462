#pragma once

class LocalProxyTally;

// One warning line on standard error when the tally's probes were answered by a local
// proxy or TUN interface; nothing otherwise. The commands that probe call it once, at
// their end.
void warnIfLocalProxy(const LocalProxyTally& tally);
