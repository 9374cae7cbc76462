/*
 * Runs PinCheck on the candidates in order and keeps the index of the check that passed the most
 * names. It ends when one check passes every host, when max_tries checks have been made, or when a
 * stop ends it.
 */
#include "probe/PinChoice.h"

PinChoice PinChoice::choose(const QStringList& candidates, const QStringList& hosts,
                            const ProbeSettings& settings, int max_tries, const std::atomic<bool>* stop)
{
    PinChoice choice;
    qsizetype best = -1;
    qsizetype bestCount = 0;
    for (const QString& ip : candidates) {
        if (choice.tried.size() >= max_tries)
            break;
        PinCheck check = PinCheck::run(ip, hosts, settings, stop);
        if (check.stopped) {
            choice.stopped = true;
            choice.tried.append(std::move(check));
            return choice;
        }
        const qsizetype count = check.passed().size();
        choice.tried.append(std::move(check));
        // Strictly more: of equals the faster, which came first, stays.
        if (count > bestCount) {
            best = choice.tried.size() - 1;
            bestCount = count;
        }
        if (count == hosts.size())
            break;
    }
    // With no candidate, or no passing name anywhere, best stays -1 and chosen keeps its empty
    // default.
    if (best >= 0)
        choice.chosen = choice.tried[best];
    return choice;
}
