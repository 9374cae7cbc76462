#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

// The account of the last speed test or scan, above the status bar. The status bar's own
// message gives way to the status tips of menus and buttons, and the account is what the
// user reads while looking for the next step in those menus; here it stays until the next
// run starts or the user closes it. The text is shown as plain text, wrapped, and can be
// selected and copied; hidden characters are escaped (it may quote a server's words).
class RunSummaryPanel : public QFrame
{
    Q_OBJECT
public:
    explicit RunSummaryPanel(QWidget* parent = nullptr);

    // Shows the panel with `text`.
    void showSummary(const QString& text);
    // Hides the panel and forgets its text.
    void dismiss();
    // The text shown; empty while the panel is hidden.
    QString text() const;

    QToolButton* closeButton() const { return m_close; }

private:
    QLabel* m_label;
    QToolButton* m_close;
};
