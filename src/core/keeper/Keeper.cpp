/*
 * Carries out one keeper decision: read the hosts file, test the first host's pin, then the
 * standby list, and only then the full candidate test, pin the winner and append the run to the
 * record. run() resets all per-run state, takes the previous run for the same hosts file from the
 * record, and stops before any probing when the file cannot be read or written or no host name is
 * given. decide() walks the stages through test(), which reports each stage to the hook and turns
 * a stopped test into nothing. pinAddress() makes the single write and finish() stamps duration
 * and file hash before recording.
 */
#include "keeper/Keeper.h"

#include "hosts/HostName.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistory.h"
#include "ip/IpAddress.h"
#include "keeper/KeeperFolder.h"
#include "keeper/KeeperLog.h"

#include <QElapsedTimer>

namespace {

// Compares parsed addresses when both texts parse, so two spellings of one IPv6 address match;
// otherwise falls back to exact text equality.
bool sameAddress(const QString& a, const QString& b)
{
    const std::optional<IpAddress> x = IpAddress::fromString(a);
    const std::optional<IpAddress> y = IpAddress::fromString(b);
    return x && y ? *x == *y : a == b;
}

QByteArray hexSha256(const QByteArray& bytes)
{
    return HostsHistory::sha256(bytes).toHex();
}

// A probe without a mean never qualifies; the mean is in seconds and maxMs in milliseconds, e.g. a
// mean of 0.25 is 250 ms, within a 300 ms limit.
bool withinLimit(const KeeperProbe& p, int maxMs)
{
    return p.mean && *p.mean * 1000 <= maxMs;
}

} // namespace

Keeper::Keeper(KeeperOptions options, KeeperHooks hooks)
    : m_options(std::move(options)), m_hooks(std::move(hooks))
{
}

QString Keeper::folder() const
{
    return m_options.folder.isEmpty() ? KeeperFolder::own() : m_options.folder;
}

KeeperRun Keeper::run()
{
    QElapsedTimer clock;
    clock.start();
    // Every field a run fills is reset first, so a Keeper may run again and its accessors never
    // show an earlier run's results.
    m_pinTest = {};
    m_standbyTest = {};
    m_candidateTest = {};
    m_hostsResult = {};
    m_failedBeforeProbing = false;
    m_readFailed = false;
    m_previous.reset();
    m_recordError.clear();

    KeeperRun run;
    run.time = QDateTime::currentDateTimeUtc();
    run.hostsFile = HostsHistory::hostsKey(m_options.hostsPath);
    run.hosts = m_options.hosts;
    const KeeperLog::Loaded record = KeeperLog::load(folder());
    // The first run in the record's order for this hosts file that was not a dry run (WouldPin)
    // becomes the previous one.
    for (const KeeperRun& r : record.runs) {
        if (r.hostsFile == run.hostsFile && r.outcome != KeeperRun::Outcome::WouldPin) {
            m_previous = r;
            break;
        }
    }
    // The replaced hash carries over so a run that writes nothing still lets a later run notice
    // the file being put back to that content.
    if (m_previous)
        run.replacedSha256 = m_previous->replacedSha256;

    const HostsFileContent content = read_hosts_file(m_options.hostsPath);
    m_hostsResult = content.result;
    m_readFailed = !content.result.ok();
    // A pin that could not be written is refused now, not after minutes of probing.
    if (content.result.ok() && !m_options.dryRun)
        m_hostsResult = check_hosts_writable(m_options.hostsPath);
    // Both cases are recorded as Failed without probing; a missing host name takes precedence in
    // the detail text.
    if (!m_hostsResult.ok() || m_options.hosts.isEmpty()) {
        m_failedBeforeProbing = true;
        run.outcome = KeeperRun::Outcome::Failed;
        run.detail = m_options.hosts.isEmpty() ? QStringLiteral("no host name to pin") : m_hostsResult.detail;
        finish(run, clock.elapsed());
        return run;
    }
    // Kept for notice() and for the replaced-content hash that pinAddress() stores.
    m_fileBytes = content.bytes;
    // Only the first host's pin is looked up; the other hosts are pinned together with it.
    const std::optional<HostsPinLine> pin = find_hosts_pin(content.text, m_options.hosts.first());
    notice(run, pin ? std::optional<QString>(pin->address) : std::nullopt);
    if (pin)
        run.address = pin->address;
    run = decide(run, pin ? std::optional<QString>(pin->address) : std::nullopt);
    finish(run, clock.elapsed());
    return run;
}

