#pragma once

#include <QIcon>
#include <QString>

// The program's icon: drawn from its SVG at every size and screen scale, so it stays
// sharp on a scaled display. Where Qt has no SVG icon engine the 48 px PNG stands in.
QIcon appIcon();

// The same rule for any pair of files.
QIcon iconFromSvg(const QString& svgPath, const QString& pngPath);
