#pragma once

#include "KeeperHealth.h"

#include <QFrame>

class QLabel;

// The pin's health in one line above the run's account: the address the hosts file pins,
// the keeper's last check and the schedule's next run, with a badge for how it stands. It
// shows only once there is something to say (a run of the keeper, or the schedule on);
// before, the window looks as it always did.
class PinHealthPanel : public QFrame
{
    Q_OBJECT
public:
    explicit PinHealthPanel(QWidget* parent = nullptr);

    void showHealth(const KeeperHealth& health);
    // The text shown; empty while the panel is hidden.
    QString text() const;
    KeeperHealth::Level level() const { return m_level; }

private:
    QLabel* m_badge;
    QLabel* m_label;
    KeeperHealth::Level m_level = KeeperHealth::Level::Unknown;
};