void Keeper::notice(KeeperRun& run, const std::optional<QString>& pinned)
{
    // Only a healthy previous run that had an address gives something to compare the current pin
    // with.
    if (!m_previous || m_previous->address.isEmpty() || !m_previous->healthy())
        return;
    if (!pinned)
        run.noticed.append(QStringLiteral("pin-removed"));
    else if (!sameAddress(*pinned, m_previous->address))
        run.noticed.append(QStringLiteral("pin-replaced"));
    const QByteArray now = hexSha256(m_fileBytes);
    // file-reset: the bytes now equal what an earlier pin replaced yet differ from what the
    // previous run left, so the old content came back.
    if (!m_previous->replacedSha256.isEmpty() && now == m_previous->replacedSha256 &&
        now != m_previous->fileSha256)
        run.noticed.append(QStringLiteral("file-reset"));
}

std::optional<KeeperTest> Keeper::test(KeeperStage stage, const QStringList& ips, int repeat)
{
    if (m_hooks.stageStarted)
        m_hooks.stageStarted(stage, ips);
    std::optional<KeeperTest> t = m_hooks.test(stage, ips, repeat);
    // A stopped test reports nothing of the addresses it had not finished.
    if (t && t->isEmpty() && !ips.isEmpty())
        return std::nullopt;
    return t;
}

KeeperRun Keeper::decide(KeeperRun run, const std::optional<QString>& pin)
{
    // Marks the run Interrupted and returns it with whatever it has gathered so far.
    const auto interrupted = [&run] {
        run.outcome = KeeperRun::Outcome::Interrupted;
        return run;
    };
    if (pin) {
        const std::optional<KeeperTest> t = test(KeeperStage::Pin, {*pin}, m_options.repeat);
        if (!t)
            return interrupted();
        m_pinTest = *t;
        // The single address lands in one of the two lists; a passed probe is taken when there is
        // one, else the failed one.
        const KeeperProbe& probe = t->passed.isEmpty() ? t->failed.first() : t->passed.first();
        run.before = probe;
        run.mean = probe.mean;
        if (withinLimit(probe, m_options.maxMs)) {
            run.outcome = KeeperRun::Outcome::Kept;
            return run;
        }
        // PinSlow when the probe passed but its mean is over maxMs, PinFailed when it did not
        // pass.
        run.reason = probe.passed() ? KeeperRun::Reason::PinSlow : KeeperRun::Reason::PinFailed;
    } else {
        run.reason = KeeperRun::Reason::PinMissing;
    }
    // The pin's mean no longer describes the run once a replacement is sought.
    run.mean.reset();

    // The standbys first: a few addresses that passed the last full test, all at once.
    QString standbyError;
    const StandbyList standbys = StandbyList::load(folder(), &standbyError);
    // A list made for another probe host is ignored and the run goes on to the full test.
    if (!standbys.isEmpty() && same_host_name(standbys.host, m_options.probeHost)) {
        QStringList ips = standbys.ips();
        if (pin)
            ips.removeIf([&pin](const QString& ip) { return sameAddress(ip, *pin); });
        if (!ips.isEmpty()) {
            const std::optional<KeeperTest> t = test(KeeperStage::Standbys, ips, m_options.standbyRepeat);
            if (!t)
                return interrupted();
            m_standbyTest = *t;
            run.standbysTested = int(ips.size());
            run.standbysPassed = int(t->passed.size());
            if (!m_options.dryRun) {
                // The list keeps those that still pass, with their new times, until the next
                // full test refreshes it.
                QList<StandbyAddress> still;
                for (const KeeperProbe& p : t->passed)
                    still.append({p.address, *p.mean});
                // The original list's time is passed on, not the time of this re-test.
                if (const QString why =
                        StandbyList::fromResults(standbys.host, still, standbys.time).save(folder());
                    !why.isEmpty())
                    m_recordError = why;
            }
            // Only the fastest passing standby is weighed; when it is over the limit the full test
            // runs even though others passed.
            if (!t->passed.isEmpty() && withinLimit(t->passed.first(), m_options.maxMs))
                return pinAddress(run, t->passed.first(), KeeperRun::Outcome::Switched);
        }
    }

    // Without a candidates hook the list is empty, which ends in NonePassed rather than
    // Interrupted.
    const std::optional<QStringList> candidates = m_hooks.candidates ? m_hooks.candidates() : QStringList();
    if (!candidates)
        return interrupted();
    const std::optional<KeeperTest> t = test(KeeperStage::Candidates, *candidates, m_options.repeat);
    // With no candidates, a missing test result is not taken as a stop.
    if (!t && !candidates->isEmpty())
        return interrupted();
    m_candidateTest = t.value_or(KeeperTest{});
    run.candidatesTested = int(candidates->size());
    run.candidatesPassed = int(m_candidateTest.passed.size());
    if (m_candidateTest.passed.isEmpty()) {
        run.outcome = KeeperRun::Outcome::NonePassed;
        return run;
    }
    if (!m_options.dryRun) {
        QList<StandbyAddress> passed;
        for (const KeeperProbe& p : std::as_const(m_candidateTest.passed))
            passed.append({p.address, *p.mean});
        // The full test replaces the standby list with every passing candidate, fastest first.
        if (const QString why = StandbyList::fromResults(m_options.probeHost, passed).save(folder());
            !why.isEmpty())
            m_recordError = why;
    }
    // passed is fastest first, so its first probe is the one pinned.
    return pinAddress(run, m_candidateTest.passed.first(), KeeperRun::Outcome::Pinned);
}

