#pragma once

#include <QLabel>

// A one-line label that shortens its text with an ellipsis to fit its width and never
// asks its layout for more room. It shows plain text, with hidden characters (controls,
// bidirectional and other format characters, visible_text) escaped: the log line of the
// status bar holds addresses from downloaded lists.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    void setText(const QString& text);
    QString fullText() const { return _full_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _update_elide();

    Qt::TextElideMode _mode;
    QString _full_text;
};
