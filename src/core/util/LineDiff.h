#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Line-by-line difference of two texts, for showing what putting back an earlier hosts
// file would change.
struct DiffLine
{
    enum class Op
    {
        Same,
        Removed, // only in the first text
        Added,   // only in the second text
        Skipped, // unchanged lines left out around the changes; `skipped` says how many
    };
    Op op = Op::Same;
    QString text;
    qsizetype skipped = 0;
    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// A shortest edit script from `from` to `to` (Myers), with removals before additions in
// each changed run. Past kMaxEdits differing lines it gives up on pairing lines and
// shows the differing middle as removed, then added.
inline constexpr qsizetype kMaxDiffEdits = 1000;
QList<DiffLine> line_diff(const QStringList& from, const QStringList& to);

// The diff with runs of unchanged lines further than `context` lines from any change
// folded into one Skipped entry each; a run of a single line is kept.
QList<DiffLine> diff_with_context(const QList<DiffLine>& diff, qsizetype context);
