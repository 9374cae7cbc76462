/*
 * Runs PinCheck off the GUI thread and emits its single result; on destruction it requests a stop
 * and then waits, so the thread never outlives the object.
 */
#include "workers/PinCheckThread.h"

PinCheckThread::PinCheckThread(QObject* parent, const QString& ip, const QStringList& hosts,
                               const ProbeSettings& settings)
    : WorkerThread(parent), ip(ip), hosts(hosts), settings(settings)
{
}

PinCheckThread::~PinCheckThread()
{
    requestStop();
    wait();
}

void PinCheckThread::run()
{
    emit checked(PinCheck::run(ip, hosts, settings, &stopFlag()));
}
