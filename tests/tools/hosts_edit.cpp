// Performs one hosts-file edit, for tests that trace it or kill it from outside:
//
//   hosts_edit [--uid UID] [--bind SOURCE] PATH ADDRESS HOST
//
// --uid gives up root for that user first; --bind first mounts SOURCE over PATH in a
// mount namespace of its own. The edit itself lies between two getppid() calls, which
// mark it in a system-call trace. Prints the kind of write and exits 0 on success, prints
// the failure and exits 1 + its status otherwise, and exits 100 when the set-up failed.

#include "hosts/HostsFile.h"

#include <QFile>

#include <cstdio>
#include <cstring>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

int setupFailed(const char* what)
{
    std::fprintf(stderr, "hosts_edit: %s: %s\n", what, std::strerror(errno));
    return 100;
}

const char* writeName(HostsResult::Write write)
{
    switch (write) {
    case HostsResult::Write::None:
        return "None";
    case HostsResult::Write::Appended:
        return "Appended";
    case HostsResult::Write::Replaced:
        return "Replaced";
    case HostsResult::Write::RewrittenInPlace:
        return "RewrittenInPlace";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    long uid = -1;
    const char* bindSource = nullptr;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "--uid") == 0)
            uid = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--bind") == 0)
            bindSource = argv[i + 1];
        else
            break;
    }
    if (argc - i != 3) {
        std::fprintf(stderr, "usage: hosts_edit [--uid UID] [--bind SOURCE] PATH ADDRESS HOST\n");
        return 100;
    }
    const char* path = argv[i];
    const QString ip = QString::fromLocal8Bit(argv[i + 1]);
    const QString host = QString::fromLocal8Bit(argv[i + 2]);

    if (bindSource) {
        if (::unshare(CLONE_NEWNS) != 0)
            return setupFailed("unshare");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(bindSource, path, nullptr, MS_BIND, nullptr) != 0)
            return setupFailed("mount");
    }
    if (uid >= 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
            ::setuid(static_cast<uid_t>(uid)) != 0)
            return setupFailed("setuid");
    }

    ::getppid();
    const HostsResult r = update_hosts(QFile::decodeName(path), ip, host);
    ::getppid();

    if (!r.ok()) {
        std::fprintf(stderr, "hosts_edit: %s\n", qPrintable(r.detail));
        return 1 + static_cast<int>(r.status);
    }
    std::printf("%s\n", writeName(r.write));
    return 0;
}
