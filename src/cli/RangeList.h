#pragma once

#include "ip/IpNetwork.h"
#include "StoredSettings.h"

#include <QList>
#include <QStringList>

#include <optional>

// Range texts read strictly into networks, in order. Prints which range is invalid and
// why, and returns nothing, at the first invalid one.
std::optional<QList<IpNetwork>> readRanges(const QStringList& texts);

// The ranges enabled in the settings, read the way the program's scan reads them.
std::optional<QList<IpNetwork>> readStoredRanges(const StoredSettings& stored);
