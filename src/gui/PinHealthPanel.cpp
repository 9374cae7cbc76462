/*
 * A framed row of badge and wrapping plain-text label, hidden from construction until showHealth
 * gets a KeeperHealth worth displaying. The level is stored before that check, so level() stays
 * current while the panel is hidden, and text() reports empty then.
 */
#include "PinHealthPanel.h"

#include "TrayIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

PinHealthPanel::PinHealthPanel(QWidget* parent)
    : QFrame(parent), m_badge(new QLabel(this)), m_label(new QLabel(this))
{
    setFrameShape(QFrame::StyledPanel);
    m_badge->setObjectName(QStringLiteral("labPinHealthBadge"));
    m_label->setObjectName(QStringLiteral("labPinHealth"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapped text must not make the window wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setMinimumWidth(0);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addWidget(m_label, 1);
    // Starts hidden; only showHealth makes it appear.
    hide();
}

void PinHealthPanel::showHealth(const KeeperHealth& health)
{
    m_level = health.level();
    if (!health.worthShowing()) {
        hide();
        m_label->clear();
        return;
    }
    // Healthy and Problem get their own badges; any other level gets Badge::None.
    const TrayIcon::Badge badge = m_level == KeeperHealth::Level::Healthy   ? TrayIcon::Badge::Healthy
                                  : m_level == KeeperHealth::Level::Problem ? TrayIcon::Badge::Problem
                                                                            : TrayIcon::Badge::None;
    // A square badge at the style's small-icon size.
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_badge->setPixmap(TrayIcon::badgedIcon(badge).pixmap(size, size));
    // One line where it fits: the parts side by side.
    QString line = health.text();
    // For example, "a\nb" becomes "a  ·  b" on one line.
    line.replace(u'\n', QStringLiteral("  \u00b7  "));
    m_label->setText(line);
    show();
}

QString PinHealthPanel::text() const
{
    // Goes by visibility rather than the label, so a hidden panel always reports empty text.
    return isHidden() ? QString() : m_label->text();
}
