/*
 * Holds the platform-independent pieces of the hosts-file I/O: a process-wide list of faults that
 * tests install, the lookup that the platform files use to find the fault for a step, the error
 * for a file over kHostsMaxBytes, and a read-back check that a reported write really stuck.
 * setHostsFaultsForTesting replaces the whole list, and faultAt hands out pointers into it, so
 * those pointers are good only until the list is next replaced.
 */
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
    // A function-local static, so the list exists before any caller needs it and is shared by
    // every step of the process.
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

OsError checkHolds(const QString& target, const QByteArray& bytes)
{
    QByteArray now;
    // A failed read-back keeps readFile's code and gets a prefix, with notHeld left false; only a
    // successful read of different bytes sets notHeld.
    if (OsError e = readFile(target, &now)) {
        e.text = QStringLiteral("the new text was written, but the file cannot be read back to check it: ") +
                 e.text;
        return e;
    }
    if (now == bytes)
        return {};
    OsError e;
#ifdef Q_OS_WIN
    e.code = ERROR_INVALID_DATA;
#else
    e.code = EIO;
#endif
    e.notHeld = true;
    e.text = QStringLiteral("the system reported the new text written, but the file holds other bytes now; "
                            "security software that guards the hosts file may have undone the change "
                            "(allow this program in it, or add the lines by hand): %1")
                 .arg(QDir::toNativeSeparators(target));
    return e;
}

const HostsFault* faultAt(std::optional<HostsStep> step)
{
    if (!step)
        return nullptr;
    // The first entry for a step wins when a test lists the same step twice.
    for (const HostsFault& f : activeFaults()) {
        if (f.step == *step)
            return &f;
    }
    return nullptr;
}

} // namespace HostsIo
