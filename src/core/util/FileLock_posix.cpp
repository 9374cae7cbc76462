#include "util/FileLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::FileLock(const QString& path, int waitMs) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    const QDeadlineTimer deadline(waitMs);
    while (true) {
        const int fd = ::open(native.constData(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            fail(errno);
            return;
        }
        int code = 0;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            code = errno;
            if (code == EINTR)
                continue;
            if (code != EWOULDBLOCK || deadline.hasExpired())
                break;
            // Holders keep it for milliseconds: a short poll, without a thread of its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            code = 0;
        }
        if (code != 0) {
            ::close(fd);
            if (code == EWOULDBLOCK) {
                m_state = State::Busy;
                return;
            }
            fail(code);
            return;
        }
        // A holder removes the file before it lets go: one that is gone or replaced by now
        // was the lock of someone who has finished, and the lock is the file at the name.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) != 0) {
            code = errno;
            ::close(fd);
            fail(code);
            return;
        }
        if (!S_ISREG(held.st_mode)) {
            ::close(fd);
            fail(EINVAL);
            return;
        }
        if (held.st_nlink > 0 && ::lstat(native.constData(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            m_handle = fd;
            m_state = State::Held;
            return;
        }
        ::close(fd);
        if (deadline.hasExpired()) {
            m_state = State::Busy;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (m_state != State::Held)
        return;
    // Removed while still held, so that no one takes a lock on a file that is going away.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(int(m_handle));
}

void FileLock::fail(int code)
{
    m_state = State::Failed;
    m_error = code;
    m_permission = code == EACCES || code == EPERM;
    m_errorText = qt_error_string(code) + QStringLiteral(": ") + QDir::toNativeSeparators(m_path);
}
