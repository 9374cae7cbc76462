// Hosts-file edits: the pure text edits against a slow model, and update_hosts on a
// scratch file with write faults injected through setHostsFaultsForTesting.
//
// A failed edit must leave the file's bytes as they were, a successful one must give
// exactly the model's bytes, and nothing may be left beside the file: no temporary file,
// and a stale temporary file of a killed writer is gone once an edit got to writing. Files
// that only look like one stay.
//
// Input layout (8 bytes, then the variable parts):
//   byte 0  bits 0-1 the stand-in locale encoding; bit 2 the path is a symbolic link;
//           bit 3 the file has a second hard link; bit 4 a stale temporary file and decoys
//           lie beside it; bits 5-7 the address (kAddresses; 7: fuzzed text)
//   byte 1  a fault: bits 0-3 the step (0 none, else HostsStep + 1), bits 4-6 the error
//   byte 2  after how many bytes it strikes
//   bytes 3-4  a second fault, the same way
//   byte 5  bit 7: a fuzzed host name; else bits 0-6 choose a word of the file as the host
//   byte 6  length of the fuzzed host name, byte 7 length of the fuzzed address
//   then the host name, the address, and the file's bytes

#include "FuzzCommon.h"

#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "util/TextCodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

const char* const kLocales[] = {"", "US-ASCII", "ISO-8859-1", "GB18030"};
const char* const kAddresses[] = {
    "142.250.4.90", "10.0.0.1", "2404:6800:4008:c07::5a", "::1", "::ffff:1.2.3.4", "0.0.0.0", "FE80::1"};
const int kErrors[] = {EIO, ENOSPC, EACCES, EPERM, EROFS, EDQUOT, EINTR, EFBIG};
constexpr int kSteps = int(HostsStep::Sync) + 1;

// ----- the text model -----

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringList modelLines(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(line + u'\n');
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// A line cut into runs: blanks, word, blanks, word, ..., then the trailing blanks and the
// comment (everything from the first "#").
struct Cut
{
    QStringList blanks; // blanks[i] precedes words[i]
    QStringList words;
    QString tail;
};

Cut cutLine(const QString& line)
{
    Cut cut;
    const qsizetype hash = line.indexOf(u'#');
    const QString head = hash < 0 ? line : line.left(hash);
    qsizetype i = 0;
    while (true) {
        const qsizetype blankStart = i;
        while (i < head.size() && isBlank(head[i]))
            ++i;
        if (i == head.size()) {
            cut.tail = head.mid(blankStart) + (hash < 0 ? QString() : line.mid(hash));
            return cut;
        }
        const qsizetype wordStart = i;
        while (i < head.size() && !isBlank(head[i]))
            ++i;
        cut.blanks.append(head.mid(blankStart, wordStart - blankStart));
        cut.words.append(head.mid(wordStart, i - wordStart));
    }
}

// Names are the same for the resolvers whatever the case of their ASCII letters, with or
// without one trailing dot.
bool sameName(const QString& a, const QString& b)
{
    const auto fold = [](QString name) {
        if (name.size() > 1 && name.back() == u'.')
            name.chop(1);
        for (QChar& c : name) {
            if (c.unicode() < 0x80)
                c = c.toLower();
        }
        return name;
    };
    return fold(a) == fold(b);
}

// 0: does not name the host; 1: names it alone; 2: names it and others.
int naming(const QString& line, const QString& host)
{
    const Cut cut = cutLine(line);
    bool named = false;
    bool others = false;
    for (qsizetype i = 1; i < cut.words.size(); ++i)
        (sameName(cut.words[i], host) ? named : others) = true;
    return named ? (others ? 2 : 1) : 0;
}

QString withoutHost(const QString& line, const QString& host)
{
    const Cut cut = cutLine(line);
    QString out;
    for (qsizetype i = 0; i < cut.words.size(); ++i) {
        if (i > 0 && sameName(cut.words[i], host))
            continue;
        out += cut.blanks[i] + cut.words[i];
    }
    return out + cut.tail;
}

struct ModelEdit
{
    QString text;
    bool appends = false;
    QString added;
    bool changed = false;
};

ModelEdit modelPin(const QString& text, const QString& ip, const QString& host)
{
    ModelEdit m;
    QStringList lines = modelLines(text);
    qsizetype last = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (naming(lines[i], host) != 0)
            last = i;
    }
    const QString entry = ip + u' ' + host;
    const auto endsWithLineEnd = [](const QString& t) { return t.endsWith(u'\n') || t.endsWith(u'\r'); };
    if (last < 0) {
        // A whole line, after a line end of its own only where the text lacks one.
        m.appends = true;
        m.added =
            (text.isEmpty() || endsWithLineEnd(text) ? QString() : QStringLiteral("\n")) + entry + u'\n';
        m.text = text + m.added;
        m.changed = true;
        return m;
    }
    if (naming(lines[last], host) == 1) {
        lines[last] = entry + u'\n';
    } else {
        QString rest = withoutHost(lines[last], host);
        if (!rest.endsWith(u'\n'))
            rest += u'\n';
        lines[last] = rest;
        lines.insert(last + 1, entry + u'\n');
    }
    m.text = lines.join(QString());
    // A text that changes ends with a line end; a pin already in place changes nothing.
    if (m.text != text && !m.text.isEmpty() && !endsWithLineEnd(m.text))
        m.text += u'\n';
    m.changed = m.text != text;
    return m;
}

