#include "dlgHostsHistory.h"
#include "dlgHostsHistoryForm.h"

#include "MainWindow.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsChangeDescription.h"
#include "hosts/HostsFile.h"
#include "hosts/HostsHistoryJson.h"
#include "hosts/HostsVersionDiff.h"
#include "util/HtmlEscape.h"
#include "util/TextFill.h"

#include <QDir>
#include <QMessageBox>

#include <algorithm>

dlgHostsHistory::dlgHostsHistory(QWidget* parent, const QString& hostsPath)
    : QDialog(parent), ui(new dlgHostsHistoryForm::Ui_Dialog), m_path(hostsPath)
{
    ui->setupUi(this);
    ui->labFile->setText(fillPlaceholders(tr("Hosts 文件：%s"), {QDir::toNativeSeparators(m_path)}));
    ui->versionTable->setHorizontalHeaderLabels(
        {tr("版本"), tr("时间"), tr("更改"), tr("地址"), tr("主机名")});
    QHeaderView* header = ui->versionTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    ui->versionTable->verticalHeader()->hide();
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 2);
    ui->btnAdminVersions->setVisible(m_admin.available());
    connect(ui->versionTable, &QTableWidget::itemSelectionChanged, this, &dlgHostsHistory::_show_diff);
    _reload();
}

dlgHostsHistory::~dlgHostsHistory()
{
    delete ui;
}

void dlgHostsHistory::setAdministrator(Administrator administrator)
{
    m_admin = std::move(administrator);
    ui->btnAdminVersions->setVisible(m_admin.available());
    _show_diff();
}

void dlgHostsHistory::_reload()
{
    const HostsFileContent file = read_hosts_file(m_path);
    // A file valid in neither encoding is still shown, as its bytes allow.
    m_readError = file.result.ok() || !file.bytes.isEmpty() ? QString() : file.result.detail;
    m_current = file.bytes;
    const HostsHistory::Listing own = HostsHistory::list(m_path);
    m_own = own.versions;
    if (!own.error.isEmpty())
        ui->labStatus->setText(own.error);
    _fill();
}

void dlgHostsHistory::_fill()
{
    const qint64 keep = _selected() ? _selected()->version.id : 0;
    const bool keepRoot = _selected() && _selected()->administrator;

    m_entries.clear();
    for (const HostsVersion& v : m_own)
        m_entries.append({v, false});
    for (const HostsVersion& v : m_root)
        m_entries.append({v, true});
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.version.time > b.version.time; });

    QTableWidget* table = ui->versionTable;
    const QSignalBlocker blocker(table);
    table->clearContents();
    table->setRowCount(int(m_entries.size()));
    int select = m_entries.isEmpty() ? -1 : 0;
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const Entry& e = m_entries[row];
        const HostsChangeDescription change = describe_hosts_change(e.version.change);
        QString what;
        switch (change.kind) {
        case HostsChangeDescription::Kind::Pin:
            what = tr("写入");
            break;
        case HostsChangeDescription::Kind::Remove:
            what = tr("删除");
            break;
        case HostsChangeDescription::Kind::Undo:
            what = fillPlaceholders(tr("撤销，回到版本 %s"), {QString::number(change.version)});
            break;
        case HostsChangeDescription::Kind::Restore:
            what = fillPlaceholders(tr("恢复版本 %s"), {QString::number(change.version)});
            break;
        case HostsChangeDescription::Kind::Other:
            what = e.version.change;
            break;
        }
        const QString id = QString::number(e.version.id);
        const QStringList cells{
            e.administrator ? fillPlaceholders(tr("%s（管理员）"), {id}) : id,
            e.version.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            what,
            change.address,
            change.names.join(u' '),
        };
        for (int column = 0; column < int(cells.size()); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        if (e.version.id == keep && e.administrator == keepRoot)
            select = row;
    }
    if (select >= 0)
        table->selectRow(select);
    _show_diff();
}

