/*
 * Draws one self-overwriting progress line on standard error while a run goes on, and erases it
 * when the object is destroyed. update builds the count, the share, the answered count, the rate,
 * the time left and the time elapsed, from a clock started at construction. Redraws come at most
 * every 200 ms unless forced.
 */
#include "ProgressLine.h"

#include "CliOutput.h"
#include "CliText.h"

#include <cmath>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

// Drawing is enabled only when descriptor 2 is a terminal. Otherwise update returns at once and
// clear finds nothing shown.
ProgressLine::ProgressLine(QString verb) : m_verb(std::move(verb)), m_enabled(isatty(2) != 0)
{
    m_clock.start();
}

ProgressLine::~ProgressLine()
{
    clear();
}

QString ProgressLine::durationText(double seconds)
{
    // Negative times count as 0 and values round to whole seconds: 3725.4 gives 1h02m, 75 gives
    // 1m15s, and 9 gives 9s.
    const qint64 s = qint64(std::llround(std::max(seconds, 0.0)));
    if (s >= 3600)
        return QStringLiteral("%1h%2m").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("%1m%2s").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1s").arg(s);
}

void ProgressLine::update(std::uint64_t done, std::optional<double> total, std::uint64_t answered, bool force)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    // A negative m_lastDraw lets the first update through; later ones within 200 ms are dropped
    // unless forced.
    if (!force && m_lastDraw >= 0 && now - m_lastDraw < 200)
        return;
    m_lastDraw = now;

    const double elapsed = double(now) / 1000.0;
    // The rate is the average since construction, not a recent rate; before any time has passed it
    // is 0.
    const double rate = elapsed > 0 ? double(done) / elapsed : 0;
    QString text = QStringLiteral("%1 %2").arg(m_verb).arg(done);
    if (total) {
        text += QStringLiteral("/%1").arg(*total, 0, 'f', 0);
        if (*total > 0)
            text += QStringLiteral(" (%1%)").arg(100.0 * double(done) / *total, 0, 'f', 1);
    }
    text += CliText::tr(", %1 answered, %2/s").arg(answered).arg(rate, 0, 'f', rate < 10 ? 1 : 0);
    // The time left is the remaining count over the rate: 300 left at 50/s shows 6s. It is omitted
    // with no total, no rate yet, or done past the total.
    if (total && rate > 0 && *total >= double(done))
        text += CliText::tr(", %1 left").arg(durationText((*total - double(done)) / rate));
    text += CliText::tr(", %1 elapsed").arg(durationText(elapsed));

    // \r returns to the line start, and ESC[K erases whatever a longer earlier line left behind.
    CliOutput::writeText(u'\r' + text + QStringLiteral("\x1b[K"), true);
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    // Erases the line only if something was drawn, so text printed after it starts on a clean
    // line.
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}