ModelEdit modelUnpin(const QString& text, const QString& host)
{
    ModelEdit m;
    QStringList out;
    for (const QString& line : modelLines(text)) {
        switch (naming(line, host)) {
        case 0:
            out.append(line);
            break;
        case 1:
            m.changed = true;
            break;
        default:
            m.changed = true;
            out.append(withoutHost(line, host));
        }
    }
    m.text = m.changed ? out.join(QString()) : text;
    if (m.changed && !m.text.isEmpty() && !m.text.endsWith(u'\n'))
        m.text += u'\n';
    return m;
}

// No blanks, "#", controls, format characters, separators, lone surrogates, or U+FFFD for
// bytes that were not text.
bool acceptableHost(const QString& host)
{
    if (host.isEmpty())
        return false;
    const QList<uint> codes = host.toUcs4();
    return std::none_of(codes.begin(), codes.end(), [](uint c) {
        const QChar::Category category = QChar::category(char32_t(c));
        return QChar::isSpace(char32_t(c)) || c == u'#' || c == 0xfffd || category == QChar::Other_Control ||
               category == QChar::Other_Format || category == QChar::Other_Surrogate ||
               category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
    });
}

void checkTextEdits(const QString& text, const QString& ip, const QString& host)
{
    if (!acceptableHost(host))
        return; // such a host never reaches the text edits
    const HostsEdit pin = pin_hosts_text(text, ip, host);
    const ModelEdit m = modelPin(text, ip, host);
    FUZZ_CHECK_MSG(pin.text == m.text, escaped(text) + QStringLiteral(" -> ") + escaped(pin.text));
    FUZZ_CHECK(pin.changed == m.changed && pin.appends == m.appends && pin.added == m.added);

    // Afterwards the last line naming the host pins it to the address.
    if (check_hosts_input(ip, {host}).ok()) {
        const QStringList after = TextCodec::splitLines(pin.text);
        const qsizetype at = find_hosts_line(after, host);
        FUZZ_CHECK(at >= 0 && cutLine(after[at]).words.value(0) == ip);
    }

    const HostsEdit unpin = unpin_hosts_text(text, host);
    const ModelEdit u = modelUnpin(text, host);
    FUZZ_CHECK_MSG(unpin.text == u.text && unpin.changed == u.changed, escaped(text));
    FUZZ_CHECK(!unpin.appends);
    FUZZ_CHECK(find_hosts_line(TextCodec::splitLines(unpin.text), host) < 0);
}

