#pragma once

#include <QString>

#include <cstdint>

// A lock held through a file of its own, one holder at a time, taken within a time limit.
// Only those who may open the file can hold it: it lives in a folder that nobody else can
// create files in, and it is made for its creator alone (mode 0600; on Windows an access
// list of the administrators, the system and, without elevation, the creator). While it is
// held it exists; the holder removes it when it lets go (a holder that dies lets go too: on
// Windows the system removes the file, elsewhere the next holder takes the one left
// behind), so the folder does not fill up with them. FileLock_posix.cpp (flock) and
// FileLock_win.cpp (a file opened without sharing) are the platform sides.
class FileLock
{
public:
    enum class State
    {
        Held,
        Busy,   // another holder kept it for the whole wait
        Failed, // the file could not be made or opened (error(), errorText())
    };

    // Waits at most `waitMs` for another holder to let go.
    FileLock(const QString& path, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    const QString& path() const { return m_path; }
    // Failed: the system's code, whether it refused access, and its wording with the path.
    int error() const { return m_error; }
    bool permission() const { return m_permission; }
    const QString& errorText() const { return m_errorText; }

private:
    void fail(int code);

    QString m_path;
    std::intptr_t m_handle = -1;
    State m_state = State::Failed;
    int m_error = 0;
    bool m_permission = false;
    QString m_errorText;
};
