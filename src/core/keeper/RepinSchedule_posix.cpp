/*
 * Turns a periodic re-pin job on and off, and reports its state, on systems run by systemd. turnOn
 * checks privilege, the interval, the host names and where the program lives. It then writes
 * drop-in files that override a packaged timer and its service, and asks systemctl to reload and
 * enable the timer. turnOff disables the timer and deletes the drop-ins, and query combines
 * systemctl's answers with what it parses back from the drop-ins. The unit folders, the systemctl
 * binary and the program path all go through one shared Seams value that the ForTesting setters
 * fill, so a test can redirect everything below a scratch root.
 */
#include "keeper/RepinSchedule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Overrides stored by the test setters; an empty string or an unset optional means the real system
// is used.
struct Seams
{
    // Path of the systemctl to run; when empty, the first executable of two fixed system paths is
    // used.
    QString systemctl;
    // Folder that system paths are placed under; when empty, paths are used as given.
    QString root;
    QString program;
    // False skips the ownership and character checks in unsafeProgramReason; setProgramForTesting
    // lets it be false only while a program override is set.
    bool checkPlace = true;
    // When set, stands in for the effective-uid check.
    std::optional<bool> administrator;
};

Seams& seams()
{
    // A function-local static, so every function here shares one instance, created on first use.
    static Seams s;
    return s;
}

const QString kTimer = QStringLiteral("pinglark-repin.timer");
const QString kService = QStringLiteral("pinglark-repin.service");
const QString kDropIn = QStringLiteral("pinglark-schedule.conf");
// Applies once to starting and again to finishing, so one systemctl call can wait up to twice this
// before it is killed.
const int kSystemctlMs = 60000;

bool administrator()
{
    // Administrator means effective uid 0; a test value wins when one is set.
    return seams().administrator.value_or(::geteuid() == 0);
}

QString root()
{
    return seams().root;
}

// The system's folders below the test's root, if any.
QString underRoot(const QString& path)
{
    // cleanPath removes the doubled slash, e.g. root /tmp/r/ and /etc/x give /tmp/r/etc/x.
    return root().isEmpty() ? path : QDir::cleanPath(root() + path);
}

// Returns an empty string when neither fixed path is executable, which haveSystemd reads as no
// systemd.
QString systemctl()
{
    if (!seams().systemctl.isEmpty())
        return seams().systemctl;
    // Never looked up in PATH: this runs as root.
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        const QString path = QString::fromLatin1(candidate);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

// Offline against the test's root with the real systemctl: no manager to talk to.
bool offline()
{
    return !root().isEmpty() && seams().systemctl.isEmpty();
}

// systemd runs this system (sd_booted()), or a test stands in for it.
bool haveSystemd()
{
    const QString program = systemctl();
    const bool present = !program.isEmpty() && QFileInfo(program).isExecutable();
    // With a test root or a substitute systemctl, only the binary counts; otherwise
    // /run/systemd/system must also be a folder.
    if (!root().isEmpty() || !seams().systemctl.isEmpty())
        return present;
    return QFileInfo(QStringLiteral("/run/systemd/system")).isDir() && present;
}

// Outcome of one systemctl run: ok is true only for a normal exit with code 0; err holds stderr or
// the reason the process did not start or finish.
struct Ran
{
    bool ok = false;
    QString out;
    QString err;
};

// Runs synchronously and blocks the calling thread; args is taken by value so the offline --root
// prefix leaves the caller's list unchanged.
Ran runSystemctl(QStringList args)
{
    if (offline())
        args.prepend(QStringLiteral("--root=") + root());
    QProcess p;
    // Plain output in English whatever the caller's locale, no pager, no prompt.
    QProcessEnvironment env;
    // The environment starts empty, so only these variables reach systemctl, and PATH is limited
    // to system folders.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("SYSTEMD_PAGER"), QString());
    p.setProcessEnvironment(env);
    p.start(systemctl(), args);
    Ran r;
    if (!p.waitForStarted(kSystemctlMs)) {
        r.err = p.errorString();
        return r;
    }
    // With stdin closed, any read of input sees end of file instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(kSystemctlMs)) {
        // A run that outlives the timeout is killed and given five more seconds to be reaped; its
        // output is dropped.
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("systemctl %1 did not finish").arg(args.join(u' '));
        return r;
    }
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // A crash and a non-zero exit both count as failure, but out and err are still filled for
    // callers such as query that read the output anyway.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// For example, what "enable" with err "Unit not found" gives "systemctl enable failed: Unit not
// found"; with an empty err it gives just "systemctl enable failed".
QString failed(const Ran& r, const QString& what)
{
    return QStringLiteral("systemctl %1 failed%2")
        .arg(what, r.err.isEmpty() ? QString() : QStringLiteral(": ") + r.err);
}

QString dropInFolder(const QString& unit)
{
    // For example, unit foo.timer gives /etc/systemd/system/foo.timer.d, placed below the test
    // root when one is set.
    return underRoot(QStringLiteral("/etc/systemd/system/") + unit + QStringLiteral(".d"));
}

QString dropInPath(const QString& unit)
{
    return dropInFolder(unit) + u'/' + kDropIn;
}

// Where systemd finds the units a package or `cmake --install` puts there: the system's
// folders, and lib/systemd/system beside this program's prefix (a /usr/local install).
bool timerInstalled()
{
    QStringList dirs{QStringLiteral("/etc/systemd/system"), QStringLiteral("/usr/lib/systemd/system"),
                     QStringLiteral("/lib/systemd/system")};
    // The program's own prefix is added only when it differs from the three system folders, e.g. a
    // program in /usr/local/bin adds /usr/local/lib/systemd/system.
    if (const QString own = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/../lib/systemd/system"));
        !dirs.contains(own))
        dirs.append(own);
    for (const QString& dir : std::as_const(dirs)) {
        // Only the presence of the timer file is checked.
        if (QFileInfo::exists(underRoot(dir) + u'/' + kTimer))
            return true;
    }
    return false;
}

QString calendarOf(int hours)
{
    // For example, 6 gives "*-*-* 00/6:00:00", firing at 00, 06, 12 and 18 each day; 24 or more
    // gives once at midnight, so 48 is still daily.
    return hours >= 24 ? QStringLiteral("*-*-* 00:00:00") : QStringLiteral("*-*-* 00/%1:00:00").arg(hours);
}

// The program's path as one word of a unit's command line; empty when it needs quoting
// that systemd and a reader could read differently.
QString unitWord(const QString& path)
{
    // Only an absolute path of letters, digits and _ . / + - matches; a blank, quote, % or $ gives
    // an empty result, and the program is refused rather than quoted.
    static const QRegularExpression plain(QStringLiteral("^/[A-Za-z0-9_./+-]+$"));
    return plain.match(path).hasMatch() ? path : QString();
}

QString writeDropIn(const QString& unit, const QByteArray& content)
{
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(dropInFolder(unit)))
        return QStringLiteral("cannot create the folder %1").arg(dropInFolder(unit));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier drop-in in place.
    QSaveFile f(dropInPath(unit));
    // Sets mode 0644 (owner may write, everyone may read); the chain stops at the first failing
    // step and reports QSaveFile's error with the file name.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() ||
        !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::ReadOther) ||
        !f.commit())
        return f.errorString() + QStringLiteral(": ") + f.fileName();
    return {};
}

