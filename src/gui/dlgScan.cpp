/*
 * Holds the scan options and a working copy of the range list. The edit button's text counts the
 * enabled ranges and all ranges. Editing goes through dlgEditRange, whose result replaces
 * ip_ranges only when accepted.
 */
#include "dlgScan.h"
#include "dlgScanForm.h"

#include "dlgEditRange.h"

#include <algorithm>

dlgScan::dlgScan(QWidget* parent, const ScanRangeList& ip_ranges)
    : QDialog(parent), ip_ranges(ip_ranges), ui(new dlgScanForm::Ui_Dialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("扫描"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    _update_range_count();
}

dlgScan::~dlgScan()
{
    delete ui;
}

void dlgScan::_update_range_count()
{
    const auto enabled = std::count_if(ip_ranges.cbegin(), ip_ranges.cend(),
                                       [](const ScanRangeEntry& e) { return e.enabled; });
    // For example, 3 of 5 ranges enabled shows "编辑... (3/5)".
    ui->btnEditRanges->setText(
        QStringLiteral("%1 (%2/%3)")
            .arg(tr("编辑..."), QString::number(enabled), QString::number(ip_ranges.size())));
}

void dlgScan::on_btnEditRanges_clicked()
{
    dlgEditRange editor(this, ip_ranges);
    // A cancelled edit leaves ip_ranges and the count as they were.
    if (editor.exec() != QDialog::Accepted)
        return;
    ip_ranges = editor.get_ranges();
    _update_range_count();
}
