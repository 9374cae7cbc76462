#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Reading address lists from local files: the import's local-file source and files
// dropped on the main window. Lines come in file order, each ending with one LF
// (whatever line end the file used), the last one only if the file had one there. A
// UTF-8 byte-order mark at the start of the file is dropped in every encoding.
struct ListFileResult
{
    enum class Status
    {
        Ok,
        Unreadable,  // missing, a folder, no access, any other I/O failure
        BadEncoding, // valid in none of the encodings tried
    };
    Status status = Status::Ok;
    QStringList lines;
    QString error; // the system's wording, or a short note on the encoding

    bool ok() const { return status == Status::Ok; }
};

// Import from a local file: the locale encoding first, then UTF-8.
ListFileResult read_import_file(const QString& path);

// A dropped file: the locale encoding only.
ListFileResult read_dropped_file(const QString& path);

// The local path named by a drop's plain text, which must be exactly one file URL
// (file:///home/u/ips.txt gives /home/u/ips.txt, percent-escapes decoded). Nothing for
// plain text, several URLs or a URL of another scheme. White space around the URL, such
// as the line end some file managers add, is ignored.
std::optional<QString> dropped_file_path(const QString& dropText);
