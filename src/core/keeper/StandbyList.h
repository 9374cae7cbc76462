#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One address of the standby list: an address that passed a full speed test, with its mean.
struct StandbyAddress
{
    QString ip;
    double mean = 0; // seconds
    friend bool operator==(const StandbyAddress&, const StandbyAddress&) = default;
};

// The fastest addresses that passed the last full speed test, kept beside the history
// (KeeperFolder) so that the keeper can re-test them in seconds when the pinned address
// stops answering, before it falls back to a full test of its candidates. Whoever runs a
// full test (the window, repin) saves it afterwards; its file is "standby.json".
struct StandbyList
{
    static constexpr int kMax = 8;
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    QString host;                    // the host name the addresses were tested for (TLS name and Host header)
    QDateTime time;                  // UTC, when the test ended
    QList<StandbyAddress> addresses; // fastest first, at most kMax, each once

    bool isEmpty() const { return addresses.isEmpty(); }
    QStringList ips() const;

    // The fastest kMax of a full test's passing addresses (any order; an address listed
    // twice keeps its faster time; anything that is not an IP address is left out).
    static StandbyList fromResults(const QString& host, const QList<StandbyAddress>& passed,
                                   const QDateTime& time = QDateTime::currentDateTimeUtc());

    // {"format": 1, "host", "time", "addresses": [{"address", "mean"}]}.
    QByteArray toJson() const;
    // Nothing when the text is not such a list. Entries that are not IP addresses with a
    // finite, non-negative mean are left out, and so is anything beyond kMax.
    static std::optional<StandbyList> fromJson(const QByteArray& json);

    // The list kept in `folder`; an empty list when there is none. `error` says why a
    // list that is there could not be used.
    static StandbyList load(const QString& folder, QString* error = nullptr);
    // Keeps this list in `folder` (KeeperFolder::store). The reason when it could not.
    QString save(const QString& folder) const;

    static QString fileName() { return QStringLiteral("standby.json"); }
};
