#pragma once

// The IP checker's generated form, in a namespace of its own: every dialog form generates a
// class named Ui_Dialog. The headers the form needs come first, so that none of them
// lands inside the namespace.
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

namespace dlgDebugForm {
#include "ui_dlgDebug.h"
}
