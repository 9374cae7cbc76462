#pragma once

#include <QStatusBar>

// The main window's status bar, whose messages wrap onto more lines (up to kMaxLines)
// instead of being cut off at the window's edge: the end of a run says what went wrong
// and what to try next, which rarely fits one line. The window puts no permanent widgets
// into it, so a message has the whole width.
class WrappingStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    explicit WrappingStatusBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect _text_rect() const;
    // Asks for the height the current message needs; none when there is no message.
    void _fit();
};
