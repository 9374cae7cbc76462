/*
 * Shows the saved versions of one hosts file in a table, the diff between the selected version and
 * the file as it is now, and restores a chosen version. _reload reads the file and the version
 * listings into m_current, m_own and m_root. _fill then merges those listings into m_entries,
 * newest first, and rebuilds the table, whose selection drives _show_diff. Table rows and
 * m_entries share indexes, which is how _selected maps a row back to its entry, so the two are
 * always rebuilt together. Restore reloads first and asks with a diff computed anew. It then
 * writes either directly or through the Administrator callbacks, and reloads again.
 */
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
#include "util/VisibleText.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

dlgHostsHistory::dlgHostsHistory(QWidget* parent, const QString& hostsPath)
    : QDialog(parent), ui(new dlgHostsHistoryForm::Ui_Dialog), m_path(hostsPath)
{
    ui->setupUi(this);
    // The path is shown with the platform's separators, for example backslashes on Windows.
    ui->labFile->setText(fillPlaceholders(tr("Hosts 文件：%s"), {QDir::toNativeSeparators(m_path)}));
    // A version is the file before its change: the header and the rows say "before", so
    // that restoring version 7 "before pin 127.0.0.5" is read as taking that pin away.
    ui->versionTable->setHorizontalHeaderLabels(
        {tr("版本"), tr("时间"), tr("保存于"), tr("地址"), tr("主机名")});
    QHeaderView* header = ui->versionTable->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 4 holds the names and is the only column that takes the width left over; the other
    // columns fit their contents.
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    ui->versionTable->verticalHeader()->hide();
    // The list gets the larger share: several versions in view, the diff below.
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 2);
    // m_admin is still default-constructed here, with empty functions, so listsOnRequest is false
    // and the button starts hidden until setAdministrator.
    ui->btnAdminVersions->setVisible(m_admin.listsOnRequest());
    // Every selection change redraws the diff; _fill blocks this signal while it rebuilds the
    // table and then calls _show_diff itself.
    connect(ui->versionTable, &QTableWidget::itemSelectionChanged, this, &dlgHostsHistory::_show_diff);
    // Filling at once opens the dialog with the newest version selected and its diff shown.
    _reload();
}

dlgHostsHistory::~dlgHostsHistory()
{
    delete ui;
}

void dlgHostsHistory::setAdministrator(Administrator administrator)
{
    m_admin = std::move(administrator);
    ui->btnAdminVersions->setVisible(m_admin.listsOnRequest());
    // Without a folder, root's versions wait for the button, so only the empty-list text can
    // change and redrawing is enough; with a folder they are read now along with the rest.
    if (m_admin.folder.isEmpty())
        _show_diff();
    else
        _reload();
}

void dlgHostsHistory::_reload()
{
    const HostsFileContent file = read_hosts_file(m_path);
    // A file valid in neither encoding is still shown, as its bytes allow.
    m_readError = file.result.ok() || !file.bytes.isEmpty() ? QString() : file.result.detail;
    m_current = file.bytes;
    // The user's own versions are listed anew on each reload; a listing error goes to the status
    // line, where a later error from root's folder replaces it.
    const HostsHistory::Listing own = HostsHistory::list(m_path);
    m_own = own.versions;
    if (!own.error.isEmpty())
        ui->labStatus->setText(own.error);
    // A readable folder is read again every time; otherwise m_root keeps what the button last
    // fetched.
    if (!m_admin.folder.isEmpty()) {
        const HostsHistory::Listing admin = HostsHistory::listFolder(m_admin.folder, m_path);
        m_root = admin.versions;
        m_rootLoaded = true;
        if (!admin.error.isEmpty())
            ui->labStatus->setText(admin.error);
    }
    _fill();
}

