#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// Runs a program to its end and keeps what it printed: for tests that check the
// build's tools, install tree and package with the system's own tools.
struct ProcessRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool ok() const { return finished && exitCode == 0; }
    QString outText() const { return QString::fromUtf8(out); }
    QString errText() const { return QString::fromUtf8(err); }
    // For failure messages.
    QByteArray report() const
    {
        return "exit " + QByteArray::number(exitCode) + (finished ? "" : " (did not finish)") +
               "\nstdout:\n" + out + "\nstderr:\n" + err;
    }
};

inline ProcessRun runProcess(const QString& program, const QStringList& args, int timeoutMs = 60000,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                             const QString& workDir = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ProcessRun r;
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Waits for a started process in an event loop, so that servers living on the calling
// thread keep answering it; kills it after `timeoutMs`. A run that did not end normally
// has exit code -1.
inline ProcessRun collectServingEvents(QProcess& p, int timeoutMs)
{
    ProcessRun r;
    if (p.state() != QProcess::NotRunning) {
        QSignalSpy spy(&p, &QProcess::finished);
        spy.wait(timeoutMs);
    }
    r.finished = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = r.finished ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
#ifdef Q_OS_WIN
    // A Windows program's text output ends its lines with CR LF; the tests read lines.
    r.out.replace("\r\n", "\n");
    r.err.replace("\r\n", "\n");
#endif
    return r;
}

inline QString findTool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}
