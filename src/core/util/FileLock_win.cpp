#include "util/FileLock.h"
#include "util/ProcessElevation.h"

#include <QDeadlineTimer>
#include <QDir>

#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <thread>

// The lock is the file itself, opened without sharing: while it is open nobody else can
// open it, for reading neither, so nobody can hold it who could not also make it. The
// system removes it when its handle closes, also when its holder is killed.

namespace {

// Full access for the system, the administrators and, without elevation, this process's
// user, nobody else: a file left behind (a power cut) cannot be opened by others either.
QString accessList()
{
    QString sddl = QStringLiteral("D:P(A;;FA;;;SY)(A;;FA;;;BA)");
    if (process_is_elevated())
        return sddl;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return sddl;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    LPWSTR sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        sddl += QStringLiteral("(A;;FA;;;%1)").arg(QString::fromWCharArray(sid));
        LocalFree(sid);
    }
    CloseHandle(token);
    return sddl;
}

} // namespace

FileLock::FileLock(const QString& path, int waitMs) : m_path(path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    const std::wstring sddl = accessList().toStdWString();
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &sa.lpSecurityDescriptor, nullptr)) {
        fail(int(GetLastError()));
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    while (true) {
        const HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, &sa,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<std::intptr_t>(h);
            m_state = State::Held;
            break;
        }
        const DWORD code = GetLastError();
        // Another holder has it open; a file whose holder just let go is refused to
        // everyone until the system has removed it.
        const bool busy =
            code == ERROR_SHARING_VIOLATION ||
            (code == ERROR_ACCESS_DENIED && GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!busy) {
            fail(int(code));
            break;
        }
        if (deadline.hasExpired()) {
            m_state = State::Busy;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LocalFree(sa.lpSecurityDescriptor);
}

FileLock::~FileLock()
{
    if (m_state == State::Held)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // removes the file
}

void FileLock::fail(int code)
{
    m_state = State::Failed;
    m_error = code;
    m_permission = code == ERROR_ACCESS_DENIED;
    m_errorText = qt_error_string(code) + QStringLiteral(": ") + QDir::toNativeSeparators(m_path);
}
