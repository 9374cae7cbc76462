#include "workers/ScheduleQueryThread.h"

void ScheduleQueryThread::run()
{
    const RepinScheduleState state = RepinSchedule::query();
    if (!stopRequested())
        emit answered(state);
}
