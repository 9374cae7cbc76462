/*
 * Reports a run's pacing: a sentence on standard error when the network forced a slowdown, and a
 * JSON object for scripts. Both read the same PaceReport fields, and the slowdown details appear
 * only when slowed() is true.
 */
#include "PaceNotice.h"

#include "CliOutput.h"
#include "CliText.h"
#include "probe/RateText.h"

#include <QJsonValue>

#include <cmath>

namespace {

QJsonValue rateJson(double perSecond)
{
    // A rate of 0 or less means no limit and is written as null.
    return perSecond > 0 ? QJsonValue(perSecond) : QJsonValue(QJsonValue::Null);
}

QString percent(double share)
{
    // Shares are fractions rounded to whole percent: 0.236 gives 24 and 0.005 gives 1.
    return QString::number(std::lround(share * 100));
}

} // namespace

void reportPace(const PaceReport& pace, const QString& run)
{
    if (!pace.slowed())
        return;
    QString text = CliText::tr("%1 slowed down: the network began to cut connections (%2% of the last "
                               "established ones were reset or went silent, against %3% before), so new "
                               "connections went from %4 to %5 a second")
                       .arg(run, percent(pace.cut_share), percent(pace.usual_share), rate_text(pace.from),
                            rate_text(pace.slowest));
    // A final rate of 0 or less means the limit was lifted. A final rate above the slowest means
    // the pace recovered partway. A final rate equal to the slowest adds nothing to the sentence.
    if (pace.final_rate <= 0)
        text += CliText::tr("; as it calmed down the limit was lifted again");
    else if (pace.final_rate > pace.slowest)
        text += CliText::tr("; as it calmed down the pace came back to %1 a second")
                    .arg(rate_text(pace.final_rate));
    CliOutput::error(text);
}

QJsonObject paceJson(const PaceReport& pace)
{
    QJsonObject o{
        {QStringLiteral("rate"), rateJson(pace.rate)},
        {QStringLiteral("slowed"), pace.slowed()},
        {QStringLiteral("slowdowns"), pace.slowdowns},
    };
    // The slowdown fields are present only when the run slowed, so a script must read slowed
    // first. from and slowest are written as plain numbers, not through rateJson.
    if (pace.slowed()) {
        o.insert(QStringLiteral("from"), pace.from);
        o.insert(QStringLiteral("slowest"), pace.slowest);
        o.insert(QStringLiteral("final_rate"), rateJson(pace.final_rate));
        o.insert(QStringLiteral("cut_share"), pace.cut_share);
        o.insert(QStringLiteral("usual_share"), pace.usual_share);
    }
    return o;
}
