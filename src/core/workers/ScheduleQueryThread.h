#pragma once

#include "keeper/RepinSchedule.h"
#include "workers/WorkerThread.h"

// Asks the scheduler how the keeper's schedule stands (systemctl, or the Task Scheduler),
// which takes a moment, away from the window's thread. One answer, then it finishes.
//
// The question cannot be cut short: the Task Scheduler's COM calls block until its service
// answers, and a service that never starts never answers. Owners therefore never wait for
// a query without a bound; see releaseAll().
class ScheduleQueryThread : public WorkerThread
{
    Q_OBJECT
public:
    explicit ScheduleQueryThread(QObject* parent = nullptr) : WorkerThread(parent) {}

    // Lets `owner` go without its queries: each one running below it is cut loose (no
    // parent, no answer) and waited for until `deadline` at most. One still running then
    // deletes itself when it ends, or ends with the process; it holds nothing of the owner
    // and nothing the program's exit needs.
    static void releaseAll(QObject* owner, QDeadlineTimer deadline);

signals:
    void answered(const RepinScheduleState& state);

protected:
    void run() override;
};
