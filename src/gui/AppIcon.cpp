#include "AppIcon.h"

#include <QDir>
#include <QFileInfo>

QIcon appIcon()
{
    return iconFromSvg(QStringLiteral(":/images/icons/icon.svg"), QStringLiteral(":/images/icons/sizes"));
}

QIcon iconFromSvg(const QString& svgPath, const QString& pngFolder)
{
    // Without the SVG engine (Debian: libqt6svg6; the Windows build has none) the SVG yields
    // an icon with nothing in it.
    QIcon icon(svgPath);
    if (!icon.isNull())
        return icon;
    const QFileInfoList pngs = QDir(pngFolder).entryInfoList({QStringLiteral("*.png")}, QDir::Files);
    for (const QFileInfo& png : pngs)
        icon.addFile(png.filePath());
    return icon;
}
