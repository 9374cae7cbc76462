#pragma once

#include "probe/PinCheck.h"
#include "workers/WorkerThread.h"

#include <QString>
#include <QStringList>

// The window's check before a hosts write: every name to be pinned is probed on the
// chosen address (PinCheck), off the GUI thread, and the outcome comes back in `checked`,
// once, before the thread finishes (stopped, when the window went away meanwhile).
class PinCheckThread : public WorkerThread
{
    Q_OBJECT
public:
    PinCheckThread(QObject* parent, const QString& ip, const QStringList& hosts,
                   const ProbeSettings& settings);
    ~PinCheckThread() override;

signals:
    void checked(const PinCheck& check);

protected:
    void run() override;

private:
    const QString ip;
    const QStringList hosts;
    const ProbeSettings settings;
};
