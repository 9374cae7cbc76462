// Time the GUI thread spends putting speed-test results into the results table, one
// row per signal as during a real test (each insert re-sorts the table).
//   bench_gui_results [rows=930] [rounds=5]
#include "MainWindow.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(res);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    if (!MainWindow::setupClass())
        return 1;

    const int rows = argc > 1 ? std::atoi(argv[1]) : 930;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    MainWindow w;
    w.show();
    QRandomGenerator rng(42);
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        w.ui->resultTable->setRowCount(0);
        w._init_progessBar(rows);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < rows; ++i) {
            w._add_result(QStringLiteral("142.250.%1.%2").arg(i / 250).arg(i % 250 + 1),
                          0.02 + rng.generateDouble() * 1.5);
            QCoreApplication::processEvents();
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
        w._remove_progessBar();
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("bench=results_table rows=%d rounds=%d median_ms=%.1f min_ms=%.1f max_ms=%.1f per_row_us=%.1f\n",
                rows, rounds, ms[ms.size() / 2], ms.front(), ms.back(), ms[ms.size() / 2] * 1000.0 / rows);
    return 0;
}
