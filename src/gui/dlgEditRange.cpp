/*
 * Loads a scan-range list into a two-column table: range text with an enabled check box, and a
 * note. get_ranges reads the table back in the same layout. The buttons add a checked empty row
 * and start editing it, remove the current row, reload the defaults or empty the table. Nothing is
 * applied until the caller takes get_ranges.
 */
#include "dlgEditRange.h"
#include "dlgEditRangeForm.h"

#include <QScrollBar>

dlgEditRange::dlgEditRange(QWidget* parent, const ScanRangeList& initial_ranges)
    : QDialog(parent), ui(new dlgEditRangeForm::Ui_Dialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("更新"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    ui->rangesTable->setHorizontalHeaderLabels({tr("IP 段"), tr("备注")});
    ui->rangesTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->rangesTable->setWordWrap(false);
    _fill(initial_ranges);
    _fit_range_column();
}

// The two columns share the width equally; an IPv6 range does not fit half of the form's
// width, so the table asks for twice the widest range cell and the dialog grows to it.
void dlgEditRange::_fit_range_column()
{
    QTableWidget* table = ui->rangesTable;
    // sizeHintForColumn is protected in QTableView but public in QAbstractItemView, so it is
    // called through the base pointer.
    const QAbstractItemView* view = table;
    const int frame = 2 * table->frameWidth();
    const int chrome =
        table->verticalHeader()->sizeHint().width() + table->verticalScrollBar()->sizeHint().width();
    // Example: a 150 px widest range, 40 px of vertical header and scroll bar, and a 2 px frame on
    // each side ask for 344 px.
    table->setMinimumWidth(2 * view->sizeHintForColumn(0) + chrome + frame);
}

dlgEditRange::~dlgEditRange()
{
    delete ui;
}

void dlgEditRange::_fill(const ScanRangeList& ranges)
{
    QTableWidget* table = ui->rangesTable;
    // setRowCount drops any rows beyond the new count, and the items set below replace those in
    // the rows that remain, so a refill replaces the earlier content.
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
        // A missing cell reads as unchecked with empty text, so every row converts.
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
    // With no current row, nothing is removed.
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
