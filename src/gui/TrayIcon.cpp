/*
 * Wraps a QSystemTrayIcon with a four-action context menu. The menu's triggers, clicks on the icon
 * and clicks on its notifications are all forwarded as request signals. setHealth swaps in a
 * badged icon drawn on demand, and notify shows a desktop message and repeats it through notified.
 * The menu is created without a parent, so this object owns it and deletes it. A process-wide
 * override lets tests force tray availability.
 */
#include "TrayIcon.h"

#include "AppIcon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {
// -1 asks the desktop; 1 forces a tray and any other non-negative value forces none.
int g_available = -1;
} // namespace

bool TrayIcon::available()
{
    if (g_available >= 0)
        return g_available == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailableForTesting(int available)
{
    g_available = available;
}

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(this)), m_menu(new QMenu), m_open(new QAction(m_menu)),
      m_test(new QAction(m_menu)), m_repin(new QAction(m_menu)), m_quit(new QAction(m_menu))
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_open->setObjectName(QStringLiteral("actTrayOpen"));
    m_test->setObjectName(QStringLiteral("actTrayTest"));
    m_repin->setObjectName(QStringLiteral("actTrayRepin"));
    m_quit->setObjectName(QStringLiteral("actTrayQuit"));
    QFont bold = m_open->font();
    bold.setBold(true);
    m_open->setFont(bold);
    m_menu->addAction(m_open);
    m_menu->addSeparator();
    m_menu->addAction(m_test);
    m_menu->addAction(m_repin);
    m_menu->addSeparator();
    m_menu->addAction(m_quit);
    connect(m_open, &QAction::triggered, this, &TrayIcon::openRequested);
    connect(m_test, &QAction::triggered, this, &TrayIcon::testRequested);
    connect(m_repin, &QAction::triggered, this, &TrayIcon::repinRequested);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    // A click on the icon opens the window, as Open does; the menu is on the other button.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
    // A click on a notification leads to the window, where the health is shown in full.
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::openRequested);
    m_icon->setContextMenu(m_menu);
    m_icon->setIcon(badgedIcon(Badge::None));
    retranslate();
}

TrayIcon::~TrayIcon()
{
    // The menu has no parent widget: the tray only borrows it.
    m_icon->setContextMenu(nullptr);
    delete m_menu;
}

void TrayIcon::retranslate()
{
    m_open->setText(tr("打开 Pinglark"));
    m_test->setText(tr("立即测速"));
    m_repin->setText(tr("立即重新固定"));
    m_quit->setText(tr("退出"));
    // Sets the name only when there is no tooltip yet, so a health tooltip from setHealth survives
    // a language change.
    if (m_icon->toolTip().isEmpty())
        m_icon->setToolTip(QStringLiteral("Pinglark"));
}

QIcon TrayIcon::badgedIcon(Badge badge)
{
    const QIcon base = appIcon();
    if (badge == Badge::None)
        return base;
    QIcon icon;
    // Each common tray size is painted separately, so the badge's strokes stay sharp instead of
    // being scaled down from one large image.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        base.paint(&p, QRect(0, 0, size, size));
        // A disc in the lower right corner, ringed in white so that it stands out on any
        // panel: a tick on green, an exclamation mark on red.
        const qreal d = size * 0.56;
        const QRectF disc(size - d, size - d, d, d);
        // The ring's width grows with the size but is at least one pixel: 16 gives 1, 48 gives 3.
        p.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        p.setBrush(badge == Badge::Healthy ? QColor(0x1e, 0x8e, 0x3e) : QColor(0xd9, 0x30, 0x25));
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        // The symbol's stroke scales with the disc, at least 1.5 px; the round cap makes the
        // single point of the exclamation mark come out as a dot.
        p.setPen(QPen(Qt::white, std::max(1.5, d / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF c = disc.center();
        const qreal r = d / 2;
        if (badge == Badge::Healthy) {
            QPainterPath tick;
            tick.moveTo(c.x() - r * 0.45, c.y() + r * 0.02);
            tick.lineTo(c.x() - r * 0.1, c.y() + r * 0.36);
            tick.lineTo(c.x() + r * 0.48, c.y() - r * 0.34);
            p.drawPath(tick);
        } else {
            p.drawLine(QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x(), c.y() + r * 0.1));
            p.drawPoint(QPointF(c.x(), c.y() + r * 0.45));
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void TrayIcon::show()
{
    m_icon->show();
}

void TrayIcon::hide()
{
    m_icon->hide();
}

bool TrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

void TrayIcon::setHealth(Badge badge, const QString& toolTip)
{
    // Redraws only when the badge changes or the icon is empty, so repeated updates with the same
    // badge do not repaint six pixmaps.
    if (badge != m_badge || m_icon->icon().isNull())
        m_icon->setIcon(badgedIcon(badge));
    m_badge = badge;
    // An empty tooltip falls back to the program's name, so the icon always has one.
    m_icon->setToolTip(toolTip.isEmpty() ? QStringLiteral("Pinglark") : toolTip);
}

QString TrayIcon::toolTip() const
{
    return m_icon->toolTip();
}

void TrayIcon::setActionsEnabled(bool enabled)
{
    m_test->setEnabled(enabled);
    m_repin->setEnabled(enabled);
}

void TrayIcon::notify(const QString& title, const QString& text, bool warning)
{
    // Warnings ask to stay 20 seconds and other messages 10; the timeout is in milliseconds.
    m_icon->showMessage(title, text, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                        warning ? 20000 : 10000);
    emit notified(title, text);
}
