#include "dlgImport.h"
#include "dlgImportForm.h"

#include <QPushButton>

dlgImport::dlgImport(QWidget* parent) : QDialog(parent), ui(new dlgImportForm::Ui_Dialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("导入"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
}

dlgImport::~dlgImport()
{
    delete ui;
}
