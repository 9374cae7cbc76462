#pragma once

#include "keeper/RepinSchedule.h"
#include "workers/WorkerThread.h"

// Asks the scheduler how the keeper's schedule stands (systemctl, or the Task Scheduler),
// which takes a moment, away from the window's thread. One answer, then it finishes.
class ScheduleQueryThread : public WorkerThread
{
    Q_OBJECT
public:
    explicit ScheduleQueryThread(QObject* parent = nullptr) : WorkerThread(parent) {}

signals:
    void answered(const RepinScheduleState& state);

protected:
    void run() override;
};