// ----- the file edit -----

QTemporaryDir& scratch()
{
    static std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto d = std::make_unique<QTemporaryDir>(base + QStringLiteral("/pinglark-fuzz-hosts-XXXXXX"));
        if (!d->isValid())
            std::abort();
        return d;
    }();
    return *dir;
}

// The writers' lock lives in the history folder: one of the fuzzer's own, outside the
// scratch folder, whose entries are checked.
void useScratchHistory()
{
    static std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                 QStringLiteral("/pinglark-fuzz-history-XXXXXX"));
        if (!d->isValid())
            std::abort();
        return d;
    }();
    HostsHistory::setFolderForTesting(dir->filePath(QStringLiteral("history")));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size());
    FUZZ_CHECK(::fchmod(fd, mode) == 0);
    ::close(fd);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QStringList entries(const QString& dir)
{
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// What update_hosts must write, or nothing when it must fail before writing.
std::optional<QByteArray> modelBytes(const QByteArray& original, const QString& ip, const QString& host)
{
    if (!check_hosts_input(ip, {host}).ok())
        return std::nullopt;
    TextCodec::Encoding encoding = TextCodec::Encoding::Locale;
    std::optional<QString> text = TextCodec::decode(original, encoding);
    if (!text) {
        encoding = TextCodec::Encoding::Utf8;
        text = TextCodec::decode(original, encoding);
    }
    if (!text)
        return std::nullopt;
    const ModelEdit m = modelPin(*text, ip, host);
    if (m.appends) {
        const auto added = TextCodec::encode(m.added, encoding);
        return added ? std::optional<QByteArray>(original + *added) : std::nullopt;
    }
    return TextCodec::encode(m.text, encoding);
}

void checkFileEdit(const std::uint8_t* header, const QByteArray& original, const QString& ip,
                   const QString& host)
{
    const std::uint8_t flags = header[0];
    const bool symlinked = flags & 4;
    const bool hardLinked = flags & 8;
    const bool stale = flags & 16;
    const mode_t mode = (header[2] & 1) ? 0600 : 0644;

    const QString dir = scratch().path();
    for (const QString& name : entries(dir))
        QFile::remove(dir + u'/' + name);
    const QString path = dir + QStringLiteral("/hosts");
    const QString real = symlinked ? dir + QStringLiteral("/real") : path;
    writeFile(real, original, mode);
    if (symlinked)
        FUZZ_CHECK(::symlink("real", native(path).constData()) == 0);
    if (hardLinked)
        FUZZ_CHECK(
            ::link(native(real).constData(), native(dir + QStringLiteral("/hosts.link")).constData()) == 0);
    const QString base = symlinked ? QStringLiteral("real") : QStringLiteral("hosts");
    const QString staleName = u'.' + base + QStringLiteral(".pinglark-Ab3dE9");
    if (stale) {
        writeFile(dir + u'/' + staleName, "half-written", 0600);
        // Near misses of the pattern belong to someone else.
        writeFile(dir + u'/' + u'.' + base + QStringLiteral(".pinglark-Ab3dE"), "x", 0644);
        writeFile(dir + u'/' + base + QStringLiteral(".pinglark-Ab3dE9"), "x", 0644);
        writeFile(dir + u'/' + u'.' + base + QStringLiteral(".pinglark-Ab3d-9"), "x", 0644);
    }
    const QStringList before = entries(dir);
    struct stat st0;
    FUZZ_CHECK(::stat(native(real).constData(), &st0) == 0);

    QList<HostsFault> faults;
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t spec = header[1 + 2 * i];
        const int step = spec & 15;
        if (step == 0 || step > kSteps)
            continue;
        faults.append({HostsStep(step - 1), kErrors[(spec >> 4) & 7], qsizetype(header[2 + 2 * i])});
    }
    useScratchHistory();
    setHostsFaultsForTesting(faults);
    const HostsResult r = update_hosts(path, ip, host);
    setHostsFaultsForTesting({});

    const std::optional<QByteArray> expected = modelBytes(original, ip, host);
    const QByteArray now = readFile(path);
    const QString detail = escaped(original) + QStringLiteral(" | ") + escaped(ip) + u' ' + escaped(host) +
                           QStringLiteral(" | ") + r.detail;
    if (!expected || faults.isEmpty())
        FUZZ_CHECK_MSG(r.ok() == expected.has_value(), detail);
    if (r.ok()) {
        FUZZ_CHECK_MSG(now == *expected, detail + QStringLiteral(" | ") + escaped(now));
        const bool extends = expected->size() > original.size() && expected->startsWith(original);
        FUZZ_CHECK((r.write == HostsResult::Write::Appended) == extends);
        if (hardLinked && !extends)
            FUZZ_CHECK(r.write == HostsResult::Write::RewrittenInPlace);
    } else {
        FUZZ_CHECK_MSG(now == original, detail + QStringLiteral(" | ") + escaped(now));
        FUZZ_CHECK(r.status != HostsResult::Status::Ok && !r.detail.isEmpty());
    }

    // The same file, with the same mode, links and neighbours; only a stale temporary file
    // is gone, once the edit got as far as writing.
    struct stat st1;
    FUZZ_CHECK(::stat(native(real).constData(), &st1) == 0);
    FUZZ_CHECK((st1.st_mode & 07777) == mode);
    struct stat lst;
    FUZZ_CHECK(::lstat(native(path).constData(), &lst) == 0 && S_ISLNK(lst.st_mode) == symlinked);
    if (hardLinked) {
        FUZZ_CHECK(st1.st_ino == st0.st_ino && st1.st_nlink == 2);
        FUZZ_CHECK(readFile(dir + QStringLiteral("/hosts.link")) == now);
    }
    QStringList left = before;
    const bool reachedWriting =
        expected && std::none_of(faults.begin(), faults.end(),
                                 [](const HostsFault& f) { return f.step == HostsStep::Open; });
    if (stale && reachedWriting)
        left.removeAll(staleName);
    FUZZ_CHECK_MSG(entries(dir) == left, entries(dir).join(u' ') + QStringLiteral(" vs ") + left.join(u' '));
}

