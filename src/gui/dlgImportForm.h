#pragma once

// Every dialog form is the class "Dialog" (its translation context), so uic gives each
// the same class name Ui_Dialog with inline members. A namespace of its own keeps this
// one from being merged with another dialog's form at link time.
#include <QtCore/QVariant>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace dlgImportForm {
#include "ui_dlgImport.h"
}
