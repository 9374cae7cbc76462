#include "workers/ScheduleQueryThread.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace {

// Queries let go by their owners, still running. The program's exit waits for them a
// while: a thread ended in the middle of a COM call may leave a lock taken that the
// system's libraries need while the process unloads them.
QList<QPointer<ScheduleQueryThread>>& released()
{
    static QList<QPointer<ScheduleQueryThread>> list;
    return list;
}

const int kExitWaitMs = 10000;

void waitForReleased()
{
    const QDeadlineTimer deadline(kExitWaitMs);
    for (const QPointer<ScheduleQueryThread>& query : std::as_const(released())) {
        if (query)
            query->wait(deadline);
    }
    released().clear();
}

} // namespace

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
        if (query->wait(deadline)) {
            delete query;
            continue;
        }
        if (released().isEmpty())
            qAddPostRoutine(waitForReleased);
        released().append(query);
    }
}