QString wordOf(const QString& text, int index)
{
    QStringList words;
    QString word;
    for (const QChar c : text + u' ') {
        if (isBlank(c) || c == u'#') {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words.isEmpty() ? QStringLiteral("translate.googleapis.com") : words[index % words.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    const std::uint8_t* header = data;
    std::size_t pos = 8;
    const auto take = [&](std::size_t n) {
        n = std::min(n, size - pos);
        const QByteArray out(reinterpret_cast<const char*>(data + pos), qsizetype(n));
        pos += n;
        return out;
    };
    const bool fuzzedHost = header[5] & 0x80;
    const QByteArray hostBytes = fuzzedHost ? take(header[6]) : QByteArray();
    const int ipIndex = header[0] >> 5;
    const QByteArray ipBytes = ipIndex == 7 ? take(header[7]) : QByteArray();
    const QByteArray original = take(size - pos);

    TextCodec::setLocaleEncodingForTesting(QByteArray(kLocales[header[0] & 3]));
    const std::optional<QString> text = TextCodec::decode(original, TextCodec::Encoding::Locale);
    const QString ip = ipIndex == 7 ? QString::fromUtf8(ipBytes) : QString::fromLatin1(kAddresses[ipIndex]);
    const QString host = fuzzedHost ? QString::fromUtf8(hostBytes)
                                    : wordOf(text.value_or(QString::fromUtf8(original)), header[5] & 0x7f);

    checkTextEdits(text.value_or(QString::fromUtf8(original)), ip, host);
    checkFileEdit(header, original, ip, host);
    return 0;
}
