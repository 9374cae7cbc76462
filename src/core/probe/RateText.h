#pragma once

#include <QString>

// A rate of new connections as people read it, without trailing zeros: "10", "2.5",
// "0.63", "1250".
QString rate_text(double perSecond);
