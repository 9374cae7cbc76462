/*
 * Supplies what the fuzz targets share. Failed FUZZ_CHECK conditions go to fuzzFail, which prints
 * the location, the condition text and an optional detail, then aborts. The two escaped overloads
 * turn text or bytes into printable ASCII for those details. isStrictUtf8 and decodeValidUtf8 form
 * a byte-by-byte validator and decoder pair; the decoder assumes input the validator accepted.
 * BigCount is an unbounded non-negative integer made of 32-bit limbs.
 */
#pragma once

// Helpers shared by the fuzz targets: a check that aborts (so libFuzzer keeps the input),
// and small slow reference implementations that the fast code is compared with.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

[[noreturn]] inline void fuzzFail(const char* file, int line, const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", detail.toUtf8().constData());
    // abort ends the process without flushing stdio, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// The do/while(0) wrapper makes the macro one statement after an unbraced if. #cond prints the
// failing condition's source text.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fuzzFail(__FILE__, __LINE__, #cond, QString());                                                  \
    } while (0)

// The detail expression is evaluated only when the check fails.
#define FUZZ_CHECK_MSG(cond, detail)                                                                         \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fuzzFail(__FILE__, __LINE__, #cond, (detail));                                                   \
    } while (0)

// Text with control and non-ASCII characters escaped, for failure messages.
inline QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

inline QString escaped(const QByteArray& bytes)
{
    // Example: byte 0xff gives \xff, a newline gives \x0a.
    QString out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(static_cast<char>(c));
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isStrictUtf8(const char* data, std::size_t size)
{
    // Leads 0xc0, 0xc1 and 0xf5 to 0xff are rejected outright, since they can only start overlong
    // or out-of-range sequences.
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        const unsigned c = p[i];
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Fewer than extra bytes remain after the lead. Example: size 2 at i 0 with a three-byte
        // lead gives 2 <= 2, so it is rejected.
        if (size - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Catches the overlong forms the lead byte cannot exclude (E0 80 80 decodes to 0) and F4
        // 90 and above, which exceed U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        // ED A0 to ED BF decode to UTF-16 surrogates, which are not allowed as scalar values.
        if (cp >= 0xd800 && cp <= 0xdfff)
            return false;
        i += extra + 1;
    }
    return true;
}

// Valid UTF-8 decoded the slow way, a byte-order mark kept as U+FEFF.
inline QString decodeValidUtf8(const QByteArray& bytes)
{
    QString out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::size_t n = static_cast<std::size_t>(bytes.size());
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        // Classes the lead byte only by range, with no checks. The i + k < n guard stops a
        // truncated tail from reading past the end, and the jump past n ends the loop.
        const std::size_t extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; k <= extra && i + k < n; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3f);
        // Splits into a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
        if (cp >= 0x10000) {
            out += QChar(static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10)));
            out += QChar(static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
        } else {
            out += QChar(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

inline bool isStrictUtf8(const QByteArray& bytes)
{
    return isStrictUtf8(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A non-negative integer of any size, for checking counts that do not fit 64 bits.
class BigCount
{
public:
    BigCount() = default;
    // Zero has no limbs, the same as a default-constructed value.
    explicit BigCount(std::uint64_t v)
    {
        while (v != 0) {
            m_limbs.push_back(static_cast<std::uint32_t>(v));
            v >>= 32;
        }
    }
    // Example: exponent 40 gives two limbs, with the high one 1 << 8, so the value is 2^40. The
    // exponent must not be negative.
    static BigCount powerOfTwo(int exponent)
    {
        BigCount c;
        c.m_limbs.assign(static_cast<std::size_t>(exponent / 32 + 1), 0);
        c.m_limbs.back() = std::uint32_t{1} << (exponent % 32);
        return c;
    }
    // Pads to the longer operand and appends one limb for a final carry. Example: [0xFFFFFFFF]
    // plus [1] gives [0, 1].
    BigCount& operator+=(const BigCount& o)
    {
        if (m_limbs.size() < o.m_limbs.size())
            m_limbs.resize(o.m_limbs.size(), 0);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < m_limbs.size(); ++i) {
            const std::uint64_t sum = carry + m_limbs[i] + (i < o.m_limbs.size() ? o.m_limbs[i] : 0);
            m_limbs[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        if (carry)
            m_limbs.push_back(static_cast<std::uint32_t>(carry));
        return *this;
    }
    // Only for results that stay non-negative.
    BigCount& operator-=(std::uint32_t v)
    {
        // Stops once the borrow clears and keeps any high limb that becomes zero. Example: [0, 1]
        // minus 1 gives [0xFFFFFFFF, 0].
        std::uint64_t borrow = v;
        for (std::size_t i = 0; i < m_limbs.size() && borrow; ++i) {
            const std::uint64_t cur = m_limbs[i];
            m_limbs[i] = static_cast<std::uint32_t>(cur - borrow);
            borrow = cur < borrow ? 1 : 0;
        }
        return *this;
    }
    BigCount& shiftLeft(int bits)
    {
        // Doubles the value once per bit. Adding a copy keeps += from reading limbs it is
        // rewriting.
        for (int i = 0; i < bits; ++i)
            *this += BigCount(*this);
        return *this;
    }
    QString toString() const
    {
        std::vector<std::uint32_t> limbs = m_limbs;
        std::string digits;
        auto nonZero = [&limbs] {
            for (const std::uint32_t l : limbs) {
                if (l != 0)
                    return true;
            }
            return false;
        };
        // Each pass divides the copy by 10 from the most significant limb down. The remainder is
        // the next lowest decimal digit.
        while (nonZero()) {
            std::uint64_t rem = 0;
            for (std::size_t i = limbs.size(); i-- > 0;) {
                const std::uint64_t cur = (rem << 32) | limbs[i];
                limbs[i] = static_cast<std::uint32_t>(cur / 10);
                rem = cur % 10;
            }
            digits.insert(digits.begin(), static_cast<char>('0' + rem));
        }
        if (digits.empty())
            digits = "0";
        return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
    }

private:
    std::vector<std::uint32_t> m_limbs; // least significant first
};