const dlgHostsHistory::Entry* dlgHostsHistory::_selected() const
{
    const QList<QTableWidgetItem*> items = ui->versionTable->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

void dlgHostsHistory::_show_diff()
{
    QTextBrowser* view = ui->diffBrowser;
    const Entry* e = _selected();
    ui->btnRestore->setEnabled(false);
    if (!e) {
        if (!m_entries.isEmpty()) {
            view->setPlainText(QString());
        } else if (m_admin.available() && !m_rootLoaded) {
            view->setPlainText(tr("您没有保存这个文件的版本。以管理员身份所做的更改，其版本由管理员保存："
                                  "点击“显示管理员保存的版本…”查看。"));
        } else {
            view->setPlainText(tr("还没有保存这个文件的版本：程序每次更改 Hosts 文件之前会保存它的全文。"));
        }
        return;
    }
    if (!m_readError.isEmpty()) {
        view->setPlainText(fillPlaceholders(tr("无法读取 Hosts 文件：%s"), {m_readError}));
        return;
    }
    const HostsVersionDiff diff = hosts_version_diff(m_current, e->version.before);
    if (diff.identical) {
        view->setPlainText(tr("这个版本与当前文件相同。"));
        return;
    }
    ui->btnRestore->setEnabled(true);
    if (!diff.changes()) {
        view->setPlainText(tr("这个版本与当前文件只有行尾或编码不同。"));
        return;
    }
    QString html = QStringLiteral("<pre style=\"margin:0\">");
    for (const DiffLine& line : diff.lines) {
        switch (line.op) {
        case DiffLine::Op::Same:
            html += QStringLiteral("  ") + html_escape(line.text);
            break;
        case DiffLine::Op::Removed:
            html += QStringLiteral("<span style=\"color:#b00000\">- ") + html_escape(line.text) +
                    QStringLiteral("</span>");
            break;
        case DiffLine::Op::Added:
            html += QStringLiteral("<span style=\"color:#007000\">+ ") + html_escape(line.text) +
                    QStringLiteral("</span>");
            break;
        case DiffLine::Op::Skipped:
            html += QStringLiteral("<span style=\"color:#808080\">") +
                    html_escape(tr("  … %n 行未变 …", nullptr, int(line.skipped))) +
                    QStringLiteral("</span>");
            break;
        }
        html += u'\n';
    }
    html += QStringLiteral("</pre>");
    view->setHtml(html);
}

void dlgHostsHistory::on_btnAdminVersions_clicked()
{
    if (!m_admin.available())
        return;
    ui->labStatus->setText(tr("正在等待管理员授权…"));
    const std::optional<QByteArray> json = m_admin.history();
    ui->labStatus->clear();
    if (!json)
        return;
    const std::optional<HostsHistoryJson::Listing> listing = HostsHistoryJson::parse(*json);
    // Versions of another file would be restored over the wrong one.
    if (!listing || listing->hostsFile != HostsHistory::hostsKey(m_path)) {
        QMessageBox::critical(this, tr("错误"), tr("管理员保存的版本无法读取：管理员助手的输出无效。"));
        return;
    }
    m_root = listing->versions;
    m_rootLoaded = true;
    ui->btnAdminVersions->setEnabled(false);
    if (m_root.isEmpty())
        ui->labStatus->setText(tr("管理员没有保存这个文件的版本。"));
    _reload();
}

void dlgHostsHistory::on_btnRestore_clicked()
{
    const Entry* selected = _selected();
    if (!selected)
        return;
    const Entry e = *selected;
    const QString id = QString::number(e.version.id);

    // Read again: the file may have changed while the dialog was open.
    _reload();
    if (!m_readError.isEmpty()) {
        QMessageBox::critical(this, tr("错误"),
                              fillPlaceholders(tr("无法读取 Hosts 文件：%s"), {m_readError}));
        return;
    }
    const HostsUndoPlan plan = e.administrator ? plan_hosts_undo(m_root, m_current) : plan_hosts_undo(m_path);
    bool force = false;
    if (plan.status == HostsUndoPlan::Status::ChangedSince) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, tr("恢复此版本"),
            fillPlaceholders(tr("Hosts 文件在程序上次更改之后又被修改过。仍要恢复版本 %s 吗？\n"
                                "修改后的内容会先保存为一个版本。"),
                             {id}),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        force = true;
    }

    if (e.administrator) {
        ui->labStatus->setText(tr("正在等待管理员授权…"));
        const bool done = m_admin.restore(e.version.id, force);
        ui->labStatus->clear();
        if (!done)
            return;
        // Root's history has a new version now, which only another listing shows.
        m_root.clear();
        m_rootLoaded = false;
        ui->btnAdminVersions->setEnabled(true);
        ui->labStatus->setText(MainWindow::withResolverFlushNote(fillPlaceholders(tr("已恢复版本 %s。"), {id}),
                                                                 ResolverCache::flush()));
        _reload();
        emit restored(e.version.id, true);
        return;
    }

    const HostsResult r = restore_hosts(m_path, e.version.id, force);
    switch (r.status) {
    case HostsResult::Status::Ok:
        ui->labStatus->setText(
            MainWindow::withResolverFlushNote(fillPlaceholders(tr("已恢复版本 %s。"), {id}), r.flush));
        _reload();
        emit restored(e.version.id, false);
        return;
    case HostsResult::Status::PermissionDenied:
        QMessageBox::critical(
            this, tr("错误"),
            m_admin.available()
                ? tr("无权限写入 Hosts 文件，未恢复。\n这个版本是您保存的；以管理员身份所做的更改，"
                     "其版本由管理员保存，可点击“显示管理员保存的版本…”后以管理员身份恢复。")
                : tr("无权限写入 Hosts 文件，未恢复。请检查程序权限，然后再试。"));
        break;
    case HostsResult::Status::Changed:
        QMessageBox::critical(this, tr("错误"), tr("Hosts 文件刚刚被其他程序修改，未恢复。请再试一次。"));
        break;
    case HostsResult::Status::NothingToUndo:
        QMessageBox::critical(this, tr("错误"), fillPlaceholders(tr("版本 %s 已不存在。"), {id}));
        break;
    default:
        QMessageBox::critical(
            this, tr("错误"),
            fillPlaceholders(tr("未知错误：%s\n若此错误反复出现，请在issues中提出。"), {r.detail}));
        break;
    }
    _reload();
}
