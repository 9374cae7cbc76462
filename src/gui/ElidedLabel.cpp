/*
 * Keeps the escaped full text apart from what QLabel shows, and re-elides it into QLabel's own
 * text on every setText and resize.
 */
#include "ElidedLabel.h"

#include "util/VisibleText.h"

#include <QFontMetrics>
#include <QResizeEvent>

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), _mode(mode)
{
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setMinimumWidth(0);
    // The Ignored horizontal policy lets the layout shrink the label below its text's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    _full_text = visible_text(text);
    _update_elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _update_elide();
}

void ElidedLabel::_update_elide()
{
    // Before the label has any width, the full text is shown unshortened.
    if (width() > 0)
        QLabel::setText(fontMetrics().elidedText(_full_text, _mode, width()));
    else
        QLabel::setText(_full_text);
}