KeeperRun Keeper::pinAddress(KeeperRun run, const KeeperProbe& best, KeeperRun::Outcome outcome)
{
    if (m_options.dryRun) {
        run.outcome = KeeperRun::Outcome::WouldPin;
        run.address = best.address;
        run.mean = best.mean;
        return run;
    }
    // The run's only write; the hook, when set, takes the place of pin_hosts.
    m_hostsResult = m_hooks.pin
                        ? m_hooks.pin(best.address)
                        : pin_hosts(m_options.hostsPath, best.address, m_options.hosts, m_options.rule);
    if (!m_hostsResult.ok()) {
        run.outcome = m_hostsResult.status == HostsResult::Status::Reverted
                          ? KeeperRun::Outcome::WriteReverted
                          : KeeperRun::Outcome::WriteFailed;
        run.detail = m_hostsResult.detail;
        run.version = m_hostsResult.version;
        return run;
    }
    run.address = best.address;
    run.mean = best.mean;
    run.version = m_hostsResult.version;
    // Write::None means the file already had this pin, so no replaced-content hash is stored.
    if (m_hostsResult.write == HostsResult::Write::None) {
        run.outcome = KeeperRun::Outcome::AlreadyPinned;
        return run;
    }
    run.outcome = outcome;
    // The bytes read before this write become the hash that a later notice() compares with.
    run.replacedSha256 = hexSha256(m_fileBytes);
    return run;
}

void Keeper::finish(KeeperRun& run, qint64 elapsedMs)
{
    run.durationMs = elapsedMs;
    // The hash is taken after any write, so it shows what this run left; an empty hash leaves the
    // field as loaded.
    if (const QByteArray sha = hosts_file_sha256(m_options.hostsPath); !sha.isEmpty())
        run.fileSha256 = sha.toHex();
    // A dry run records nothing, so recordError stays empty.
    if (m_options.dryRun)
        return;
    if (const QString why = KeeperLog::append(folder(), run); !why.isEmpty())
        m_recordError = why;
}
