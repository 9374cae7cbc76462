/*
 * Opens the given text as a URL with the desktop's default handler.
 */
#include "OpenUrl.h"

#include <QDesktopServices>
#include <QUrl>

void open_url(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}
