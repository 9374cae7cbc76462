#pragma once

// The About dialog's generated form, in a namespace of its own: every dialog form generates a
// class named Ui_Dialog. The headers the form needs come first, so that none of them
// lands inside the namespace.
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCommandLinkButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace dlgAboutForm {
#include "ui_dlgAbout.h"
}
