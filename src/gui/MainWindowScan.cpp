#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "ElidedLabel.h"
#include "dlgScan.h"
#include "dlgScanForm.h"
#include "ip/IpNetwork.h"
#include "probe/TimeRepr.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "util/TextFill.h"
#include "workers/ScanThread.h"

#include <QMessageBox>
#include <QStatusBar>

#include <limits>
#include <memory>

// Scan workflow: the Scan button (also Cancel while a scan runs) and the scanner's signals.

namespace {

// The start message with the exact count. tr() takes the count as an int; a larger total
// picks the plural form through INT_MAX, whose digits then give way to the exact text.
QString scanStartText(const AddressCount& total)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    if (total <= intMax)
        return MainWindow::tr("开始扫描，共 %n 个 IP...", nullptr, int(*total.toUInt64()));
    return MainWindow::tr("开始扫描，共 %n 个 IP...", nullptr, intMax)
        .replace(QString::number(intMax), total.toString());
}

} // namespace

void MainWindow::on_btnWait_Scan_clicked()
{
    // The scanning state, not the caption, makes this the Cancel button: retranslating
    // the window rewrites the caption while a scan runs.
    if (m_scanning) {
        ui->btnWait_Scan->setEnabled(false);
        if (sthread)
            sthread->cancel();
        return;
    }
    if (m_busy)
        return;

    dlgScan dlg(this, Settings::scanRanges(*m_settings));
    // The scan's pace is remembered between scans, unlike its other options.
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    dlg.ui->spinBox_rate->setValue(Preferences::scanRate(*prefs));
    if (dlg.exec() != QDialog::Accepted || m_busy)
        return;

    const QString host = Settings::host(*m_settings);
    const QString request_format = Settings::requestTemplate(*m_settings);
    const int max_ips = dlg.ui->spinBox_MaxIP->value();
    bool ok = false;
    const int num_workers = dlg.ui->comboBox_threads->currentText().toInt(&ok, 10);
    const double timeout = dlg.ui->spinBox_timeout->value();
    const bool auto_test = dlg.ui->chkBox_autoTest->isChecked();
    const bool randomized = dlg.ui->chkBox_randomizeScan->isChecked();
    const int rate = dlg.ui->spinBox_rate->value();
    const ScanRangeList ranges = dlg.ip_ranges;

    QList<IpNetwork> networks;
    for (const ScanRangeEntry& entry : ranges) {
        if (!entry.enabled)
            continue;
        const std::optional<IpNetwork> network = IpNetwork::fromString(entry.range);
        if (!network) {
            QMessageBox::critical(this, tr("错误"),
                                  fillPlaceholders(tr("%s 不是一个合法的 IP 段。"), {entry.range}));
            return;
        }
        networks.append(*network);
    }
    if (networks.isEmpty()) {
        QMessageBox::critical(this, tr("错误"), tr("请至少选择一个 IP 段。"));
        return;
    }

    Settings::setScanRanges(*m_settings, ranges);
    prefs->setValue(Preferences::kScanRate, rate);
    prefs->sync();
    ui->runSummary->dismiss();
    _set_buttons_enabled(false);
    ui->ipList->clear();

    auto* scanner = new ScanThread(this, networks, host, request_format, max_ips, ok ? num_workers : 1,
                                   timeout, randomized, rate);
    if (auto_test) {
        // A scan stopped because the window is closing does not hand over to a speed test.
        connect(scanner, &QThread::finished, this, [this, scanner] {
            if (scanner->stopRequested())
                _after_scan();
            else
                _test_ips(true);
        });
    } else {
        connect(scanner, &QThread::finished, this, &MainWindow::_after_scan);
    }
    connect(scanner, &ScanThread::foundAvailable, this, &MainWindow::_report_single_scan_result);
    connect(scanner, &ScanThread::progressUpdate, this, &MainWindow::_scan_update);
    connect(scanner, &ScanThread::localProxySuspected, this, &MainWindow::_local_proxy_suspected);
    connect(scanner, &ScanThread::slowedDown, this, &MainWindow::_scan_slowed_down);
    m_localProxy = false;
    m_scanPace = PaceReport();

    m_scanProgress = ProgressScale(scanner->total_ips);
    _init_progessBar(m_scanProgress.maximum());
    logLabel->setText(scanStartText(scanner->total_ips));

    m_scanning = true;
    scanner->start();
    sthread = scanner;
    ui->btnWait_Scan->setEnabled(true);
    ui->btnWait_Scan->setText(tr("取消"));
}

void MainWindow::_report_single_scan_result(const QString& ip, double latency)
{
    ui->ipList->addItem(ip);
    if (logLabel)
        logLabel->setText(fillPlaceholders(tr("发现可用IP: %s [%s]"), {ip, time_repr(latency)}));
}

void MainWindow::_scan_update(int dt)
{
    // Totals above INT_MAX are shown scaled; the label keeps the exact numbers.
    _update_progressBar(m_scanProgress.advance(dt));
    if (logLabel)
        logLabel->setText(fillPlaceholders(tr("已扫描: %s / %s"), {QString::number(m_scanProgress.steps()),
                                                                   m_scanProgress.total().toString()}));
}

void MainWindow::_after_scan()
{
    _set_buttons_enabled(true);
    m_scanning = false;
    ui->btnWait_Scan->setText(tr("扫描"));
    _remove_progessBar();
    _show_run_summary(_with_pace_notes(_with_proxy_warning(tr("扫描完成"))));
}
