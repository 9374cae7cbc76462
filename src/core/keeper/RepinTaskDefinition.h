#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The Task Scheduler's definition of the keeper's Windows task, as its XML (Task Scheduler 2.0
// schema) holds it: the program registers the task from this text, and reads a registered one
// back from it where the scheduler's objects do not say everything (Wine keeps the triggers in
// the text only). Portable, so that it is tested everywhere.
struct RepinTaskDefinition
{
    enum class Trigger
    {
        Logon,   // at each sign-in, after a short delay
        Time,    // from `start` on, every `everyHours` hours
        Network, // when the network profile service logs a connection (event 10000)
        Other,   // anything else found in a definition read back
    };

    QList<Trigger> triggers;
    int everyHours = 0; // the time trigger's repetition; 0 when it has none in whole hours
    QDateTime start;    // local wall-clock time of the time trigger's first run
    QString userId;     // "S-1-5-18": the local system account
    QString runLevel;   // "HighestAvailable"
    QString command;    // the program, a native Windows path
    QString arguments;
    QString workingDirectory;

    static inline const QString kSystemSid = QStringLiteral("S-1-5-18");

    // The keeper's task: run `program` with `arguments` as SYSTEM with the highest rights, at
    // logon, every `everyHours` hours from `start` and after the network changes.
    static RepinTaskDefinition forRun(int everyHours, const QString& program, const QStringList& arguments,
                                      const QDateTime& start);

    // The task's XML. Every value is escaped, though the program built and vetted them all.
    QString toXml() const;
    // What a task's XML says, or nothing (and why in `error`) when it is no task's XML.
    static std::optional<RepinTaskDefinition> fromXml(const QString& xml, QString* error = nullptr);
    // The text of a task file the scheduler keeps: UTF-16 with its byte-order mark, or UTF-8.
    static QString textOfFile(const QByteArray& bytes);

    // The hours of a repetition interval ("PT6H", "PT360M", "P1D"); 0 for anything else.
    static int hoursOfInterval(const QString& interval);
    // "logon", "time", "network", "other".
    static QLatin1String triggerName(Trigger trigger);
    // The command line: the program quoted, then the arguments.
    QString commandLine() const;
    // "SYSTEM" for the system account, else the user as given.
    QString runAs() const;
};
