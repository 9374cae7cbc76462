#pragma once

#include "probe/PinCheck.h"

#include <QList>
#include <QStringList>

#include <atomic>

// Which of a speed test's passing addresses to pin, once every name has been checked on
// it (PinCheck): the fastest that serves every name. The names are checked on the
// candidates in order, fastest first, until one serves them all, but on at most
// `max_tries` of them, so that a network where no front end serves some name costs a few
// connections, not a second speed test. When none of those serves every name, the one
// that serves the most (the faster of equals) is chosen, for the names it serves.
struct PinChoice
{
    static constexpr int kMaxTries = 5;

    // The chosen address (`chosen.ip`) and its check: pin `chosen.passed()` there. An
    // empty `chosen.ip` when there was no candidate or no name passed anywhere.
    PinCheck chosen;
    // Every address checked, in order; the chosen one among them.
    QList<PinCheck> tried;
    // The owner's stop ended the choice: write nothing.
    bool stopped = false;

    bool allServed() const { return !chosen.ip.isEmpty() && chosen.allPassed(); }

    // Blocking; `stop` (any thread) aborts the check under way.
    static PinChoice choose(const QStringList& candidates, const QStringList& hosts,
                            const ProbeSettings& settings, int max_tries = kMaxTries,
                            const std::atomic<bool>* stop = nullptr);
};
