#pragma once

#include "probe/ProbeEngine.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

// Addresses read from standard input as they arrive, for a speed test that starts before
// the input ends (a scan piped into the test). A reader thread decodes lines into a small
// bounded queue and waits while it is full, so memory does not grow with the input; the
// speed test pulls from the queue without ever blocking.
//
// Lines are read like an imported list: a UTF-8 byte-order mark at the very start
// dropped, the locale encoding, else UTF-8, any line end, trailing white space removed,
// blank lines skipped. A line that is valid in neither encoding, or longer than 64 KiB,
// ends the input with an error.
class StdinFeed
{
public:
    explicit StdinFeed(std::size_t capacity);
    ~StdinFeed();
    StdinFeed(const StdinFeed&) = delete;
    StdinFeed& operator=(const StdinFeed&) = delete;

    FeedStatus next(QString& ip);

    // Why the input ended early; empty after a clean end of input.
    QString error() const;

private:
    void readLoop();
    // False when reading must stop.
    bool pushLine(QByteArray line);

    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::deque<QString> m_queue;
    bool m_ended = false;
    bool m_stop = false;
    QString m_error;
    std::uint64_t m_lineNumber = 0;
    std::thread m_reader;
};