// Ignores errors: a missing file is fine, and rmdir removes the .d folder only when it is empty,
// so other drop-ins there survive.
void removeDropIns()
{
    for (const QString& unit : {kTimer, kService}) {
        QFile::remove(dropInPath(unit));
        QDir().rmdir(dropInFolder(unit));
    }
}

QByteArray timerDropIn(int hours)
{
    // The empty OnCalendar= line clears the calendar the packaged timer sets, so only this one
    // applies instead of both.
    return QStringLiteral("# Written by 'pinglark-cli schedule on'; 'pinglark-cli schedule off' removes it.\n"
                          "[Timer]\n"
                          "OnCalendar=\n"
                          "OnCalendar=%1\n"
                          "RandomizedDelaySec=10min\n"
                          "OnBootSec=5min\n")
        .arg(calendarOf(hours))
        .toUtf8();
}

QByteArray serviceDropIn(const QString& program, const QStringList& hosts)
{
    // The empty ExecStart= likewise clears the packaged command before setting this one; program
    // must already be a plain word that passes unitWord.
    return QStringLiteral("# Written by 'pinglark-cli schedule on'; 'pinglark-cli schedule off' removes it.\n"
                          "[Service]\n"
                          "ExecStart=\n"
                          "ExecStart=%1 %2\n")
        .arg(program, RepinSchedule::runArguments(hosts).join(u' '))
        .toUtf8();
}

std::optional<QDateTime> timestamp(const QString& text)
{
    // "Thu 2026-01-01 06:00:00 UTC" (--timestamp=utc); "n/a" or empty when there is none.
    static const QRegularExpression form(QStringLiteral("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) UTC$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // fromString reads the fields as local time; setTimeZone then labels those same fields as UTC
    // instead of converting them.
    QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid())
        return std::nullopt;
    t.setTimeZone(QTimeZone::utc());
    return t;
}

RepinScheduleResult result(RepinScheduleResult::Status status, const QString& detail = {})
{
    RepinScheduleResult r;
    r.status = status;
    r.detail = detail;
    return r;
}

} // namespace

