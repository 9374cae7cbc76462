#include "AppIcon.h"

QIcon appIcon()
{
    return iconFromSvg(QStringLiteral(":/images/icons/icon.svg"), QStringLiteral(":/images/icons/icon.png"));
}

QIcon iconFromSvg(const QString& svgPath, const QString& pngPath)
{
    // Without the SVG engine (Debian: libqt6svg6) the SVG yields an icon with nothing in it;
    // where no engine reads SVG at all (the Windows build), one that is not null but draws
    // nothing.
    QIcon icon(svgPath);
    if (icon.isNull() || icon.pixmap(QSize(16, 16)).isNull())
        return QIcon(pngPath);
    return icon;
}
