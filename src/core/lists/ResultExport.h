#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One row of the results table as the export reads it, in the table's current order.
struct ResultRow
{
    QString ip;
    double secs = 0; // mean latency in seconds
};

// The latency in milliseconds as the shortest decimal that reads back as the same double,
// always with a fractional part: 0.152 s gives "152.0", 0.1234 s "123.39999999999999".
// Below 1e-4 or from 1e16 on it takes exponent form ("1e-05", "1e+16").
QString ms_text(double secs);

// Shortest round-trip text of a double, fixed-point with ".0" where needed between 1e-4
// and 1e16, exponent form outside.
QString shortest_repr(double value);

// The export file formats, byte for byte. Every line, the last included, ends with the
// platform's text line end.
// Plain text: one address per line, in the locale encoding. Nothing when an address has
// no form in that encoding.
std::optional<QByteArray> export_txt(const QList<ResultRow>& rows);
// CSV in UTF-8 without byte-order mark: "IP," + the translated "响应时间" + "(ms)", then
// "address,milliseconds" per row.
QByteArray export_csv(const QList<ResultRow>& rows, const QString& responseTimeText);

// Whether a file name gets the CSV format: it ends with ".csv", case-sensitively.
bool is_csv_name(const QString& fileName);

// Writes the results to `fileName` (created or truncated), CSV or plain text by its
// name. False when the file cannot be created or written, or the text cannot be
// encoded (then the file is not touched); `error` gets the reason.
bool save_ips(const QString& fileName, const QList<ResultRow>& rows, const QString& responseTimeText,
              QString* error = nullptr);

// The host names joined by "/" (display form of the configured host list).
QString save_hosts_repr(const QStringList& hosts);

// The hosts-file lines "address host" for each host, joined by single LFs, with no line
// end after the last. Empty for an empty host list.
QString hosts_lines(const QString& ip, const QStringList& hosts);
