#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The platform side of the hosts history (HistoryFolder_posix.cpp, HistoryFolder_win.cpp):
// where the versions live, how their folder is made and locked, and how one is stored.
namespace HistoryFolder {

// The folder when no override is set.
QString defaultFolder();

// The folder that changes made as administrator (sudo, pkexec) keep their versions in,
// when that is not this process's own default: root's folder for other users on Linux;
// empty for root itself, and where elevation keeps the user's folder (macOS, Windows).
QString elevatedFolder();

// Creates `dir` and any missing parents, private to this user, and checks that it is a
// folder that only this user controls. The reason when it cannot be used; empty when it can.
QString make(const QString& dir);

// The folder, open and locked against other processes that keep or trim versions, for as
// long as this object lives.
class Lock
{
public:
    explicit Lock(const QString& dir);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    const QString& error() const { return m_error; }

private:
    std::intptr_t m_handle = -1;
    QString m_error;
};

// Writes `content` as the file `name` in `dir` so that it is whole once it has its name.
// The reason when it could not be stored; empty when it was.
QString store(const QString& dir, const QByteArray& content, const QString& name);

} // namespace HistoryFolder
