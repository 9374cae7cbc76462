#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The icon in the desktop's tray: the program's icon with a small badge for the pin's
// health, a tooltip that says it, the menu Open, Test now, Re-pin now and Quit, and the
// desktop's notifications. It only presents; the window decides and acts on its signals.
// Texts are looked up in the context TrayIcon.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    enum class Badge
    {
        None,    // nothing known about the pin
        Healthy, // the keeper's last check passed
        Problem, // it failed, nothing passed, or a write was blocked
    };

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a tray now; tests decide it (1 or 0; -1 asks the desktop).
    static bool available();
    static void setAvailableForTesting(int available);

    // The program's icon with the badge drawn over its lower right corner.
    static QIcon badgedIcon(Badge badge);

    void show();
    void hide();
    bool isVisible() const;

    void setHealth(Badge badge, const QString& toolTip);
    Badge badge() const { return m_badge; }
    QString toolTip() const;
    // Test now and Re-pin now wait while the window is busy.
    void setActionsEnabled(bool enabled);
    // A notification of the desktop; `warning` for what went wrong.
    void notify(const QString& title, const QString& text, bool warning);
    void retranslate();

    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* systemTrayIcon() const { return m_icon; }

signals:
    void openRequested();
    void testRequested();
    void repinRequested();
    void quitRequested();
    // What the last notification said, for whoever keeps an account of them.
    void notified(const QString& title, const QString& text);

private:
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QAction* m_open;
    QAction* m_test;
    QAction* m_repin;
    QAction* m_quit;
    Badge m_badge = Badge::None;
};
