/*
 * Keeps the autostart entry as one REG_SZ value named Pinglark under the user's Run key, or under
 * a test key below HKEY_CURRENT_USER when locationForTesting is set. commandLine builds the exact
 * string written, and isEnabled reads the value back and compares it with a freshly built line, so
 * enabling and checking must pass the same program path. Registry failures are reported as
 * location() followed by the system's message for the returned status.
 */
#include "autostart/Autostart.h"

#include <QDir>

#include <windows.h>

#include <string>

// A value of the user's Run key, which Windows reads at the user's logon.

namespace Autostart {

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kValueName[] = L"Pinglark";

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

std::wstring keyPath()
{
    return locationForTesting().isEmpty() ? std::wstring(kRunKey) : wide(locationForTesting());
}

QString systemText(LSTATUS status)
{
    return qt_error_string(int(status));
}

} // namespace

std::optional<QString> commandLine(const QString& program)
{
    if (program.isEmpty() || !QDir::isAbsolutePath(program))
        return std::nullopt;
    // A quote cannot stand in a Windows path; with it, or a control character, the value
    // would read as other words.
    for (const QChar c : program) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'"' || c.category() == QChar::Other_Format)
            return std::nullopt;
    }
    // Forward slashes become backslashes, so C:/Tools/a.exe is written as "C:\Tools\a.exe" --tray,
    // the same form isEnabled compares against.
    return u'"' + QDir::toNativeSeparators(program) + QStringLiteral("\" ") + kTrayArgument;
}

QString location()
{
    return QStringLiteral("HKEY_CURRENT_USER\\%1\\%2")
        .arg(QString::fromStdWString(keyPath()), QString::fromWCharArray(kValueName));
}

bool isEnabled(const QString& program)
{
    const std::optional<QString> expected = commandLine(program);
    if (!expected)
        return false;
    wchar_t data[2048];
    // The size is in bytes (4096 here); a longer value makes RegGetValueW fail with
    // ERROR_MORE_DATA, which reads as not enabled.
    DWORD size = sizeof data;
    // RRF_NOEXPAND: an expandable string written by someone else is not this entry.
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath().c_str(), kValueName, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return false;
    const QString value = QString::fromWCharArray(data);
    // Windows' paths compare without regard to case.
    return value.compare(*expected, Qt::CaseInsensitive) == 0;
}

Result enable(const QString& program)
{
    const std::optional<QString> line = commandLine(program);
    if (!line)
        return {false,
                QStringLiteral("the program's path cannot be written into the Run key: %1").arg(program)};
    HKEY key = nullptr;
    // This opens the key when it exists and creates it otherwise, so a test key need not exist
    // beforehand; only the right to set values is requested.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath().c_str(), 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return {false, QStringLiteral("%1: %2").arg(location(), systemText(status))};
    const std::wstring data = wide(*line);
    // The byte count includes the terminating null, e.g. a 17-character line gives 18 wide
    // characters, 36 bytes.
    status = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            DWORD((data.size() + 1) * sizeof(wchar_t)));
    // The key is closed before the status is checked, so it is released on both the success and
    // failure paths.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {false, QStringLiteral("%1: %2").arg(location(), systemText(status))};
    return {};
}

Result disable()
{
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, keyPath().c_str(), kValueName);
    // A missing value or a missing key both count as already disabled.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return {};
    return {false, QStringLiteral("%1: %2").arg(location(), systemText(status))};
}

} // namespace Autostart
