#include "RangeList.h"

#include "CliOutput.h"

std::optional<QList<IpNetwork>> readRanges(const QStringList& texts)
{
    QList<IpNetwork> networks;
    networks.reserve(texts.size());
    for (const QString& text : texts) {
        const RangeReadResult r = IpNetwork::read(text);
        if (!r) {
            CliOutput::error(QStringLiteral("invalid range \"%1\": %2").arg(text, r.reason));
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
        if (!entry.enabled)
            continue;
        const RangeReadResult r = IpNetwork::read(entry.range);
        if (!r) {
            CliOutput::error(
                QStringLiteral("invalid range \"%1\" in the settings: %2").arg(entry.range, r.reason));
            return std::nullopt;
        }
        networks.append(*r.network);
    }
    if (networks.isEmpty()) {
        CliOutput::error(QStringLiteral("no RANGE given and no range is enabled in the settings"));
        return std::nullopt;
    }
    return networks;
}
