#include "dlgAbout.h"
#include "dlgAboutForm.h"

#include "BuildConfig.h"
#include "OpenUrl.h"
#include "util/TextFill.h"

dlgAbout::dlgAbout(QWidget* parent) : QDialog(parent), ui(new dlgAboutForm::Ui_Dialog)
{
    ui->setupUi(this);
    // What runs, beside the button that looks for something newer.
    ui->labVersion->setText(
        fillPlaceholders(tr("Pinglark 版本 %s"), {QString::fromUtf8(BuildConfig::version)}));
    // Each button opens the address it shows, so the English catalogue decides which
    // README opens.
    for (QCommandLinkButton* link : {ui->githubLink, ui->ostrelLink, ui->licenseLink, ui->readmeLink}) {
        const QString url = link->description();
        connect(link, &QCommandLinkButton::clicked, this, [url] { open_url(url); });
    }
    connect(ui->btnUpdate, &QPushButton::clicked, this,
            [] { open_url(QString::fromUtf8(BuildConfig::releasesUrl)); });
}

dlgAbout::~dlgAbout()
{
    delete ui;
}
