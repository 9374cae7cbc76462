#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define PINGLARK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PINGLARK_TSAN 1
#endif
#endif
#ifdef PINGLARK_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

// Base of the probing workers. The owner of a running worker may ask it to stop early
// (the window or dialog is going away); the worker then aborts the probes under way and
// returns at once, whatever the time limit. Owners stop and wait for their workers before
// they go, so a running QThread is never destroyed. The stop flag is read by the run's
// own loop without a lock.
class WorkerThread : public QThread
{
    Q_OBJECT
public:
    explicit WorkerThread(QObject* parent = nullptr) : QThread(parent)
    {
#ifdef PINGLARK_TSAN
        // ThreadSanitizer cannot see how QThread::wait() waits for the end of the thread
        // (that happens inside Qt, built without it), so the end of the work and the return
        // of wait() are told to it. The release is hooked from the thread itself once it
        // runs, after the connections the owner made before start(), so that Qt's emission
        // of finished() to them is covered too.
        connect(
            this, &QThread::started, this,
            [this] {
                connect(
                    this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
            },
            Qt::DirectConnection);
#endif
    }

    void requestStop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        onStopRequested();
    }
    bool stopRequested() const
    {
        return m_stop.load(std::memory_order_relaxed);
    }

    // QThread::wait(), told to ThreadSanitizer (see the constructor).
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
    {
        return waited(QThread::wait(deadline));
    }
    bool wait(unsigned long time)
    {
        return waited(QThread::wait(time));
    }

    // Stops every running worker below `owner` and waits for each.
    static void stopAndWaitAll(QObject* owner)
    {
        const auto workers = owner->findChildren<WorkerThread*>();
        for (WorkerThread* w : workers)
            w->requestStop();
        for (WorkerThread* w : workers)
            w->wait();
    }

protected:
    virtual void onStopRequested() {}
    const std::atomic<bool>& stopFlag() const
    {
        return m_stop;
    }

private:
    bool waited(bool done)
    {
#ifdef PINGLARK_TSAN
        if (done)
            __tsan_acquire(this);
#endif
        return done;
    }

    std::atomic<bool> m_stop{false};
};
