// Address lists: local files (import and drop) and downloaded bodies, gzip included.
//
// Input layout: byte 0 chooses what the rest is.
//   bits 0-1  0 import file, 1 dropped file, 2 downloaded body, 3 gzip made here
//   files:    bits 2-3 the stand-in locale encoding; the rest of the input is the file
//   body:     bit 2 "Content-Encoding: gzip"; bytes 1-2 a size cap (0: the real one); rest the body
//   gzip:     byte 1 members and trailer; bytes 2-3 a size cap; the rest is the plain text,
//             compressed here, so that valid gzip is common
// The real 64 MiB cap is checked once at start-up; the fuzzed caps are small.

#include "FuzzCommon.h"

#include "lists/ListFile.h"
#include "util/TextCodec.h"
#include "lists/UrlReader.h"

#include <QByteArray>
#include <QDir>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace {

const char* const kLocales[] = {"", "US-ASCII", "ISO-8859-1", "GB18030"};

QString scratchFile()
{
    static std::unique_ptr<QTemporaryDir> dir = [] {
        // tmpfs keeps the per-input file write cheap.
        const QString base =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto d = std::make_unique<QTemporaryDir>(base + QStringLiteral("/pinglark-fuzz-lists-XXXXXX"));
        if (!d->isValid())
            std::abort();
        return d;
    }();
    return dir->filePath(QStringLiteral("list.txt"));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size());
    ::close(fd);
}

QByteArray gzipMember(const QByteArray& plain)
{
    z_stream zs{};
    FUZZ_CHECK(deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(plain.size()))) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    FUZZ_CHECK(deflate(&zs, Z_FINISH) == Z_STREAM_END);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Can `bytes` be read in the stand-in locale encoding? Nothing when the fuzz target has no
// reference for it.
std::optional<bool> localeAccepts(const char* locale, const QByteArray& bytes)
{
    if (std::strcmp(locale, "") == 0)
        return isStrictUtf8(bytes); // Qt takes the locale encoding of Unix systems to be UTF-8
    if (std::strcmp(locale, "US-ASCII") == 0)
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (std::strcmp(locale, "ISO-8859-1") == 0)
        return true;
    return std::nullopt;
}

QString normalisedLineEnds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void checkLines(const QStringList& lines, const QString& decoded)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        FUZZ_CHECK(!line.isEmpty() && !line.contains(u'\r'));
        const qsizetype lf = line.indexOf(u'\n');
        FUZZ_CHECK(lf < 0 || lf == line.size() - 1);
        FUZZ_CHECK(lf >= 0 || i == lines.size() - 1);
    }
    FUZZ_CHECK(lines.join(QString()) == normalisedLineEnds(decoded));
}

// Whether a UTF-8 byte-order mark at the start of a list file is dropped before the
// locale reading too, or kept there as U+FEFF (the UTF-8 second reading always drops it).
// Both have been the rule; whichever is in force must hold for every input.
bool listsDropMark()
{
    static const bool drops = [] {
        TextCodec::setLocaleEncodingForTesting({});
        writeFile(scratchFile(), "\xef\xbb\xbf"
                                 "1.1.1.1\n");
        const ListFileResult r = read_import_file(scratchFile());
        FUZZ_CHECK(r.ok() && r.lines.size() == 1);
        return !r.lines[0].startsWith(QChar(0xfeff));
    }();
    return drops;
}

void checkFile(const QByteArray& bytes, const char* locale, bool import)
{
    const bool bom = bytes.startsWith("\xef\xbb\xbf");
    const QByteArray unmarked = bom ? bytes.mid(3) : bytes;
    const QByteArray forLocale = listsDropMark() ? unmarked : bytes;

    TextCodec::setLocaleEncodingForTesting(QByteArray(locale));
    const QString path = scratchFile();
    writeFile(path, bytes);
    const ListFileResult r = import ? read_import_file(path) : read_dropped_file(path);
    FUZZ_CHECK(r.status != ListFileResult::Status::Unreadable);

    const std::optional<QString> inLocale = TextCodec::decode(forLocale, TextCodec::Encoding::Locale);
    if (const auto accepts = localeAccepts(locale, forLocale))
        FUZZ_CHECK(inLocale.has_value() == *accepts);
    const bool expectOk = inLocale || (import && isStrictUtf8(bytes));
    FUZZ_CHECK_MSG(r.ok() == expectOk, escaped(bytes));
    if (!r.ok()) {
        FUZZ_CHECK(r.status == ListFileResult::Status::BadEncoding && r.lines.isEmpty());
        return;
    }

    // What was read writes back as the same bytes.
    if (inLocale) {
        checkLines(r.lines, *inLocale);
        const auto again = TextCodec::encode(*inLocale, TextCodec::Encoding::Locale);
        FUZZ_CHECK_MSG(again && *again == forLocale, escaped(bytes));
        if (std::strcmp(locale, "") == 0)
            FUZZ_CHECK(*inLocale == decodeValidUtf8(forLocale));
    } else {
        checkLines(r.lines, decodeValidUtf8(unmarked));
    }
}

