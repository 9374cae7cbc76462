/*
 * Empties the Windows DNS client's cache after a hosts edit. It first calls DnsFlushResolverCache
 * from dnsapi.dll, loaded from the system folder only. If that export is missing or fails, it runs
 * ipconfig.exe /flushdns from the system directory. `needed` is always true, and `detail` says why
 * the cache was not emptied.
 */
#include "hosts/ResolverCache.h"

#include <QDir>
#include <QProcess>

#include <windows.h>

namespace ResolverCache {

Flush flush()
{
    Flush result;
    result.needed = true;
    // DnsFlushResolverCache is what "ipconfig /flushdns" calls; dnsapi.dll exports it
    // without declaring it in a header, so it is looked up by name.
    if (HMODULE dnsapi = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        using FlushFn = BOOL(WINAPI*)();
        const auto fn = reinterpret_cast<FlushFn>(
            reinterpret_cast<void*>(GetProcAddress(dnsapi, "DnsFlushResolverCache")));
        // A missing export leaves fn null and the short-circuit skips the call; the library is
        // freed in either case.
        const bool flushed = fn && fn();
        FreeLibrary(dnsapi);
        if (flushed) {
            result.done = true;
            return result;
        }
    }
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // A result of MAX_PATH or more means the buffer was too small and the path would be cut short.
    if (length == 0 || length >= MAX_PATH) {
        result.detail = QStringLiteral("the system folder is unknown");
        return result;
    }
    QProcess ipconfig;
    ipconfig.setProgram(
        QDir(QString::fromWCharArray(system, int(length))).filePath(QStringLiteral("ipconfig.exe")));
    ipconfig.setArguments({QStringLiteral("/flushdns")});
    ipconfig.setStandardOutputFile(QProcess::nullDevice());
    ipconfig.setStandardErrorFile(QProcess::nullDevice());
    ipconfig.start();
    // A hung ipconfig is killed after ten seconds so the caller is not held up.
    if (!ipconfig.waitForFinished(10000)) {
        ipconfig.kill();
        result.detail = QStringLiteral("ipconfig /flushdns did not finish");
        return result;
    }
    result.done = ipconfig.exitStatus() == QProcess::NormalExit && ipconfig.exitCode() == 0;
    if (!result.done)
        result.detail = QStringLiteral("ipconfig /flushdns ended with status %1").arg(ipconfig.exitCode());
    return result;
}

} // namespace ResolverCache
