#include "dlgEditRange.h"
#include "dlgEditRangeForm.h"

dlgEditRange::dlgEditRange(QWidget* parent, const ScanRangeList& initial_ranges)
    : QDialog(parent), ui(new dlgEditRangeForm::Ui_Dialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("更新"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    ui->rangesTable->setHorizontalHeaderLabels({tr("IP 段"), tr("备注")});
    ui->rangesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _fill(initial_ranges);
}

dlgEditRange::~dlgEditRange()
{
    delete ui;
}

void dlgEditRange::_fill(const ScanRangeList& ranges)
{
    QTableWidget* table = ui->rangesTable;
    table->setRowCount(int(ranges.size()));
    for (int row = 0; row < ranges.size(); ++row) {
        const ScanRangeEntry& e = ranges.at(row);
        auto* range = new QTableWidgetItem(e.range);
        range->setCheckState(e.enabled ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, range);
        table->setItem(row, 1, new QTableWidgetItem(e.note));
    }
}

ScanRangeList dlgEditRange::get_ranges() const
{
    const QTableWidget* table = ui->rangesTable;
    ScanRangeList out;
    out.reserve(table->rowCount());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* range = table->item(row, 0);
        const QTableWidgetItem* note = table->item(row, 1);
        out.append({range && range->checkState() == Qt::Checked, range ? range->text() : QString(),
                    note ? note->text() : QString()});
    }
    return out;
}

void dlgEditRange::on_btnAdd_clicked()
{
    QTableWidget* table = ui->rangesTable;
    const int row = table->rowCount();
    table->insertRow(row);
    auto* range = new QTableWidgetItem(QString());
    range->setCheckState(Qt::Checked);
    table->setItem(row, 0, range);
    table->setItem(row, 1, new QTableWidgetItem(QString()));
    table->setCurrentItem(range);
    table->editItem(range);
}

void dlgEditRange::on_btnRemove_clicked()
{
    const int row = ui->rangesTable->currentRow();
    if (row >= 0)
        ui->rangesTable->removeRow(row);
}

void dlgEditRange::on_btnReset_clicked()
{
    _fill(DefaultConfig().scan_ranges);
}

void dlgEditRange::on_btnClear_clicked()
{
    ui->rangesTable->setRowCount(0);
}
