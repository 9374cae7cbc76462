#pragma once

// The range editor's generated form, in a namespace of its own (see dlgEditRange.h). The
// headers the form needs come first, so that none of them lands inside the namespace.
#include <QtCore/QVariant>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace dlgEditRangeForm {
#include "ui_dlgEditRange.h"
}
