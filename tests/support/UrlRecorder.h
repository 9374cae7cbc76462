#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the web browser: register it with QDesktopServices::setUrlHandler(scheme,
// &recorder, "open") and every address the program opens is recorded instead.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList urls;

public slots:
    void open(const QUrl& url) { urls.append(url.toString()); }
};