namespace RepinSchedule {

QString program()
{
    if (!seams().program.isEmpty())
        return seams().program;
    return QCoreApplication::applicationFilePath();
}

QString unsafeProgramReason(const QString& path)
{
    // canonicalFilePath resolves symlinks and is empty when the file does not exist, so the later
    // checks look at the real file.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return QStringLiteral("the program %1 cannot be found").arg(path);
    if (!seams().checkPlace)
        return {};
    if (unitWord(canonical).isEmpty())
        return QStringLiteral("the path %1 holds characters that a unit's command line would read "
                              "differently")
            .arg(canonical);
    // The program and every folder above it must be root's and closed to other writers:
    // otherwise a user could swap in a program that root then runs.
    for (QString p = canonical;; p = QFileInfo(p).path()) {
        struct stat st
        {
        };
        // lstat does not follow links, and each step up uses QFileInfo::path, e.g. /usr/bin/tool,
        // then /usr/bin, /usr and /.
        if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
            return QStringLiteral("%1 cannot be checked").arg(p);
        // The owner must be uid 0 and the mode must lack the group and other write bits (022);
        // e.g. mode 0775 fails and is printed as "0775".
        if (st.st_uid != 0 || (st.st_mode & 022) != 0)
            return QStringLiteral("%1 %2 may be changed by a user other than root (owner uid %3, mode %4)")
                .arg(p == canonical ? QStringLiteral("the program") : QStringLiteral("the folder"), p)
                .arg(st.st_uid)
                .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        // QFileInfo("/").path() is "/" again, so this test is what ends the loop.
        if (p == u"/")
            break;
    }
    return {};
}

RepinScheduleResult turnOn(int everyHours, const QStringList& hosts)
{
    // Checks run in this order: privilege, input, the program's place, then systemd. Nothing is
    // written until all of them pass.
    if (!administrator())
        return result(RepinScheduleResult::Status::NeedsAdministrator);
    // The number goes through parseEvery as text, so the same rules apply as for user input.
    if (!parseEvery(QString::number(everyHours)) || !hostsAllowed(hosts))
        return result(RepinScheduleResult::Status::Refused,
                      QStringLiteral("an interval or host names that the schedule does not take"));
    // Also before the crontab line that stands in for systemd.
    if (const QString why = unsafeProgramReason(program()); !why.isEmpty())
        return result(RepinScheduleResult::Status::UnsafeProgram, why);
    if (!haveSystemd())
        return result(RepinScheduleResult::Status::NoScheduler,
                      QStringLiteral("systemd is not running this system"));
    // The service runs the canonical path, the same file that unsafeProgramReason just checked.
    const QString cli = QFileInfo(program()).canonicalFilePath();
    if (!timerInstalled())
        return result(RepinScheduleResult::Status::NotInstalled,
                      QStringLiteral("%1 is not installed (the Pinglark package installs it)").arg(kTimer));
    // A failure in either write removes both drop-ins, so a half-written pair is not left behind.
    if (QString why = writeDropIn(kTimer, timerDropIn(everyHours)); !why.isEmpty()) {
        removeDropIns();
        return result(RepinScheduleResult::Status::Failed, why);
    }
    if (QString why = writeDropIn(kService, serviceDropIn(cli, hosts)); !why.isEmpty()) {
        removeDropIns();
        return result(RepinScheduleResult::Status::Failed, why);
    }
    // Removes the drop-ins and, when a manager is running, reloads it so systemd forgets them; the
    // reload's own result is ignored.
    const auto undo = [](const QString& why) {
        removeDropIns();
        if (!offline())
            runSystemctl({QStringLiteral("daemon-reload")});
        return result(RepinScheduleResult::Status::Failed, why);
    };
    // Offline, enable only creates the symlinks under the root; there is no manager to reload or
    // start.
    if (offline()) {
        if (const Ran r = runSystemctl({QStringLiteral("enable"), kTimer}); !r.ok)
            return undo(failed(r, QStringLiteral("enable")));
        return result(RepinScheduleResult::Status::Done);
    }
    // The reload must come before enable so systemd reads the new drop-ins.
    if (const Ran r = runSystemctl({QStringLiteral("daemon-reload")}); !r.ok)
        return undo(failed(r, QStringLiteral("daemon-reload")));
    if (const Ran r = runSystemctl({QStringLiteral("enable"), QStringLiteral("--now"), kTimer}); !r.ok)
        return undo(failed(r, QStringLiteral("enable --now")));
    // A timer that was running already takes its new calendar now.
    if (const Ran r = runSystemctl({QStringLiteral("restart"), kTimer}); !r.ok)
        return result(RepinScheduleResult::Status::Failed, failed(r, QStringLiteral("restart")));
    return result(RepinScheduleResult::Status::Done);
}

RepinScheduleResult turnOff()
{
    if (!administrator())
        return result(RepinScheduleResult::Status::NeedsAdministrator);
    if (!haveSystemd())
        return result(RepinScheduleResult::Status::NoScheduler,
                      QStringLiteral("systemd is not running this system"));
    QString why;
    // Disable is attempted only when the timer file exists; the drop-ins are removed in either
    // case.
    if (timerInstalled()) {
        const QStringList args =
            offline() ? QStringList{QStringLiteral("disable"), kTimer}
                      : QStringList{QStringLiteral("disable"), QStringLiteral("--now"), kTimer};
        if (const Ran r = runSystemctl(args); !r.ok)
            why = failed(r, args.mid(0, args.size() - 1).join(u' '));
    }
    removeDropIns();
    if (!offline()) {
        // The first failure is the one reported; a reload failure fills the message only when
        // disable succeeded.
        if (const Ran r = runSystemctl({QStringLiteral("daemon-reload")}); !r.ok && why.isEmpty())
            why = failed(r, QStringLiteral("daemon-reload"));
    }
    return why.isEmpty() ? result(RepinScheduleResult::Status::Done)
                         : result(RepinScheduleResult::Status::Failed, why);
}

RepinScheduleState query()
{
    // If systemctl gives no word, status keeps the value it had when default-constructed and only
    // detail is set.
    RepinScheduleState state;
    state.where = kTimer;
    if (!haveSystemd()) {
        state.status = RepinScheduleState::Status::NoScheduler;
        state.detail = QStringLiteral("systemd is not running this system");
        return state;
    }
    if (!timerInstalled()) {
        state.status = RepinScheduleState::Status::NoScheduler;
        state.detail = QStringLiteral("%1 is not installed").arg(kTimer);
        return state;
    }
    const Ran enabled = runSystemctl({QStringLiteral("is-enabled"), kTimer});
    // is-enabled exits 1 for "disabled": its word is what counts.
    if (enabled.out.isEmpty()) {
        state.detail = failed(enabled, QStringLiteral("is-enabled"));
        return state;
    }
    // Any word other than "enabled", such as "static" or "masked", counts as Off.
    state.status =
        enabled.out == u"enabled" ? RepinScheduleState::Status::On : RepinScheduleState::Status::Off;

    // The interval and names are the program's own drop-ins, if any.
    QFile timer(dropInPath(kTimer));
    if (timer.open(QIODevice::ReadOnly)) {
        // Matches the line timerDropIn writes: "00:00:00" gives 24 and "00/6:00:00" gives 6; the
        // empty OnCalendar= line never matches.
        static const QRegularExpression calendar(
            QStringLiteral("^OnCalendar=\\*-\\*-\\* 00(?:/(\\d+))?:00:00$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = calendar.match(QString::fromUtf8(timer.readAll()));
        if (m.hasMatch())
            state.everyHours = m.captured(1).isEmpty() ? 24 : m.captured(1).toInt();
    }
    QFile service(dropInPath(kService));
    if (service.open(QIODevice::ReadOnly)) {
        // Takes the word after --hosts at the end of the ExecStart line and splits it at commas,
        // e.g. "a.example,b.example" gives two names.
        static const QRegularExpression names(QStringLiteral("^ExecStart=\\S.* --hosts (\\S+)$"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = names.match(QString::fromUtf8(service.readAll()));
        if (m.hasMatch())
            state.hosts = m.captured(1).split(u',');
    }
    // Next and last run times come only from a running manager, so offline states leave them
    // unset.
    if (offline())
        return state;
    // --timestamp=utc gives times in the form timestamp() parses, whatever the local zone.
    const Ran shown = runSystemctl({QStringLiteral("show"), QStringLiteral("--timestamp=utc"),
                                    QStringLiteral("--property=NextElapseUSecRealtime"),
                                    QStringLiteral("--property=LastTriggerUSec"), kTimer});
    // A line whose value is not a UTC timestamp, such as "n/a", leaves its field unset.
    for (const QString& line : shown.out.split(u'\n')) {
        if (line.startsWith(u"NextElapseUSecRealtime="))
            state.nextRun = timestamp(line.section(u'=', 1));
        else if (line.startsWith(u"LastTriggerUSec="))
            state.lastRun = timestamp(line.section(u'=', 1));
    }
    return state;
}

// An empty program restores the fixed system paths, and an empty root restores the real folders.
void setSystemctlForTesting(const QString& program, const QString& rootDir)
{
    seams().systemctl = program;
    seams().root = rootDir;
}

void setProgramForTesting(const QString& path, bool checkPlace)
{
    seams().program = path;
    // Clearing the program also turns the place checks back on.
    seams().checkPlace = path.isEmpty() || checkPlace;
}

void setAdministratorForTesting(std::optional<bool> administrator)
{
    // nullopt restores the effective-uid check.
    seams().administrator = administrator;
}

} // namespace RepinSchedule
