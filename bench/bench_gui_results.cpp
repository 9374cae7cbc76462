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
    // "insert" is the time inside the slot alone; "total" adds the repaint after every
    // row, which is the worst case (in a real test rows arrive spread out and Qt
    // coalesces repaints).
    std::vector<double> insertMs, totalMs;
    for (int r = 0; r < rounds; ++r) {
        w.ui->resultTable->setRowCount(0);
        w._init_progessBar(rows);
        QElapsedTimer total, slot;
        qint64 inSlot = 0;
        total.start();
        for (int i = 0; i < rows; ++i) {
            const QString ip = QStringLiteral("142.250.%1.%2").arg(i / 250).arg(i % 250 + 1);
            const double secs = 0.02 + rng.generateDouble() * 1.5;
            slot.start();
            w._add_result(ip, secs);
            inSlot += slot.nsecsElapsed();
            QCoreApplication::processEvents();
        }
        totalMs.push_back(total.nsecsElapsed() / 1e6);
        insertMs.push_back(inSlot / 1e6);
        w._remove_progessBar();
        QCoreApplication::processEvents();
    }
    std::sort(insertMs.begin(), insertMs.end());
    std::sort(totalMs.begin(), totalMs.end());
    std::printf("bench=results_table rows=%d rounds=%d insert_median_ms=%.1f insert_per_row_us=%.1f "
                "total_median_ms=%.1f total_min_ms=%.1f total_max_ms=%.1f\n",
                rows, rounds, insertMs[insertMs.size() / 2], insertMs[insertMs.size() / 2] * 1000.0 / rows,
                totalMs[totalMs.size() / 2], totalMs.front(), totalMs.back());
    return 0;
}
