/*
 * Computes a line-by-line edit script. line_diff trims the common head and tail, runs Myers'
 * search on the differing middle only, and falls back to removing and then adding that whole
 * middle when the search gives up past kMaxDiffEdits. diff_with_context takes any such script and
 * folds unchanged runs far from every change into Skipped entries. Each call builds its result in
 * a fresh list and keeps no state between calls.
 */
#include "util/LineDiff.h"

#include <algorithm>
#include <vector>

namespace {

// Appends lines[from, to) as entries of one op with skipped left at 0; an empty range appends
// nothing.
void appendRun(QList<DiffLine>& out, DiffLine::Op op, const QStringList& lines, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        out.append({op, lines[i], 0});
}

// Myers' greedy forward search over a[aBegin, aEnd) and b[bBegin, bEnd), keeping each
// round's furthest reaching x per diagonal for the walk back. False when more than
// kMaxDiffEdits edits are needed.
bool myers(const QStringList& a, qsizetype aBegin, qsizetype aEnd, const QStringList& b, qsizetype bBegin,
           qsizetype bEnd, QList<DiffLine>& out)
{
    // v holds the furthest x per diagonal k, shifted by off so that k-1 and k+1 at the edges stay
    // in range: for n=2, m=1, max is 3, v has 9 slots and off is 4.
    const qsizetype n = aEnd - aBegin;
    const qsizetype m = bEnd - bBegin;
    const qsizetype max = n + m;
    const qsizetype limit = std::min(max, kMaxDiffEdits);
    std::vector<qsizetype> v(size_t(2 * max + 3), 0);
    const qsizetype off = max + 1;
    // trace[d][k + d]: x reached on diagonal k after round d; D rounds keep D^2 ints.
    std::vector<std::vector<int>> trace;
    qsizetype found = -1;
    // Stops after the round that reaches (n, m), or after limit rounds, so no more than
    // kMaxDiffEdits edits are ever searched.
    for (qsizetype d = 0; d <= limit && found < 0; ++d) {
        for (qsizetype k = -d; k <= d; k += 2) {
            // Step down (a line added from b, x taken from diagonal k+1) at the lower edge or when
            // k+1 reached further; otherwise step right (a line removed, x from k-1 plus one).
            qsizetype x = (k == -d || (k != d && v[size_t(off + k - 1)] < v[size_t(off + k + 1)]))
                              ? v[size_t(off + k + 1)]
                              : v[size_t(off + k - 1)] + 1;
            qsizetype y = x - k;
            // Follows equal lines along the diagonal as far as they match.
            while (x < n && y < m && a[aBegin + x] == b[bBegin + y]) {
                ++x;
                ++y;
            }
            v[size_t(off + k)] = x;
            if (x >= n && y >= m)
                found = d;
        }
        // Snapshot of this round for the walk back; only entries whose parity matches d were
        // written this round, and only those are read later.
        std::vector<int> slice(size_t(2 * d + 1));
        for (qsizetype k = -d; k <= d; ++k)
            slice[size_t(k + d)] = int(v[size_t(off + k)]);
        trace.push_back(std::move(slice));
    }
    if (found < 0)
        return false;

    // Walk back from the end, collecting the script in reverse.
    QList<DiffLine> reversed;
    qsizetype x = n;
    qsizetype y = m;
    // Re-derives each round's down or right choice from the round before, emitting the equal lines
    // after that edit and then the edit itself, all in reverse.
    for (qsizetype d = found; d > 0; --d) {
        const std::vector<int>& prev = trace[size_t(d - 1)];
        // Round d-1's slice starts at diagonal -(d-1), hence the index k + d - 1.
        const auto at = [&prev, d](qsizetype k) { return qsizetype(prev[size_t(k + d - 1)]); };
        const qsizetype k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const qsizetype prevK = down ? k + 1 : k - 1;
        const qsizetype prevX = at(prevK);
        const qsizetype prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            reversed.append({DiffLine::Op::Same, a[aBegin + x - 1], 0});
            --x;
            --y;
        }
        // A down step moved y by one, so the added line is b at y-1; a right step removed a at
        // x-1.
        if (down)
            reversed.append({DiffLine::Op::Added, b[bBegin + y - 1], 0});
        else
            reversed.append({DiffLine::Op::Removed, a[aBegin + x - 1], 0});
        x = prevX;
        y = prevY;
    }
    // Round 0's run of equal lines, where x and y are still equal.
    while (x > 0 && y > 0) {
        reversed.append({DiffLine::Op::Same, a[aBegin + x - 1], 0});
        --x;
        --y;
    }
    // Within each changed run, removals first: reads like a replacement.
    QList<DiffLine> script(reversed.crbegin(), reversed.crend());
    // Regroups each changed run: Added X, Removed Y becomes Removed Y, Added X.
    for (qsizetype i = 0; i < script.size();) {
        if (script[i].op == DiffLine::Op::Same) {
            out.append(script[i++]);
            continue;
        }
        qsizetype j = i;
        while (j < script.size() && script[j].op != DiffLine::Op::Same)
            ++j;
        for (qsizetype t = i; t < j; ++t) {
            if (script[t].op == DiffLine::Op::Removed)
                out.append(script[t]);
        }
        for (qsizetype t = i; t < j; ++t) {
            if (script[t].op == DiffLine::Op::Added)
                out.append(script[t]);
        }
        i = j;
    }
    return true;
}

} // namespace

