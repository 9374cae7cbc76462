#include "hosts/HostsFileIo.h"

#include <QDir>
#include <QList>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

QList<HostsFault>& activeFaults()
{
    static QList<HostsFault> faults;
    return faults;
}

} // namespace

void setHostsFaultsForTesting(const QList<HostsFault>& faults)
{
    activeFaults() = faults;
}

namespace HostsIo {

OsError tooLarge(qint64 size, const QString& target)
{
    OsError e;
#ifdef Q_OS_WIN
    e.code = ERROR_FILE_TOO_LARGE;
#else
    e.code = EFBIG;
#endif
    e.text = QStringLiteral("the file is %1 bytes long, more than the %2 bytes (%3 MB) that this program "
                            "reads or changes in a hosts file; it was left as it is: %4")
                 .arg(size)
                 .arg(kHostsMaxBytes)
                 .arg(kHostsMaxBytes / (1024 * 1024))
                 .arg(QDir::toNativeSeparators(target));
    return e;
}

const HostsFault* faultAt(std::optional<HostsStep> step)
{
    if (!step)
        return nullptr;
    for (const HostsFault& f : activeFaults()) {
        if (f.step == *step)
            return &f;
    }
    return nullptr;
}

} // namespace HostsIo
