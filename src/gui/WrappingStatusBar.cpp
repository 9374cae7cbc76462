/*
 * A status bar that paints its own message with word wrap. Whenever the message or the width
 * changes, it raises its minimum height to fit the wrapped text, capped at kMaxLines lines. With
 * no message it drops that request and leaves the painting to the base class.
 */
#include "WrappingStatusBar.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <climits>

WrappingStatusBar::WrappingStatusBar(QWidget* parent) : QStatusBar(parent)
{
    connect(this, &QStatusBar::messageChanged, this, [this] { _fit(); });
}

QRect WrappingStatusBar::_text_rect() const
{
    return contentsRect().adjusted(2, 2, -2, -2);
}

void WrappingStatusBar::_fit()
{
    const QString text = currentMessage();
    if (text.isEmpty()) {
        setMinimumHeight(0);
        return;
    }
    const QRect area = _text_rect();
    const QFontMetrics metrics = fontMetrics();
    const int needed =
        metrics.boundingRect(QRect(0, 0, std::max(area.width(), 1), INT_MAX), Qt::TextWordWrap, text)
            .height();
    const int lines = std::min(needed, kMaxLines * metrics.lineSpacing());
    // Adds back what lies outside the text area: three 16 px lines in a bar 6 px taller than its
    // text area ask for 54.
    setMinimumHeight(lines + (height() - area.height()));
    update();
}

void WrappingStatusBar::resizeEvent(QResizeEvent* event)
{
    QStatusBar::resizeEvent(event);
    // A narrower window needs more lines for the same message.
    _fit();
}

void WrappingStatusBar::paintEvent(QPaintEvent* event)
{
    const QString text = currentMessage();
    if (text.isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &opt, &p, this);
    p.setPen(palette().windowText().color());
    p.drawText(_text_rect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextWordWrap, text);
}
