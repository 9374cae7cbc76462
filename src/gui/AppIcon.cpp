#include "AppIcon.h"

#include <QDir>
#include <QFileInfo>

QIcon appIcon()
{
    return iconFromSvg(QStringLiteral(":/images/icons/icon.svg"), QStringLiteral(":/images/icons/sizes"));
}

QIcon iconFromSvg(const QString& svgPath, const QString& pngFolder)
{
    // Without the SVG engine (Debian: libqt6svg6; the Windows build has none) the SVG gives an
    // icon that draws nothing, and whether it counts as null depends on the Qt build.
    const QIcon svg(svgPath);
    if (!svg.isNull() && !svg.pixmap(QSize(16, 16)).isNull())
        return svg;
    QIcon icon;
    const QFileInfoList pngs = QDir(pngFolder).entryInfoList({QStringLiteral("*.png")}, QDir::Files);
    for (const QFileInfo& png : pngs)
        icon.addFile(png.filePath());
    return icon;
}
