/*
 * Describes the failures of a pre-pin check: as lines on standard error for people, and as JSON
 * arrays for scripts, with one entry for each address tried.
 */
#include "PinCheckReport.h"

#include "CliOutput.h"
#include "CliText.h"
#include "util/VisibleText.h"

namespace PinCheckReport {

QString failureText(const PinCheck::Name& name)
{
    if (!name.failure)
        return {};
    const ProbeFailure& f = *name.failure;
    // Without a message the kind alone is shown. Both parts go through visible_text because they
    // may carry a server's text.
    if (f.message.isEmpty())
        return visible_text(f.kind);
    return QStringLiteral("%1 (%2)").arg(visible_text(f.kind), visible_text(f.message));
}

void reportFailures(const PinCheck& check)
{
    for (const PinCheck::Name& name : check.names) {
        // Only names that did not pass are printed; a check where every name passed prints
        // nothing.
        if (!name.passed)
            CliOutput::error(CliText::tr("%1 failed its check on %2: %3; it is not pinned")
                                 .arg(name.host, check.ip, failureText(name)));
    }
}

QJsonArray failuresJson(const PinCheck& check)
{
    QJsonArray out;
    for (const PinCheck::Name& name : check.names) {
        if (name.passed)
            continue;
        QJsonObject o{{QStringLiteral("host"), name.host}};
        // A failed name with no failure recorded still gets kind and message keys, as empty
        // strings.
        o.insert(QStringLiteral("kind"), name.failure ? name.failure->kind : QString());
        o.insert(QStringLiteral("message"), name.failure ? name.failure->message : QString());
        out.append(o);
    }
    return out;
}

QJsonArray checkedJson(const PinChoice& choice)
{
    QJsonArray out;
    // One entry per address, in the order of choice.tried. passed lists the hosts that passed, and
    // failed comes from failuresJson.
    for (const PinCheck& check : choice.tried) {
        out.append(QJsonObject{{QStringLiteral("address"), check.ip},
                               {QStringLiteral("passed"), QJsonArray::fromStringList(check.passed())},
                               {QStringLiteral("failed"), failuresJson(check)}});
    }
    return out;
}

} // namespace PinCheckReport
