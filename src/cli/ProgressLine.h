#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <optional>

// The live progress line on standard error: counts, rate and time left, redrawn in place
// at most five times a second. Silent unless standard error is a terminal, so that
// scripts and logs get nothing but errors there.
class ProgressLine
{
public:
    explicit ProgressLine(QString verb);
    ~ProgressLine();

    bool enabled() const { return m_enabled; }

    // `done` of `total` (unknown for a list still arriving on standard input), and how
    // many answered so far.
    void update(std::uint64_t done, std::optional<double> total, std::uint64_t answered, bool force = false);
    // Removes the line, so that whatever follows starts on a clean line.
    void clear();

    // "1h02m", "3m05s", "12s".
    static QString durationText(double seconds);

private:
    QString m_verb;
    bool m_enabled = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1;
};
