#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>

// Owns a POSIX file descriptor and closes it when it goes out of scope, so that every
// early return of the hosts-file code leaves no descriptor open. -1 owns nothing.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
#endif
