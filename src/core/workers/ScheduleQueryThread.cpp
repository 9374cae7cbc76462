#include "workers/ScheduleQueryThread.h"

void ScheduleQueryThread::run()
{
    const RepinScheduleState state = RepinSchedule::query();
    if (!stopRequested())
        emit answered(state);
}

void ScheduleQueryThread::releaseAll(QObject* owner, QDeadlineTimer deadline)
{
    const auto queries = owner->findChildren<ScheduleQueryThread*>();
    for (ScheduleQueryThread* query : queries) {
        query->requestStop();
        query->disconnect(owner);
        query->setParent(nullptr);
        // Deleted here if it ended; otherwise its own finished() deletes it, which the
        // connection made by the owner at its start already asks for.
        if (query->wait(deadline))
            delete query;
    }
}
