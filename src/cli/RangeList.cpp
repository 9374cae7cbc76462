/*
 * Turns range texts, from the command line or from the stored settings, into networks through
 * IpNetwork::read, stopping at the first text that does not read. A refused range is reported
 * through CliOutput::error with a reason that reasonText picks from the error kind. The caller
 * then gets no list at all, rather than the ranges that did read.
 */
#include "RangeList.h"

#include "CliOutput.h"
#include "CliText.h"

namespace {

// Why `text` was refused, in the language of the messages.
QString reasonText(const QString& text, const RangeReadResult& r)
{
    // Each known kind gets its own translated wording; RangeError::None and any other value leave
    // the switch and fall back to the reader's own reason text.
    switch (r.error) {
    case RangeError::None:
        break;
    case RangeError::Empty:
        return CliText::tr("the range is empty");
    case RangeError::Blank:
        return CliText::tr("the range contains a blank");
    case RangeError::ManySlashes:
        return CliText::tr("the range contains more than one \"/\"");
    case RangeError::ZoneSuffix:
        return CliText::tr("a zone suffix (\"%\") is not accepted");
    case RangeError::BadAddress:
        return CliText::tr("\"%1\" is not an IPv4 or IPv6 address").arg(r.subject);
    case RangeError::BadPrefix:
        return text.contains(u':') ? CliText::tr("\"%1\" is not a prefix length from 0 to 128").arg(r.subject)
                                   : CliText::tr("\"%1\" is not a prefix length from 0 to 32, a netmask or a "
                                                 "host mask")
                                         .arg(r.subject);
    case RangeError::HostBitsSet:
        return CliText::tr("host bits are set (the network would be %1)").arg(r.subject);
    }
    return r.reason;
}

} // namespace

std::optional<QList<IpNetwork>> readRanges(const QStringList& texts)
{
    QList<IpNetwork> networks;
    networks.reserve(texts.size());
    // An empty list of texts yields an empty list, not nullopt.
    for (const QString& text : texts) {
        const RangeReadResult r = IpNetwork::read(text);
        if (!r) {
            CliOutput::error(CliText::tr("invalid range \"%1\": %2").arg(text, reasonText(text, r)));
            return std::nullopt;
        }
        networks.append(*r.network);
    }
    return networks;
}

std::optional<QList<IpNetwork>> readStoredRanges(const StoredSettings& stored)
{
    QList<IpNetwork> networks;
    for (const ScanRangeEntry& entry : stored.scanRanges) {
        // Disabled entries are skipped without being read, so an invalid range that is switched
        // off never stops the command.
        if (!entry.enabled)
            continue;
        const RangeReadResult r = IpNetwork::read(entry.range);
        if (!r) {
            CliOutput::error(CliText::tr("invalid range \"%1\" in the settings: %2")
                                 .arg(entry.range, reasonText(entry.range, r)));
            return std::nullopt;
        }
        networks.append(*r.network);
    }
    // Unlike readRanges, an empty result is refused here, for example when every stored range is
    // disabled.
    if (networks.isEmpty()) {
        CliOutput::error(CliText::tr("no RANGE given and no range is enabled in the settings"));
        return std::nullopt;
    }
    return networks;
}
