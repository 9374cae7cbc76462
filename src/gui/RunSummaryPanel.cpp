/*
 * A framed panel that holds a wrapping, selectable plain-text label and a close button. It starts
 * hidden; showSummary fills the label and shows the panel, and the close button or dismiss hides
 * it and clears the label again.
 */
#include "RunSummaryPanel.h"

#include "util/VisibleText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

RunSummaryPanel::RunSummaryPanel(QWidget* parent)
    : QFrame(parent), m_label(new QLabel(this)), m_close(new QToolButton(this))
{
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    m_label->setObjectName(QStringLiteral("labRunSummary"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Wrapped text must not make the window wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setMinimumWidth(0);
    m_close->setObjectName(QStringLiteral("btnRunSummary_Close"));
    m_close->setAutoRaise(true);
    const QIcon icon = style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this);
    // Some styles have no close icon, so the button falls back to a text glyph rather than showing
    // nothing.
    if (icon.isNull())
        m_close->setText(QStringLiteral("\u00d7"));
    else
        m_close->setIcon(icon);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_close, &QToolButton::clicked, this, &RunSummaryPanel::dismiss);
    hide();
}

void RunSummaryPanel::showSummary(const QString& text)
{
    m_label->setText(visible_text(text));
    show();
}

void RunSummaryPanel::dismiss()
{
    hide();
    m_label->clear();
}

QString RunSummaryPanel::text() const
{
    // A hidden panel reports no text even if the label still holds some, so callers need not check
    // visibility themselves.
    return isHidden() ? QString() : m_label->text();
}