void dlgHostsHistory::_fill()
{
    // The selection is saved as an id and an owner before m_entries is cleared, because _selected
    // points into m_entries.
    const qint64 keep = _selected() ? _selected()->version.id : 0;
    const bool keepRoot = _selected() && _selected()->administrator;

    m_entries.clear();
    for (const HostsVersion& v : m_own)
        m_entries.append({v, false});
    for (const HostsVersion& v : m_root)
        m_entries.append({v, true});
    // Newest first; stable_sort keeps versions with equal times in listing order, the user's own
    // before root's.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.version.time > b.version.time; });

    QTableWidget* table = ui->versionTable;
    // Holds back itemSelectionChanged while rows are replaced, so _show_diff never sees a
    // half-built table; it runs once at the end instead.
    const QSignalBlocker blocker(table);
    table->clearContents();
    table->setRowCount(int(m_entries.size()));
    // Defaults to the top row, the newest; the loop below moves it to the previously selected
    // entry if that entry is still listed.
    int select = m_entries.isEmpty() ? -1 : 0;
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const Entry& e = m_entries[row];
        // Known kinds of change get a fixed label; Other shows the stored change text as it is.
        const HostsChangeDescription change = describe_hosts_change(e.version.change);
        QString what;
        switch (change.kind) {
        case HostsChangeDescription::Kind::Pin:
            what = tr("写入之前");
            break;
        case HostsChangeDescription::Kind::Remove:
            what = tr("删除之前");
            break;
        case HostsChangeDescription::Kind::Undo:
            what = fillPlaceholders(tr("撤销（回到版本 %s）之前"), {QString::number(change.version)});
            break;
        case HostsChangeDescription::Kind::Restore:
            what = fillPlaceholders(tr("恢复版本 %s 之前"), {QString::number(change.version)});
            break;
        case HostsChangeDescription::Kind::Other:
            what = e.version.change;
            break;
        }
        const QString id = QString::number(e.version.id);
        const QString tip = fillPlaceholders(
            tr("版本 %s 是这次更改之前的 Hosts 文件。恢复它，就撤去了这次更改和之后的所有更改。"), {id});
        // Five cells, one for each header label; a version of root's is marked in its id cell, and
        // the time is shown in local time.
        const QStringList cells{
            e.administrator ? fillPlaceholders(tr("%s（管理员）"), {id}) : id,
            e.version.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            what,
            change.address,
            change.names.join(u' '),
        };
        for (int column = 0; column < int(cells.size()); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(tip);
            table->setItem(row, column, item);
        }
        // Both id and owner must match, because root's version 7 is not the user's version 7.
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
    // The row of the first selected item decides; a row outside m_entries gives null rather than a
    // bad pointer.
    const int row = items.first()->row();
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

void dlgHostsHistory::_explain(const QString& text)
{
    // _show_diff switches to NoWrap for diffs, so each explanation switches wrapping back on.
    ui->diffBrowser->setLineWrapMode(QTextEdit::WidgetWidth);
    ui->diffBrowser->setPlainText(text);
}

void dlgHostsHistory::_show_diff()
{
    QTextBrowser* view = ui->diffBrowser;
    const Entry* e = _selected();
    // Restore starts disabled and is enabled only once the version is known to differ from the
    // file.
    ui->btnRestore->setEnabled(false);
    if (!e) {
        // An empty selection among listed rows shows nothing. An empty list explains why it is
        // empty, and points at the button while root's versions have not been fetched yet.
        if (!m_entries.isEmpty()) {
            _explain(QString());
        } else if (m_admin.listsOnRequest() && !m_rootLoaded) {
            _explain(tr("您没有保存这个文件的版本。以管理员身份所做的更改，其版本由管理员保存："
                        "点击“显示管理员保存的版本…”查看。"));
        } else {
            _explain(tr("还没有保存这个文件的版本：程序每次更改 Hosts 文件之前会保存它的全文。"));
        }
        return;
    }
    // With no readable file there is nothing to compare against, and Restore stays disabled.
    if (!m_readError.isEmpty()) {
        _explain(fillPlaceholders(tr("无法读取 Hosts 文件：%s"), {m_readError}));
        return;
    }
    const HostsVersionDiff diff = hosts_version_diff(m_current, e->version.before);
    if (diff.identical) {
        _explain(tr("这个版本与当前文件相同。"));
        return;
    }
    // The administrator's versions go back only through the helper.
    ui->btnRestore->setEnabled(!e->administrator || bool(m_admin.restore));
    // Restore is already enabled here: a version that differs only in line endings or encoding can
    // still be put back.
    if (!diff.changes()) {
        _explain(tr("这个版本与当前文件只有行尾或编码不同。"));
        return;
    }
    // Hosts lines are read as lines: long ones scroll sideways rather than wrap.
    view->setLineWrapMode(QTextEdit::NoWrap);
    // Each line is escaped, so file text such as "<" shows literally inside the pre block.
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
        // A run of unchanged lines is folded into a single count, for example 40 lines shown as "…
        // 40 行未变 …".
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

bool dlgHostsHistory::_confirm_restore(const Entry& e, bool changedSince)
{
    const QString id = QString::number(e.version.id);
    // The diff is computed again from m_current, which the caller has just reloaded, so the box
    // describes what the restore would do to the file now.
    const HostsVersionDiff diff = hosts_version_diff(m_current, e.version.before);
    QString changes;
    if (!diff.changes()) {
        changes = tr("这个版本与当前文件只有行尾或编码不同。");
    } else {
        // The lines that go and come, as many as a box can show; the dialog has them all.
        constexpr int kShown = 12;
        QStringList lines;
        int more = 0;
        // Only removed and added lines count. The first kShown are listed and each further one is
        // only counted: 15 changed lines show 12 lines and "… 另有 3 行改动".
        for (const DiffLine& line : diff.lines) {
            if (line.op != DiffLine::Op::Removed && line.op != DiffLine::Op::Added)
                continue;
            if (lines.size() == kShown) {
                ++more;
                continue;
            }
            lines.append((line.op == DiffLine::Op::Removed ? QStringLiteral("- ") : QStringLiteral("+ ")) +
                         visible_text(line.text));
        }
        if (more > 0)
            lines.append(tr("… 另有 %n 行改动", nullptr, more));
        changes = tr("当前文件将有以下改动（- 删去的行，+ 加入的行）：") + u'\n' + lines.join(u'\n');
    }
    QMessageBox box(QMessageBox::Question, tr("恢复此版本"),
                    changedSince
                        ? fillPlaceholders(tr("Hosts 文件在程序上次更改之后又被修改过。仍要恢复版本 %s 吗？\n"
                                              "修改后的内容会先保存为一个版本。"),
                                           {id})
                        : fillPlaceholders(tr("恢复版本 %s 吗？"), {id}),
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default, so pressing Enter does not overwrite the file.
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(changes);
    // The lines are the file's: text, never markup.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void dlgHostsHistory::on_btnAdminVersions_clicked()
{
    if (!m_admin.listsOnRequest())
        return;
    // The helper may block while the user authorises; the waiting text is cleared afterwards
    // whatever the result.
    ui->labStatus->setText(tr("正在等待管理员授权…"));
    const std::optional<QByteArray> json = m_admin.history();
    ui->labStatus->clear();
    // A null result means the helper call has already shown its own failure.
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
    // Once fetched, root's versions stay loaded, and the disabled button keeps the helper from
    // being asked twice.
    ui->btnAdminVersions->setEnabled(false);
    if (m_root.isEmpty())
        ui->labStatus->setText(tr("管理员没有保存这个文件的版本。"));
    // This also rereads the file and the user's versions; m_root survives because listsOnRequest
    // implies no folder is set.
    _reload();
}

void dlgHostsHistory::on_btnRestore_clicked()
{
    const Entry* selected = _selected();
    if (!selected)
        return;
    // Copied, because _reload below rebuilds m_entries and would leave the pointer dangling.
    const Entry e = *selected;
    const QString id = QString::number(e.version.id);

    // Read again: the file may have changed while the dialog was open.
    _reload();
    if (!m_readError.isEmpty()) {
        QMessageBox::critical(this, tr("错误"),
                              fillPlaceholders(tr("无法读取 Hosts 文件：%s"), {m_readError}));
        return;
    }
    // Root's plan is worked out from the listing in memory, and the user's from the hosts path.
    const HostsUndoPlan plan = e.administrator ? plan_hosts_undo(m_root, m_current) : plan_hosts_undo(m_path);
    // ChangedSince both forces the restore and changes the question the user is asked.
    const bool force = plan.status == HostsUndoPlan::Status::ChangedSince;
    if (!_confirm_restore(e, force))
        return;

    if (e.administrator) {
        ui->labStatus->setText(tr("正在等待管理员授权…"));
        const bool done = m_admin.restore(e.version.id, force);
        ui->labStatus->clear();
        if (!done)
            return;
        // The administrator's history has a new version now, which only another listing
        // shows; a folder read directly is read again below.
        if (m_admin.folder.isEmpty()) {
            m_root.clear();
            m_rootLoaded = false;
            ui->btnAdminVersions->setEnabled(true);
        }
        // The helper reports only success, so the resolver cache is flushed here; the direct path
        // takes the flush result from restore_hosts.
        ui->labStatus->setText(MainWindow::withResolverFlushNote(
            fillPlaceholders(tr("已恢复版本 %s。"), {id}), ResolverCache::flush()));
        _reload();
        // Emitted after the reload, so the table already shows the restored file.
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
        // When versions of root can be fetched, the message points there, since the selected
        // version is the user's own.
        QMessageBox::critical(
            this, tr("错误"),
            m_admin.listsOnRequest()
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
    // Every failure also reloads, so the table and diff show the file as it is after the attempt.
    _reload();
}