// The lines of a plain body, the slow way: split the bytes, decode and strip each piece.
QSet<QString> referenceLines(const QByteArray& plain)
{
    QSet<QString> out;
    for (const QByteArray& piece : plain.split('\n'))
        out.insert(decodeValidUtf8(piece).trimmed());
    return out;
}

void checkBody(const QByteArray& body, bool gzipped, qsizetype cap)
{
    const UrlReadResult r = decode_list_body(body, gzipped, cap);
    QByteArray plain = body;
    bool expectOk = body.size() <= cap;
    if (gzipped) {
        const std::optional<QByteArray> capped = gunzip(body, cap);
        const std::optional<QByteArray> full = gunzip(body, kMaxListBytes);
        // A cap only ever refuses what is too large; it never changes what is read.
        if (capped)
            FUZZ_CHECK(full && *full == *capped && capped->size() <= cap);
        if (full)
            FUZZ_CHECK_MSG(capped.has_value() == (full->size() <= cap), escaped(body));
        expectOk = expectOk && capped;
        if (capped)
            plain = *capped;
    }
    expectOk = expectOk && isStrictUtf8(plain);
    FUZZ_CHECK_MSG(r.ok == expectOk, escaped(body));
    if (!r.ok) {
        FUZZ_CHECK(r.lines.isEmpty() && !r.error.isEmpty());
        return;
    }
    FUZZ_CHECK(r.lines == referenceLines(plain));
    for (const QString& line : r.lines)
        FUZZ_CHECK(!line.contains(u'\n') && line == line.trimmed());
    if (plain.startsWith("\xef\xbb\xbf"))
        FUZZ_CHECK(std::any_of(r.lines.begin(), r.lines.end(),
                               [](const QString& l) { return l.startsWith(QChar(0xfeff)); }));
}

// Valid gzip made from the input: one or more members, maybe trailing bytes after them.
void checkGzipRoundTrip(const QByteArray& plain, std::uint8_t shape, qsizetype cap)
{
    const int members = 1 + (shape & 3);
    QByteArray gz;
    qsizetype lastStart = 0;
    for (int m = 0; m < members; ++m) {
        const qsizetype from = plain.size() * m / members;
        const qsizetype to = plain.size() * (m + 1) / members;
        lastStart = gz.size();
        gz += gzipMember(plain.mid(from, to - from));
    }
    const qsizetype end = gz.size();
    switch ((shape >> 2) & 3) {
    case 1:
        gz += QByteArray(1 + (shape >> 4), '\0'); // padding, as some servers add
        break;
    case 2:
        gz += "trailing junk";
        break;
    default:
        break;
    }
    const std::optional<QByteArray> back = gunzip(gz, cap);
    if (plain.size() <= cap)
        FUZZ_CHECK_MSG(back && *back == plain, escaped(plain));
    else
        FUZZ_CHECK(!back);
    checkBody(gz, true, cap);

    // A member cut short is an error, wherever the cut falls.
    const qsizetype cut = lastStart + 1 + qsizetype(shape) * (end - lastStart - 1) / 256;
    FUZZ_CHECK(!gunzip(gz.left(cut), kMaxListBytes));
}

qsizetype capFrom(const std::uint8_t* p)
{
    const qsizetype v = (qsizetype(p[0]) << 8) | p[1];
    return v == 0 ? kMaxListBytes : v;
}

// The real cap, once: a body that inflates to exactly 64 MiB is read, one byte more is not.
void checkRealCap()
{
    QByteArray chunk(1024 * 1024, ' ');
    chunk.replace(0, 8, "1.1.1.1\n");
    const QByteArray member = gzipMember(chunk);
    QByteArray gz;
    for (qsizetype n = 0; n < kMaxListBytes / chunk.size(); ++n)
        gz += member;
    FUZZ_CHECK(gz.size() < kMaxListBytes);
    const UrlReadResult exact = decode_list_body(gz, true);
    FUZZ_CHECK(exact.ok && exact.lines.contains(QStringLiteral("1.1.1.1")));
    FUZZ_CHECK(!decode_list_body(gz + gzipMember("x"), true).ok);
    FUZZ_CHECK(!decode_list_body(QByteArray(kMaxListBytes + 1, ' '), false).ok);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    checkRealCap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    switch (mode & 3) {
    case 0:
    case 1: {
        const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
        checkFile(bytes, kLocales[(mode >> 2) & 3], (mode & 3) == 0);
        // The same bytes as the text of a drop.
        if (const auto path = dropped_file_path(QString::fromUtf8(bytes)))
            FUZZ_CHECK(!path->isEmpty());
        break;
    }
    case 2:
        if (size >= 3)
            checkBody(QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3)),
                      (mode & 4) != 0, capFrom(data + 1));
        break;
    case 3:
        if (size >= 4)
            checkGzipRoundTrip(QByteArray(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4)),
                               data[1], capFrom(data + 2));
        break;
    }
    return 0;
}
