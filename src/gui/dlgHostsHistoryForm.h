#pragma once

// The hosts history dialog's generated form, in a namespace of its own: every dialog form
// generates a class named Ui_Dialog. The headers the form needs come first, so that none
// of them lands inside the namespace.
#include <QtCore/QVariant>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

namespace dlgHostsHistoryForm {
#include "ui_dlgHostsHistory.h"
}
