#include "dlgImport.h"
#include "dlgImportForm.h"

#include <QPushButton>
#include <QRadioButton>

namespace {

// Tab enters a group of radio buttons at its chosen one (the arrow keys then move the
// choice), not at whichever comes first.
void tabToChosen(QRadioButton* chosen)
{
    for (QRadioButton* b : chosen->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
        const Qt::FocusPolicy policy = b->focusPolicy();
        b->setFocusPolicy(b == chosen ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                      : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

} // namespace

dlgImport::dlgImport(QWidget* parent) : QDialog(parent), ui(new dlgImportForm::Ui_Dialog)
{
    ui->setupUi(this);
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("导入"));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    for (QRadioButton* b : findChildren<QRadioButton*>()) {
        if (b->isChecked())
            tabToChosen(b);
        connect(b, &QRadioButton::toggled, this, [b](bool on) {
            if (on)
                tabToChosen(b);
        });
    }
}

dlgImport::~dlgImport()
{
    delete ui;
}
