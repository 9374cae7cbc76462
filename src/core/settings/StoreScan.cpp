#include "settings/StoreScan.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

bool isIniBacked(const QSettings& store)
{
    if (store.format() == QSettings::IniFormat)
        return true;
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return false;
#else
    return store.format() == QSettings::NativeFormat;
#endif
}

// The files QSettings reads for this store, in the order it looks a key up. Only the
// first of several system configuration folders is covered.
QStringList storeFiles(const QSettings& store)
{
    QStringList files{store.fileName()};
    const QString org = store.organizationName();
    const QString app = store.applicationName();
    if (!store.fallbacksEnabled() || org.isEmpty())
        return files;
    const auto add = [&](QSettings::Scope scope, const QString& application) {
        const QString name = QSettings(store.format(), scope, org, application).fileName();
        if (!name.isEmpty() && !files.contains(name))
            files.append(name);
    };
    // User: application file, organisation file; then the system's two.
    if (store.scope() == QSettings::UserScope && !app.isEmpty()) {
        add(QSettings::UserScope, QString());
        add(QSettings::SystemScope, app);
    }
    add(QSettings::SystemScope, QString());
    return files;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// One logical line of an INI file, as QSettings splits them: quotes and a backslash
// before a line end continue the line, a ';' outside quotes ends it, and a line that
// starts with ';' is a comment (blanks after it are skipped). `equals` is the first '=' outside quotes, or
// -1.
bool readLine(const QByteArray& data, qsizetype& pos, qsizetype& start, qsizetype& length, qsizetype& equals)
{
    const qsizetype n = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < n && isSpace(data.at(start)))
        ++start;

    qsizetype i = start;
    bool done = false;
    while (i < n && !done) {
        while (i < n && !isSpecial(data.at(i)))
            ++i;
        if (i == n)
            break;
        const char ch = data.at(i++);
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                done = true;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char next = data.at(i++);
                if (i < n) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                while (i < n && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < n && isSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                done = true;
            }
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

// Key and section names: "\" stands for "/", "%XX" and "%UXXXX" for one character.
QString unescapedKey(QByteArrayView bytes)
{
    const QString decoded = QString::fromUtf8(bytes);
    const qsizetype size = decoded.size();
    QString result;
    result.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const QChar ch = decoded.at(i);
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code =
            first + digits <= size ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// Every key of one INI file with the raw text of its value; a later line for the same
// key replaces an earlier one.
QHash<QString, QByteArray> readIniFile(const QString& path)
{
    QHash<QString, QByteArray> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries; // QSettings treats an unreadable file as an empty one
    const QByteArray data = file.readAll();

    QString section;
    qsizetype pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
    while (readLine(data, pos, start, length, equals)) {
        const QByteArrayView line = QByteArrayView(data).sliced(start, length);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = length;
            const QByteArrayView name = line.first(close).sliced(1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                section = unescapedKey(name) + u'/';
            continue;
        }
        if (equals < 0)
            continue;
        qsizetype keyEnd = equals;
        while (keyEnd > start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        const QString key = section + unescapedKey(QByteArrayView(data).sliced(start, keyEnd - start));
        entries.insert(key, data.mid(equals + 1, start + length - equals - 1));
    }
    return entries;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text of a raw INI value when it is one plain string, unescaped as QSettings does:
// quotes removed (blanks after a closing quote skipped), backslash escapes applied,
// unquoted blanks at the ends dropped. A list (an unquoted ",") or a typed value
// ("@Variant(...)" and the like) gives nothing; "@@" stands for "@".
std::optional<QString> plainText(QByteArrayView raw)
{
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    const qsizetype n = raw.size();
    QString out;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    qsizetype chopLimit = 0; // blanks before here are kept
    while (i < n) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            if (++i >= n)
                break;
            const char e = raw.at(i++);
            const auto simple = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                             [e](const char(&pair)[2]) { return pair[0] == e; });
            if (simple != std::end(kEscapes)) {
                out += QLatin1Char((*simple)[1]);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                if (hex && (i >= n || hexValue(raw.at(i)) < 0)) {
                    chopLimit = out.size();
                    continue; // "\x" without a digit stands for nothing
                }
                uint value = hex ? 0 : uint(e - '0');
                for (; i < n; ++i) {
                    const int digit = hex                                      ? hexValue(raw.at(i))
                                      : (raw.at(i) >= '0' && raw.at(i) <= '7') ? raw.at(i) - '0'
                                                                               : -1;
                    if (digit < 0)
                        break;
                    value = (value << (hex ? 4 : 3)) + uint(digit);
                }
                out += QChar(char16_t(value));
            } else if ((e == '\n' || e == '\r') && i < n) {
                const char next = raw.at(i);
                if ((next == '\n' || next == '\r') && next != e)
                    ++i; // an escaped line end of two characters
            }
            // any other escaped character stands for nothing
            chopLimit = out.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = out.size();
            }
        } else if (ch == ',' && !inQuotes) {
            return std::nullopt;
        } else {
            qsizetype j = i + 1;
            while (j < n && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            out += QString::fromUtf8(raw.sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted) {
        while (out.size() > chopLimit && (out.endsWith(u' ') || out.endsWith(u'\t')))
            out.chop(1);
    }

    if (out.startsWith(u'@')) {
        if (out.startsWith(u"@@"))
            return out.mid(1);
        static const char* const kTyped[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                             "@Rect(",      "@Size(",   "@Point(",   "@Invalid("};
        if (out.endsWith(u')')) {
            for (const char* prefix : kTyped) {
                if (out.startsWith(QLatin1String(prefix)))
                    return std::nullopt;
            }
        }
    }
    return out;
}

} // namespace

namespace StoreScan {

QStringList keys(const QSettings& store)
{
    if (!isIniBacked(store))
        return store.allKeys(); // these backends list names without reading values
    QSet<QString> names;
    for (const QString& path : storeFiles(store)) {
        const QHash<QString, QByteArray> entries = readIniFile(path);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            names.insert(it.key());
        if (!store.fallbacksEnabled())
            break;
    }
    QStringList sorted(names.cbegin(), names.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::optional<QString> text(const QSettings& store, const QString& key)
{
    if (!isIniBacked(store)) {
        const QVariant value = store.value(key); // decodes this one value only
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    }
    for (const QString& path : storeFiles(store)) {
        const QHash<QString, QByteArray> entries = readIniFile(path);
        const auto it = entries.constFind(key);
        if (it != entries.cend())
            return plainText(*it);
        if (!store.fallbacksEnabled())
            break;
    }
    return std::nullopt;
}

} // namespace StoreScan
