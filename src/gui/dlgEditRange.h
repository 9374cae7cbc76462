#pragma once

#include "settings/constants.h"

#include <QDialog>

// Both dialog forms generate a class named Ui_Dialog with inline members; each is kept in
// its own namespace so the two definitions never meet at link time.
namespace dlgEditRangeForm {
class Ui_Dialog;
}

// Edits a list of scan ranges in a two-column table: range text with an enabled check
// box, and a note. Texts are not checked here; the scan does that when it starts.
class dlgEditRange : public QDialog
{
    Q_OBJECT
public:
    dlgEditRange(QWidget* parent, const ScanRangeList& initial_ranges);
    ~dlgEditRange() override;

    // The table as it stands, row by row, texts unchanged.
    ScanRangeList get_ranges() const;

    dlgEditRangeForm::Ui_Dialog* ui;

private slots:
    void on_btnAdd_clicked();
    void on_btnRemove_clicked();
    void on_btnReset_clicked();
    void on_btnClear_clicked();

private:
    void _fill(const ScanRangeList& ranges);
    void _fit_range_column();
};
