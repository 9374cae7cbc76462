#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

// One address as the keeper tested it.
struct KeeperProbe
{
    QString address;
    std::optional<double> mean; // seconds; set when it passed
    QString kind;               // the failure's kind when it failed
    bool passed() const { return mean.has_value(); }
    friend bool operator==(const KeeperProbe&, const KeeperProbe&) = default;
};

// What one run of the keeper did (repin, scheduled or by hand, or the window's "re-pin
// now"): what it found, what it pinned instead and why, how long it took. KeeperLog keeps
// the newest runs; KeeperStatus shows them.
struct KeeperRun
{
    enum class Outcome
    {
        Kept,          // the pinned address passed within the limit: nothing changed
        Switched,      // a standby address was pinned
        Pinned,        // the fastest candidate of a full test was pinned
        AlreadyPinned, // the full test's fastest is the pinned address: nothing changed
        NonePassed,    // no standby and no candidate passed: the file was left as it is
        WriteFailed,   // the new pin could not be written
        WriteReverted, // written, but the file read back did not hold it (security software?)
        Failed,        // the run could not start: the file unreadable, bad settings
        Interrupted,   // stopped (Ctrl-C, the window closing) before anything was written
        WouldPin,      // a dry run found what it would pin; nothing written, never recorded
    };
    // Why the pin had to change.
    enum class Reason
    {
        None,
        PinFailed,  // the pinned address did not answer
        PinSlow,    // it answered, slower than the limit
        PinMissing, // nothing was pinned for the first host name
    };

    QDateTime time; // UTC, when the run started
    qint64 durationMs = 0;
    QString hostsFile;
    QStringList hosts;
    Outcome outcome = Outcome::Failed;
    Reason reason = Reason::None;
    // The pinned address as the run found and tested it; absent when none was pinned.
    std::optional<KeeperProbe> before;
    // The address pinned when the run ended, with its time from this run (the one kept,
    // or the one written); empty when nothing is.
    QString address;
    std::optional<double> mean;
    // What the keeper noticed since its last run: "pin-removed" (its pin is gone),
    // "pin-replaced" (another address is pinned), "file-reset" (the file holds the text
    // from before its last write again).
    QStringList noticed;
    int standbysTested = 0;
    int standbysPassed = 0;
    int candidatesTested = 0;
    int candidatesPassed = 0;
    qint64 version = 0; // the hosts version kept before the write
    QString detail;     // why a run failed, in the system's or the program's English words
    // SHA-256 (hex) of the hosts file as the run left it, and of the text its write replaced:
    // how the next run tells that the file was changed or reset meanwhile.
    QByteArray fileSha256;
    QByteArray replacedSha256;

    // "kept", "switched", "pinned", "already-pinned", "none-passed", "write-failed",
    // "write-reverted", "failed", "interrupted", "would-pin".
    static QLatin1String outcomeName(Outcome outcome);
    static std::optional<Outcome> outcomeFromName(QStringView name);
    // "", "pin-failed", "pin-slow", "pin-missing".
    static QLatin1String reasonName(Reason reason);
    static std::optional<Reason> reasonFromName(QStringView name);

    // Whether the run left a working pin: kept, switched, pinned or already pinned.
    bool healthy() const;
    // Whether it wrote the file.
    bool wrote() const { return outcome == Outcome::Switched || outcome == Outcome::Pinned; }

    // {"time", "duration_ms", "hosts_file", "hosts", "outcome", "reason", "before":
    // {"address", "passed", "mean", "kind"} or null, "address", "mean", "noticed",
    // "standbys": {"tested", "passed"}, "candidates": {"tested", "passed"}, "version",
    // "detail", "file_sha256", "replaced_sha256"}; times in seconds.
    QJsonObject toJson() const;
    // Nothing when the object is not such a record (a damaged line of the record).
    static std::optional<KeeperRun> fromJson(const QJsonObject& json);
};
