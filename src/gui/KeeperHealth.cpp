/*
 * Turns the gathered Facts (the pin, a hosts read error, the recorded KeeperRuns and the schedule
 * state) into a health level and the text, tooltip and notices the window shows. level() judges
 * from the first run that actually checked, and text() joins the pin, last-run and schedule lines.
 * runText() phrases one run, and notice() reuses it for the runs worth a popup. mark() and since()
 * let a caller remember a run and later keep only runs after it.
 */
#include "KeeperHealth.h"

#include "ip/IpAddress.h"
#include "probe/TimeRepr.h"
#include "util/TextFill.h"
#include "util/VisibleText.h"

namespace {

// Compares the texts as parsed addresses when both parse, so two spellings of one IPv6 address
// match. If either text fails to parse, the comparison falls back to exact text.
bool sameAddress(const QString& a, const QString& b)
{
    const std::optional<IpAddress> x = IpAddress::fromString(a);
    const std::optional<IpAddress> y = IpAddress::fromString(b);
    return x && y ? *x == *y : a == b;
}

// A run without a mean shows a question mark in place of a time.
QString meanText(const std::optional<double>& mean)
{
    return mean ? time_repr(*mean) : QStringLiteral("?");
}

} // namespace

KeeperHealth::KeeperHealth(Facts facts) : m_facts(std::move(facts)) {}

// Returns the first run in list order that is neither Interrupted nor WouldPin, or nullptr when
// the list is empty or holds only those.
const KeeperRun* KeeperHealth::lastCheck() const
{
    for (const KeeperRun& run : m_facts.runs) {
        if (run.outcome != KeeperRun::Outcome::Interrupted && run.outcome != KeeperRun::Outcome::WouldPin)
            return &run;
    }
    return nullptr;
}

// The order matters. A hosts read error outranks everything, and no real check gives Unknown. A
// failed check or a missing pin is a Problem. A healthy check counts only if it checked the
// address pinned now.
KeeperHealth::Level KeeperHealth::level() const
{
    if (!m_facts.hostsError.isEmpty())
        return Level::Problem;
    const KeeperRun* last = lastCheck();
    if (!last)
        return Level::Unknown;
    if (!last->healthy() || !m_facts.pinned)
        return Level::Problem;
    // Pinned by hand, or by the window, since the last check: nothing is known of it yet.
    return sameAddress(*m_facts.pinned, last->address) ? Level::Healthy : Level::Unknown;
}

// Shown once any run is recorded or the schedule is on.
bool KeeperHealth::worthShowing() const
{
    return !m_facts.runs.isEmpty() || m_facts.schedule.on();
}

// Every outside text passes through visible_text before it is placed in a message.
QString KeeperHealth::pinText() const
{
    if (!m_facts.hostsError.isEmpty())
        return fillPlaceholders(tr("无法读取 Hosts 文件：%s"), {visible_text(m_facts.hostsError)});
    if (!m_facts.pinned)
        return fillPlaceholders(tr("%s 未固定"), {visible_text(m_facts.host)});
    return visible_text(m_facts.host) + QStringLiteral(" \u2192 ") + visible_text(*m_facts.pinned);
}

QString KeeperHealth::checkText() const
{
    // Unlike level(), this takes the first run whatever its outcome, so an interrupted or WouldPin
    // run is still shown as the last check.
    const KeeperRun* last = m_facts.runs.isEmpty() ? nullptr : &m_facts.runs.first();
    if (!last)
        return {};
    return fillPlaceholders(tr("上次检查 %s：%s"), {timeText(last->time), runText(*last)});
}

QString KeeperHealth::scheduleText() const
{
    const RepinScheduleState& s = m_facts.schedule;
    switch (s.status) {
    case RepinScheduleState::Status::On: {
        // An interval of zero or less is left out of the line; otherwise %n picks the plural form
        // for the hour count.
        if (s.everyHours <= 0)
            return s.nextRun ? fillPlaceholders(tr("定时检查：已开启，下次 %s"), {timeText(*s.nextRun)})
                             : tr("定时检查：已开启");
        if (s.nextRun)
            return fillPlaceholders(tr("定时检查：每 %n 小时，下次 %s", nullptr, s.everyHours),
                                    {timeText(*s.nextRun)});
        return tr("定时检查：每 %n 小时", nullptr, s.everyHours);
    }
    case RepinScheduleState::Status::Off:
        return tr("定时检查：未开启");
    case RepinScheduleState::Status::NoScheduler:
        return fillPlaceholders(tr("定时检查：此系统上不可用（%s）"), {visible_text(s.detail)});
    case RepinScheduleState::Status::Unknown:
        break;
    }
    // An Unknown status without detail gives an empty line, which text() drops.
    return s.detail.isEmpty() ? QString()
                              : fillPlaceholders(tr("定时检查：无法查询（%s）"), {visible_text(s.detail)});
}

QString KeeperHealth::text() const
{
    // Empty lines are removed; for example, with no runs and an Unknown schedule without detail,
    // only the pin line remains.
    QStringList lines{pinText(), checkText(), scheduleText()};
    lines.removeAll(QString());
    return lines.join(u'\n');
}

QString KeeperHealth::toolTip() const
{
    return QStringLiteral("Pinglark\n") + text();
}

