#pragma once

#include <QDialog>

namespace dlgAboutForm {
class Ui_Dialog;
}

// The thank-you message, the project's links and the update button.
class dlgAbout : public QDialog
{
    Q_OBJECT
public:
    explicit dlgAbout(QWidget* parent = nullptr);
    ~dlgAbout() override;

    dlgAboutForm::Ui_Dialog* ui;
};
