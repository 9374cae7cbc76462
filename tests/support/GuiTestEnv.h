#pragma once

#include "MainWindow.h"
#include "TestEnv.h"

#include <QRegularExpression>
#include <QTest>

// The common start of a window or dialog test: a private settings store, the embedded
// icon and catalogue, and a failure on the warning a renamed widget leaves behind when
// its slot is no longer connected by name. False when the catalogue cannot be loaded.
inline bool initGuiTest()
{
    isolateSettings();
    Q_INIT_RESOURCE(res);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("connectSlotsByName|No matching signal")));
    return MainWindow::setupClass();
}
