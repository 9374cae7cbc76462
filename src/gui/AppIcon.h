#pragma once

#include <QIcon>
#include <QString>

// The program's icon: drawn from its SVG at every size and screen scale, so it stays
// sharp on a scaled display. Where Qt has no SVG icon engine (the Windows build) the PNGs
// rendered from it at the icon theme's sizes, 16 to 256 px, stand in.
QIcon appIcon();

// The same rule for any SVG file and a folder of PNG files.
QIcon iconFromSvg(const QString& svgPath, const QString& pngFolder);