QList<DiffLine> line_diff(const QStringList& from, const QStringList& to)
{
    qsizetype head = 0;
    while (head < from.size() && head < to.size() && from[head] == to[head])
        ++head;
    qsizetype tail = 0;
    // The tail never reaches into the head: from [a, b, a] and to [a] give head 1 and tail 0.
    while (tail < from.size() - head && tail < to.size() - head &&
           from[from.size() - 1 - tail] == to[to.size() - 1 - tail])
        ++tail;

    QList<DiffLine> out;
    appendRun(out, DiffLine::Op::Same, from, 0, head);
    const qsizetype fromEnd = from.size() - tail;
    const qsizetype toEnd = to.size() - tail;
    if (!myers(from, head, fromEnd, to, head, toEnd, out)) {
        appendRun(out, DiffLine::Op::Removed, from, head, fromEnd);
        appendRun(out, DiffLine::Op::Added, to, head, toEnd);
    }
    appendRun(out, DiffLine::Op::Same, from, fromEnd, from.size());
    return out;
}

QList<DiffLine> diff_with_context(const QList<DiffLine>& diff, qsizetype context)
{
    const qsizetype n = diff.size();
    // Distance of each line to the nearest change, looking both ways.
    std::vector<qsizetype> near(size_t(n), n + context + 1);
    qsizetype last = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (diff[i].op != DiffLine::Op::Same)
            last = i;
        if (last >= 0)
            near[size_t(i)] = i - last;
    }
    last = -1;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (diff[i].op != DiffLine::Op::Same)
            last = i;
        if (last >= 0)
            near[size_t(i)] = std::min(near[size_t(i)], last - i);
    }
    QList<DiffLine> out;
    for (qsizetype i = 0; i < n;) {
        // With context 1 and ops Same, Same, Same, Removed, Same, near is 3, 2, 1, 0, 1: the first
        // two fold into one Skipped of 2.
        if (near[size_t(i)] <= context) {
            out.append(diff[i++]);
            continue;
        }
        qsizetype j = i;
        while (j < n && near[size_t(j)] > context)
            ++j;
        // A run of one line is kept as it is, since a Skipped entry would take the same space.
        if (j - i == 1)
            out.append(diff[i]);
        else
            out.append({DiffLine::Op::Skipped, QString(), j - i});
        i = j;
    }
    return out;
}
