#pragma once

#include <QThread>

#include <atomic>

// Base of the probing workers. The owner of a running worker may ask it to stop early
// (the window or dialog is going away); the worker then aborts the probes under way and
// returns at once, whatever the time limit. Owners stop and wait for their workers before
// they go, so a running QThread is never destroyed. The stop flag is read by the run's
// own loop without a lock.
class WorkerThread : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

    void requestStop()
    {
        m_stop.store(true, std::memory_order_relaxed);
        onStopRequested();
    }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }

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
    const std::atomic<bool>& stopFlag() const { return m_stop; }

private:
    std::atomic<bool> m_stop{false};
};
