#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The descendant of `parent` with this object name and type. A missing widget ends the
// test run at once with its name: a renamed form widget must not pass unnoticed.
template <typename T> T* findWidget(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return found;
}
