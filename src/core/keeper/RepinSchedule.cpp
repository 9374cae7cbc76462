/*
 * Checks and formats what the keeper's schedule runs: the interval, the host names, the scheduled
 * command's arguments and, for systems without systemd, the crontab line.
 */
#include "keeper/RepinSchedule.h"

#include "hosts/HostName.h"

#include <QCoreApplication>
#include <QDir>

namespace RepinSchedule {

std::optional<int> parseEvery(const QString& text)
{
    QStringView digits(text);
    if (digits.endsWith(u'h'))
        digits.chop(1);
    // At most two digits, so "6h", "6" and "06" give 6, while "+6", "100" and a bare "h" give
    // nothing; "5" passes the digit check but is not in kHours.
    if (digits.isEmpty() || digits.size() > 2)
        return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int hours = digits.toInt();
    for (int allowed : kHours) {
        if (hours == allowed)
            return hours;
    }
    return std::nullopt;
}

bool hostsAllowed(const QStringList& hosts)
{
    if (hosts.size() > kElevatedMaxHosts)
        return false;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        if (!is_dns_host_name(hosts[i]))
            return false;
        // Each name is compared with every earlier one, so any two that same_host_name treats as
        // equal are refused.
        for (qsizetype j = 0; j < i; ++j) {
            if (same_host_name(hosts[i], hosts[j]))
                return false;
        }
    }
    return true;
}

QStringList runArguments(const QStringList& hosts)
{
    QStringList args{QStringLiteral("repin"), QStringLiteral("--scheduled")};
    if (!hosts.isEmpty())
        args << QStringLiteral("--hosts") << hosts.join(u',');
    return args;
}

QString crontabLine(int everyHours, const QStringList& hosts, const QString& program)
{
    // The names and the program's path are vetted: no character in them means anything to
    // cron or the shell, except blanks in a path, which are quoted.
    QString path = program;
    // % is special in a crontab line, so it is escaped; a path with a blank or a quote is
    // single-quoted, each inner quote closed, escaped and reopened.
    path.replace(u'%', QStringLiteral("\\%"));
    if (path.contains(u' ') || path.contains(u'\''))
        path = u'\'' + path.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    const QString hours = everyHours >= 24 ? QStringLiteral("0") : QStringLiteral("*/%1").arg(everyHours);
    return QStringLiteral("0 %1 * * * %2 %3").arg(hours, path, runArguments(hosts).join(u' '));
}

} // namespace RepinSchedule
