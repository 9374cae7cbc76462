#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// The shared bench kit's delay-relay.py as a child process: it answers the TCP connect at
// once and holds the server's data back, as a local proxy in front of a distant server
// does. It relays 0.0.0.0:port() to 127.0.0.1:upstreamPort and stops by itself after
// `maxSeconds`, should the test die without ending it.
//
// On a busy two-core machine the relay's own work at each accept (it is Python) can delay
// the client's connect by a scheduling slice. So the relay runs at the lowest priority and,
// where there is more than one CPU, on the last CPU, and keepOffRelayCpu() keeps the
// probing side (this process's threads started afterwards, or a child) off that CPU.
class DelayRelay
{
public:
    // Empty when the relay can run here; otherwise why not (python3 or the script missing).
    static QString unavailableReason();
    // Empty unless this is a sanitizer build. Its probes take longer than the local-proxy
    // rule's fast connect from their start to the end of the connect, even on loopback,
    // so a run through the relay cannot look answered locally there.
    static QString slowBuildReason();

    DelayRelay() = default;
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // Starts the relay and waits until it listens. False, with the reason in error(), when it
    // does not come up.
    bool start(quint16 upstreamPort, int delayMs, int maxSeconds = 120);
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    // The calling thread, and threads it starts from now on, stay off the relay's CPU;
    // the destructor of the returned guard restores the thread's former set.
    class CpuGuard;
    static std::unique_ptr<CpuGuard> keepOffRelayCpu();
    // The same for a child process started after this call.
    static void keepOffRelayCpu(QProcess& child);

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

class DelayRelay::CpuGuard
{
public:
    CpuGuard();
    ~CpuGuard();
    CpuGuard(const CpuGuard&) = delete;
    CpuGuard& operator=(const CpuGuard&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};
