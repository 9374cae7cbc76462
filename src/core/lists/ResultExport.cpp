/*
 * Turns the results table into export bytes and writes them to disk. save_ips picks CSV or plain
 * text by the file name and builds all bytes before opening the file, so an encoding failure
 * leaves any existing file as it was. Latency text goes through ms_text and shortest_repr, which
 * rework the shortest scientific output of std::to_chars into fixed-point or exponent form. The
 * hosts helpers only join strings.
 */
#include "lists/ResultExport.h"

#include "util/TextCodec.h"

#include <QFile>

#include <charconv>
#include <cmath>
#include <string>

QString shortest_repr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    char buf[64];
    // Scientific format with no precision yields the shortest digits that read back as the same
    // double; 64 bytes hold any such text.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);

    std::string out;
    // The sign is moved to the output first, so that digits[0] is always the leading digit.
    if (sci.front() == '-') {
        out += '-';
        sci.erase(0, 1);
    }
    const std::size_t ePos = sci.find('e');
    std::string digits = sci.substr(0, ePos);
    // A one-digit mantissa has no decimal point, as in "1e+16", so there is nothing to remove.
    if (digits.size() > 1)
        digits.erase(1, 1); // the decimal point after the first digit
    // std::stoi accepts the leading sign, so "+02" gives 2 and "-05" gives -5.
    const int exp = std::stoi(sci.substr(ePos + 1));
    const int n = static_cast<int>(digits.size());

    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exp < 0 ? "e-" : "e+";
        const int a = std::abs(exp);
        // The exponent is padded to at least two digits: 1e-5 gives "1e-05".
        if (a < 10)
            out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    } else if (n <= exp + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exp + 1 - n), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(exp + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exp + 1));
    }
    // The text is pure ASCII, so the Latin-1 conversion keeps it unchanged.
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString ms_text(double secs)
{
    return shortest_repr(secs * 1000);
}

std::optional<QByteArray> export_txt(const QList<ResultRow>& rows)
{
    QString text;
    for (const ResultRow& row : rows) {
        text += row.ip;
        text += TextCodec::nativeLineEnd();
    }
    return TextCodec::encode(text, TextCodec::Encoding::Locale);
}

QByteArray export_csv(const QList<ResultRow>& rows, const QString& responseTimeText)
{
    const QStringView eol = TextCodec::nativeLineEnd();
    // The header's middle part is the caller's translated label, so only "IP," and "(ms)" are
    // fixed.
    QString text = QStringLiteral("IP,") + responseTimeText + QStringLiteral("(ms)");
    text += eol;
    for (const ResultRow& row : rows) {
        text += row.ip;
        text += u',';
        text += ms_text(row.secs);
        text += eol;
    }
    return text.toUtf8();
}

bool is_csv_name(const QString& fileName)
{
    return fileName.endsWith(u".csv", Qt::CaseSensitive);
}

// The bytes are built before the file is opened, so an encoding failure returns early without
// creating or truncating the file.
bool save_ips(const QString& fileName, const QList<ResultRow>& rows, const QString& responseTimeText,
              QString* error)
{
    QByteArray bytes;
    if (is_csv_name(fileName)) {
        bytes = export_csv(rows, responseTimeText);
    } else {
        std::optional<QByteArray> txt = export_txt(rows);
        if (!txt) {
            if (error)
                *error = QStringLiteral("an address cannot be encoded in the locale encoding");
            return false;
        }
        bytes = std::move(*txt);
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A short write and a failed flush both count as failure; the reason comes from the file's
    // errorString.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    // Closing can still report an error, so the error state is checked once more after close.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString save_hosts_repr(const QStringList& hosts)
{
    return hosts.join(u'/');
}

QString hosts_lines(const QString& ip, const QStringList& hosts)
{
    QStringList lines;
    lines.reserve(hosts.size());
    for (const QString& host : hosts)
        lines.append(ip + u' ' + host);
    return lines.join(u'\n');
}