QString KeeperHealth::timeText(const QDateTime& utc)
{
    // Converted to local time and shown to the minute.
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString KeeperHealth::runText(const KeeperRun& run)
{
    using O = KeeperRun::Outcome;
    // The message is built in order: what the run noticed about the hosts file, then the reason it
    // acted, then what it did. Unknown notice codes are skipped.
    QStringList parts;
    for (const QString& n : run.noticed) {
        if (n == u"pin-removed")
            parts.append(tr("上次固定的 IP 已被删除"));
        else if (n == u"pin-replaced")
            parts.append(tr("上次固定的 IP 已被替换"));
        else if (n == u"file-reset")
            parts.append(tr("Hosts 文件已被还原"));
    }
    // Kept, Failed and Interrupted runs carry no reason part.
    if (run.outcome != O::Kept && run.outcome != O::Failed && run.outcome != O::Interrupted) {
        switch (run.reason) {
        case KeeperRun::Reason::PinFailed:
            // Without the earlier pin's record, this reason adds nothing.
            if (run.before)
                parts.append(fillPlaceholders(tr("%s 未通过（%s）"), {visible_text(run.before->address),
                                                                      visible_text(run.before->kind)}));
            break;
        case KeeperRun::Reason::PinSlow:
            if (run.before)
                parts.append(fillPlaceholders(
                    tr("%s 较慢（%s）"), {visible_text(run.before->address), meanText(run.before->mean)}));
            break;
        case KeeperRun::Reason::PinMissing:
            parts.append(tr("未固定任何 IP"));
            break;
        case KeeperRun::Reason::None:
            break;
        }
    }
    const QString address = visible_text(run.address);
    switch (run.outcome) {
    case O::Kept:
        parts.append(fillPlaceholders(tr("%s 通过（%s）"), {address, meanText(run.mean)}));
        break;
    case O::AlreadyPinned:
        parts.append(fillPlaceholders(tr("%s 仍是最快的（%s）"), {address, meanText(run.mean)}));
        break;
    case O::Switched:
        parts.append(fillPlaceholders(tr("已换用备用 IP %s（%s）"), {address, meanText(run.mean)}));
        break;
    case O::Pinned:
        parts.append(fillPlaceholders(tr("已固定完整测速中最快的 %s（%s）"), {address, meanText(run.mean)}));
        break;
    case O::NonePassed:
        // candidatesTested fills %n and selects the plural form.
        parts.append(tr("备用 IP 和 %n 个候选 IP 均未通过，Hosts 未改动", nullptr, run.candidatesTested));
        break;
    case O::WriteFailed:
        parts.append(fillPlaceholders(tr("无法写入 Hosts 文件：%s"), {visible_text(run.detail)}));
        break;
    case O::WriteReverted:
        parts.append(tr("写入后 Hosts 文件没有保留新内容（可能被安全软件拦截或还原）"));
        break;
    case O::Failed:
        parts.append(fillPlaceholders(tr("未能运行：%s"), {visible_text(run.detail)}));
        break;
    case O::Interrupted:
        parts.append(tr("被中断，Hosts 未改动"));
        break;
    case O::WouldPin:
        parts.append(fillPlaceholders(tr("将固定 %s（%s）"), {address, meanText(run.mean)}));
        break;
    }
    // The parts are joined with the translated comma.
    return parts.join(tr("，"));
}

std::optional<KeeperHealth::Notice> KeeperHealth::notice(const KeeperRun& run)
{
    using O = KeeperRun::Outcome;
    // The first host names the notice; value(0) gives an empty string when the run lists no hosts.
    const QString host = visible_text(run.hosts.value(0));
    const QString said = fillPlaceholders(tr("%s：%s。"), {host, runText(run)});
    // Switched and Pinned give a notice whose last field is false. NonePassed and the two write
    // failures give one whose last field is true, and every other outcome gives none.
    switch (run.outcome) {
    case O::Switched:
    case O::Pinned:
        return Notice{tr("已换用新的 IP"), said, false};
    case O::NonePassed:
        return Notice{tr("没有 IP 通过测试"), said + tr("请扫描或导入其他 IP 后再试。"), true};
    case O::WriteFailed:
        return Notice{tr("Hosts 写入被阻止"), said, true};
    case O::WriteReverted:
        return Notice{tr("Hosts 写入被阻止"), said + tr("请在安全软件中允许 Pinglark 修改 Hosts 文件。"),
                      true};
    default:
        return std::nullopt;
    }
}

// The run's time as UTC ISO text with milliseconds, which since() parses back to compare.
QString KeeperHealth::mark(const KeeperRun& run)
{
    return run.time.toUTC().toString(Qt::ISODateWithMs);
}

QList<KeeperRun> KeeperHealth::since(const QList<KeeperRun>& newestFirst, const QString& mark)
{
    // A mark that does not parse keeps every run.
    const QDateTime after = QDateTime::fromString(mark, Qt::ISODateWithMs);
    if (!after.isValid())
        return newestFirst;
    QList<KeeperRun> newer;
    for (const KeeperRun& run : newestFirst) {
        // Only strictly later runs are kept, so the run that gave the mark is not returned again;
        // their order is preserved.
        if (run.time > after)
            newer.append(run);
    }
    return newer;
}
