#pragma once

#include <QDialog>

namespace dlgImportForm {
class Ui_Dialog;
}

// Import options: mode (append or replace) and source (local file, single entry, online
// lists, custom URL). It validates nothing; the caller reads the choices from `ui` once
// the dialog has been accepted.
class dlgImport : public QDialog
{
    Q_OBJECT
public:
    explicit dlgImport(QWidget* parent);
    ~dlgImport() override;

    dlgImportForm::Ui_Dialog* ui;
};
