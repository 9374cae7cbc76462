#pragma once

#include "probe/PinCheck.h"
#include "probe/PinChoice.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// How the command line tells what the check of the names before a pin found.
namespace PinCheckReport {

// Why a name failed: "KIND (MESSAGE)", or the kind alone; a server's text escaped.
QString failureText(const PinCheck::Name& name);

// "NAME failed its check on ADDRESS: WHY; it is not pinned" on standard error, for each
// name that failed.
void reportFailures(const PinCheck& check);

// {"host", "kind", "message"} of each name that failed.
QJsonArray failuresJson(const PinCheck& check);
// [{"address", "passed": [HOST...], "failed": [...]}] of every address checked.
QJsonArray checkedJson(const PinChoice& choice);

} // namespace PinCheckReport
