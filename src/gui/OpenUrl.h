#pragma once

#include <QString>

// Opens a web address in the desktop's default browser. When nothing opens it, nothing
// is reported.
void open_url(const QString& url);
