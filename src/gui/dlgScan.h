#pragma once

#include "settings/constants.h"

#include <QDialog>

// See dlgEditRange.h: each dialog form lives in its own namespace.
namespace dlgScanForm {
class Ui_Dialog;
}

// Options of a range scan and the list of ranges (edited in dlgEditRange). Starts and
// stores nothing: the caller reads the widgets and `ip_ranges` after acceptance.
class dlgScan : public QDialog
{
    Q_OBJECT
public:
    dlgScan(QWidget* parent, const ScanRangeList& ip_ranges);
    ~dlgScan() override;

    ScanRangeList ip_ranges;
    dlgScanForm::Ui_Dialog* ui;

public slots:
    void _update_range_count();

private slots:
    void on_btnEditRanges_clicked();
};
