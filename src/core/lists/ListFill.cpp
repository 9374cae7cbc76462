/*
 * Turns raw input strings into candidate-list entries. Both fill functions strip trailing white
 * space through rstripped and skip what is left blank. add_ips also drops inputs whose text is
 * already present. The code-point comparison orders replace-mode entries, and set_to_list turns a
 * downloaded set into a list.
 */
#include "lists/ListFill.h"

#include <algorithm>

QStringView rstripped(QStringView text)
{
    qsizetype end = text.size();
    // Uses QChar::isSpace, so tabs, CR, LF and other Unicode spaces are all stripped.
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.first(end);
}

QStringList replace_ips(const QStringList& input)
{
    QStringList out;
    out.reserve(input.size());
    for (const QString& s : input) {
        const QStringView kept = rstripped(s);
        if (kept.isEmpty())
            continue;
        // An untrimmed string is appended as it is; a copy is made only when something was
        // stripped.
        out.append(kept.size() == s.size() ? s : kept.toString());
    }
    return out;
}

QStringList add_ips(const QStringList& present, const QStringList& input)
{
    // The set holds views into `present`, which stays alive for the whole call.
    QSet<QStringView> existing;
    existing.reserve(present.size());
    for (const QString& s : present)
        existing.insert(s);
    QStringList out;
    for (const QString& s : input) {
        const QStringView kept = rstripped(s);
        if (kept.isEmpty() || existing.contains(kept))
            continue;
        out.append(kept.size() == s.size() ? s : kept.toString());
    }
    return out;
}

namespace {

// UTF-16 code units ordered as their code points: surrogates (which encode U+10000 and
// above) must sort after U+E000..U+FFFF.
inline char16_t codePointOrder(char16_t u)
{
    // The range E000..FFFF moves down to D800..F7FF, and surrogates D800..DFFF move up to
    // F800..FFFF. For example, U+FF01 maps to F701 while the surrogate D83D maps to F83D, so the
    // character above U+FFFF now sorts after U+FF01.
    if (u >= 0xE000)
        return static_cast<char16_t>(u - 0x800);
    if (u >= 0xD800)
        return static_cast<char16_t>(u + 0x2000);
    return u;
}

bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return codePointOrder(pa[i]) < codePointOrder(pb[i]);
    }
    // When one string is a prefix of the other, the shorter one comes first.
    return a.size() < b.size();
}

} // namespace

void sort_for_replace(QStringList& entries)
{
    std::sort(entries.begin(), entries.end(), codePointLess);
}

QStringList set_to_list(const QSet<QString>& set)
{
    return QStringList(set.cbegin(), set.cend());
}
