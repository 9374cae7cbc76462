/*
 * Feeds lines from standard input to the speed test through a bounded queue guarded by one mutex.
 * The constructor starts a reader thread running readLoop, which splits raw bytes into lines and
 * hands each one to pushLine. pushLine decodes, trims and queues the line, waiting on m_notFull
 * while the queue is full. next pops without waiting and signals that room was made. The
 * destructor sets m_stop and wakes the reader, so a blocked push or the poll loop ends.
 */
#include "StdinFeed.h"

#include "CliText.h"

#include "lists/ListFill.h"
#include "util/TextCodec.h"

#include <QByteArray>

#include <chrono>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// The most bytes an unfinished line may hold between reads.
constexpr qsizetype kMaxLine = 64 * 1024;

} // namespace

// A capacity of 0 would make the wait in pushLine never end, so it is raised to 1.
StdinFeed::StdinFeed(std::size_t capacity) : m_capacity(capacity > 0 ? capacity : 1)
{
    m_reader = std::thread([this] { readLoop(); });
}

StdinFeed::~StdinFeed()
{
    {
        std::lock_guard lock(m_mutex);
        // m_stop is set under the lock and then signalled, which wakes a pushLine waiting for
        // room. readLoop sees it on its next pass, within one 100 ms poll.
        m_stop = true;
    }
    m_notFull.notify_all();
#ifdef Q_OS_WIN
    // A console read cannot be woken; the process is about to end anyway.
    m_reader.detach();
#else
    m_reader.join();
#endif
}

FeedStatus StdinFeed::next(QString& ip)
{
    std::lock_guard lock(m_mutex);
    if (!m_queue.empty()) {
        ip = std::move(m_queue.front());
        m_queue.pop_front();
        // Wakes the reader if it is waiting for room in the queue.
        m_notFull.notify_one();
        return FeedStatus::Ready;
    }
    // Pending means the reader may still deliver more. End comes only after the reader has
    // finished and the queue is empty.
    return m_ended ? FeedStatus::End : FeedStatus::Pending;
}

QString StdinFeed::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool StdinFeed::pushLine(QByteArray line)
{
    ++m_lineNumber;
    // The byte-order mark is dropped only from the first line.
    if (m_lineNumber == 1)
        line = TextCodec::withoutUtf8Bom(line).toByteArray();
    std::optional<QString> text = TextCodec::decode(line, TextCodec::Encoding::Locale);
    if (!text)
        text = TextCodec::decode(line, TextCodec::Encoding::Utf8);

    std::unique_lock lock(m_mutex);
    // The error is stored under the lock and false stops reading; lines already queued still reach
    // the test before End.
    if (!text) {
        m_error = CliText::tr("standard input, line %1: not valid text in the locale encoding or UTF-8")
                      .arg(m_lineNumber);
        return false;
    }
    const QStringView entry = rstripped(*text);
    // A line that is blank after trimming still counts toward the line number but is not queued.
    if (entry.isEmpty())
        return true;
    // The lock is released while waiting, so next can pop in the meantime.
    m_notFull.wait(lock, [this] { return m_stop || m_queue.size() < m_capacity; });
    if (m_stop)
        return false;
    m_queue.push_back(entry.toString());
    return true;
}

void StdinFeed::readLoop()
{
    QByteArray pending;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
        }
#ifdef Q_OS_WIN
        const int n = _read(0, buffer, sizeof buffer);
#else
        // Waiting in poll() with a short limit lets the destructor stop a reader whose
        // input is a terminal or a pipe that nobody writes to.
        pollfd pfd{0, POLLIN, 0};
        // Waits at most 100 ms. A timeout or an interrupting signal goes back to check m_stop.
        const int ready = poll(&pfd, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const ssize_t n = ready < 0 ? -1 : read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
#endif
        // Zero bytes means end of input; a failed read also ends the loop.
        if (n <= 0)
            break;
        pending.append(buffer, qsizetype(n));
        qsizetype start = 0;
        for (;;) {
            const qsizetype lf = pending.indexOf('\n', start);
            qsizetype cr = pending.indexOf('\r', start);
            // A lone CR ends a line too; a CR as the last byte may be the start of CR LF.
            if (cr >= 0 && (lf >= 0 ? cr > lf : cr == pending.size() - 1))
                cr = -1;
            // For "a\r\nb\n": cr is 1 and lf is 2, so end is 1 and "a" is pushed. The LF after it
            // is skipped (start 3), and the next pass finds lf 4 and pushes "b".
            const qsizetype end = cr >= 0 && (lf < 0 || cr < lf) ? cr : lf;
            if (end < 0)
                break;
            ok = pushLine(pending.mid(start, end - start));
            start = end + 1;
            if (end == cr && start < pending.size() && pending.at(start) == '\n')
                ++start;
            if (!ok)
                break;
        }
        if (!ok)
            break;
        // What remains is an unfinished line, kept for the next read.
        pending.remove(0, start);
        if (pending.size() > kMaxLine) {
            std::lock_guard lock(m_mutex);
            m_error = CliText::tr("standard input, line %1: longer than %2 bytes")
                          .arg(m_lineNumber + 1)
                          .arg(kMaxLine);
            ok = false;
            break;
        }
    }
    // A last line without a line end is pushed at end of input.
    if (ok && !pending.isEmpty())
        pushLine(pending);
    std::lock_guard lock(m_mutex);
    // Set on every exit, so next can report End once the queue is empty.
    m_ended = true;
}
