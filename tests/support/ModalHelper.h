#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <functional>
#include <memory>

// Modal dialogs block in exec(); tests reach them from a timer that polls the event loop
// (exec() runs one) until a modal widget of type T is active, then act on it once.
// The returned flag tells whether the action ran.
template <typename T> std::shared_ptr<bool> onNextModal(std::function<void(T*)> action, int timeoutMs = 10000)
{
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer(qApp);
    timer->setObjectName(QStringLiteral("modalWatcher"));
    timer->setInterval(10);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, deadline, ran, action = std::move(action)] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            *ran = true;
            action(w);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    return ran;
}

// Drops the watchers that are still waiting, so that none acts on a later test's dialogs.
inline void cancelModalWatchers()
{
    const auto timers =
        qApp->findChildren<QTimer*>(QStringLiteral("modalWatcher"), Qt::FindDirectChildrenOnly);
    for (QTimer* t : timers) {
        t->stop();
        t->deleteLater();
    }
}

// A dialog's widget by its object name; a missing widget is a broken form, so the test
// stops right there with the name.
template <typename T> T* child(const QObject* parent, const char* name)
{
    T* c = parent->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return c;
}
