// What keeping a version adds to a hosts-file write.
// Run: bench_hosts_history [rounds] [folder]   (default 200 rounds, in a temporary folder;
// give a folder on the disk that holds /etc/hosts and the state folder to measure there)
//
// Each round pins another address for two names in a scratch hosts file of about 1 KiB
// (and of 64 KiB). Cases: the bare writer (write_hosts_file, no version), keeping a
// version alone (HostsHistory::record), and the whole recorded change (pin_hosts: read,
// keep the version, write, trim to 20). Times are wall-clock milliseconds.

#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Stats
{
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Stats measure(int rounds, const std::function<void(int)>& body)
{
    std::vector<double> ms;
    ms.reserve(std::size_t(rounds));
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        body(i);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

QByteArray hostsText(qsizetype size)
{
    QByteArray text("127.0.0.1 localhost\n::1 localhost ip6-localhost\n");
    for (int i = 0; text.size() < size; ++i)
        text += "10.1." + QByteArray::number(i / 250) + '.' + QByteArray::number(i % 250 + 1) + " host" +
                QByteArray::number(i) + ".example.internal\n";
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void print(const char* name, qsizetype size, const Stats& s)
{
    std::printf("%-28s %6lld B  median %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", name, (long long)size,
                s.median, s.p95, s.max);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    std::unique_ptr<QTemporaryDir> dir =
        argc > 2 ? std::make_unique<QTemporaryDir>(QString::fromLocal8Bit(argv[2]) +
                                                   QStringLiteral("/bench-XXXXXX"))
                 : std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        qFatal("no temporary folder");
    HostsHistory::setFolderForTesting(dir->filePath(QStringLiteral("history")));
    const QString path = dir->filePath(QStringLiteral("hosts"));

    for (const qsizetype size : {qsizetype(1024), qsizetype(64 * 1024)}) {
        const QByteArray base = hostsText(size);
        writeFile(path, base);
        QByteArray current = base;
        print("write_hosts_file (bare)", base.size(), measure(rounds, [&](int i) {
                  const QByteArray next = base + "10.9.9." + QByteArray::number(i % 250) + " a.example\n";
                  if (!write_hosts_file(path, current, next).ok())
                      qFatal("write failed");
                  current = next;
              }));
        print("HostsHistory::record", base.size(), measure(rounds, [&](int i) {
                  if (!HostsHistory::record(path, QStringLiteral("bench"), current, current + char(i)).ok())
                      qFatal("record failed");
              }));
        HostsHistory::trim();
        print("pin_hosts (recorded)", base.size(), measure(rounds, [&](int i) {
                  const QString ip = QStringLiteral("10.8.%1.%2").arg(i / 250).arg(i % 250 + 1);
                  if (!pin_hosts(path, ip, {QStringLiteral("a.example"), QStringLiteral("b.example")}).ok())
                      qFatal("pin failed");
              }));
    }
    return 0;
}
