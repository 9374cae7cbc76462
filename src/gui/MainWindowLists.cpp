#include "MainWindow.h"
#include "ui_MainWindow.h"

#include "QTableWidgetTimeItem.h"
#include "dlgHostsHistory.h"
#include "dlgImport.h"
#include "dlgImportForm.h"
#include "hosts/ElevatedHostsWrite.h"
#include "hosts/HostsChange.h"
#include "hosts/HostsFile.h"
#include "lists/ListFile.h"
#include "lists/ListFill.h"
#include "lists/OnlineServices.h"
#include "lists/ResultExport.h"
#include "lists/UrlReader.h"
#include "probe/PinCheck.h"
#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "util/TextFill.h"
#include "util/VisibleText.h"
#include "workers/PinCheckThread.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

// Candidate list editing, file drops, import, export, clipboard and the hosts file.

namespace {

// Downloads and the administrator helper run on a local event loop. The window stays
// painted but disabled meanwhile, so clicks and keys are dropped instead of being replayed
// once the wait ends.
class BusyGuard
{
public:
    explicit BusyGuard(QWidget* window) : m_window(window)
    {
        m_window->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyGuard()
    {
        QApplication::restoreOverrideCursor();
        m_window->setEnabled(true);
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    QWidget* m_window;
};

UrlReadResult fetchWhileDisabled(const QString& url, double timeout)
{
    return read_url(url, timeout, QEventLoop::AllEvents);
}

// A word of a shell command line, quoted where the shell would split or expand it.
QString shellWord(const QString& word)
{
    static const QString safe = QStringLiteral("_./:=,@%+-");
    const bool plain = !word.isEmpty() && std::all_of(word.cbegin(), word.cend(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || safe.contains(c);
    });
    if (plain)
        return word;
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// The terminal command that makes a hosts change as administrator: "sudo pinglark-cli
// hosts ...", naming the hosts file only when it is not the system's. Each option goes on
// a line of its own, continued with a backslash, so that a narrow message box does not
// break the command inside a word, and it still pastes into a shell as one command.
QString adminCommand(const QStringList& arguments)
{
#ifdef Q_OS_WIN
    // For a console opened as administrator, which has no sudo.
    QStringList line{QStringLiteral("pinglark-cli"), QStringLiteral("hosts")};
    line += arguments;
    if (hostsPath() != defaultHostsPath())
        line.append(QStringLiteral("--hosts-file=") + QDir::toNativeSeparators(hostsPath()));
    return ElevatedHostsWrite::windowsCommandLine(line);
#endif
    QStringList words{QStringLiteral("sudo"), QStringLiteral("pinglark-cli"), QStringLiteral("hosts")};
    words += arguments;
    if (hostsPath() != defaultHostsPath())
        words.append(QStringLiteral("--hosts-file=") + hostsPath());
    QString command;
    for (const QString& w : words) {
        if (!command.isEmpty())
            command += w.startsWith(QStringLiteral("--")) ? QStringLiteral(" \\\n  ") : QStringLiteral(" ");
        command += shellWord(w);
    }
    return command;
}

} // namespace

void MainWindow::_copy_ip()
{
    const QListWidgetItem* item = ui->ipList->currentItem();
    if (!item)
        return;
    const QString text = item->text();
    clipboard->setText(text);
    ui->statusbar->showMessage(fillPlaceholders(tr("已复制 %s 到剪切板。"), {text}));
}

void MainWindow::_delete_ip()
{
    const QListWidgetItem* item = ui->ipList->currentItem();
    if (!item)
        return;
    const QString text = item->text();
    delete ui->ipList->takeItem(ui->ipList->currentRow());
    ui->statusbar->showMessage(fillPlaceholders(tr("已删除 %s。"), {text}));
}

void MainWindow::_replace_ips(const QStringList& lines)
{
    const QStringList entries = replace_ips(lines);
    ui->ipList->clear();
    ui->ipList->addItems(entries);
    ui->statusbar->showMessage(tr("导入成功，共 %n 条 IP。", nullptr, int(entries.size())));
}

void MainWindow::_add_ips(const QStringList& lines)
{
    QStringList present;
    present.reserve(ui->ipList->count());
    for (int i = 0; i < ui->ipList->count(); ++i)
        present.append(ui->ipList->item(i)->text());
    const QStringList added = add_ips(present, lines);
    ui->ipList->addItems(added);
    ui->statusbar->showMessage(tr("导入成功，新增 %n 条 IP。", nullptr, int(added.size())));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    event->ignore();
    const QMimeData* mime = event->mimeData();
    if (!mime)
        return;
    // Some sources offer a file only as a URI list, without a plain-text form.
    QString text = mime->text();
    if (!mime->hasText() && mime->hasUrls()) {
        QStringList urls;
        for (const QUrl& url : mime->urls())
            urls.append(url.toString(QUrl::FullyEncoded));
        text = urls.join(u'\n');
    }
    const std::optional<QString> path = dropped_file_path(text);
    if (!path)
        return;
    const ListFileResult file = read_dropped_file(*path);
    if (!file.ok())
        return;
    // Reading is all the window does, so a drop never moves the source file away.
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    _replace_ips(file.lines);
}

void MainWindow::on_btnWait_Import_clicked()
{
    dlgImport dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const dlgImportForm::Ui_Dialog& form = *dlg.ui;

    QStringList entries;
    if (form.radioLocalFile->isChecked()) {
        const QString fileName =
            QFileDialog::getOpenFileName(this, tr("导入"), QString(), SUPPORTED_INPUT_FILTERS());
        if (fileName.isEmpty())
            return;
        ListFileResult file = read_import_file(fileName);
        if (file.status == ListFileResult::Status::BadEncoding) {
            QMessageBox::critical(this, tr("错误"), tr("文件编码错误。请检查文件内容，然后再试。"));
            return;
        }
        if (!file.ok())
            return;
        entries = std::move(file.lines);
    } else if (form.radioSingleIP->isChecked()) {
        entries = QStringList{form.singleIPEdit->text()};
    } else if (form.radioCustomURL->isChecked()) {
        const QString url = form.customURLEdit->text();
        UrlReadResult fetched;
        {
            BusyGuard guard(this);
            fetched = fetchWhileDisabled(url, kCustomUrlTimeout);
        }
        if (!fetched.ok) {
            QMessageBox::critical(this, tr("错误"),
                                  fillPlaceholders(tr("%s 获取失败。请检查网络状况，然后再试。"), {url}));
            return;
        }
        entries = set_to_list(fetched.lines);
    } else {
        const QList<const QCheckBox*> boxes{form.chkBox_off4, form.chkBox_ext4, form.chkBox_ext6,
                                            form.chkBox_full4, form.chkBox_full6};
        QList<bool> ticked;
        for (const QCheckBox* box : boxes)
            ticked.append(box->isChecked());
        OnlineImportResult fetched;
        {
            BusyGuard guard(this);
            fetched = import_online(ONLINE_SERVICES, ticked, fetchWhileDisabled);
        }
        if (!fetched.ok) {
            const QString name =
                boxes.value(fetched.failedIndex) ? boxes.value(fetched.failedIndex)->text() : QString();
            QMessageBox::critical(this, tr("错误"),
                                  fillPlaceholders(tr("%s 获取失败。请检查网络状况，然后再试。"), {name}));
            return;
        }
        entries = set_to_list(fetched.entries);
    }

    if (form.radioReplace->isChecked()) {
        sort_for_replace(entries);
        _replace_ips(entries);
    } else {
        _add_ips(entries);
    }
}

void MainWindow::on_btnResult_Save_clicked()
{
    const QString fileName =
        QFileDialog::getSaveFileName(this, tr("导出"), QString(), SUPPORTED_OUTPUT_FILTERS());
    if (fileName.isEmpty())
        return;
    _save_ips(fileName);
}

void MainWindow::_save_ips(const QString& fileName)
{
    const QTableWidget* table = ui->resultTable;
    QList<ResultRow> rows;
    rows.reserve(table->rowCount());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* ipItem = table->item(row, 0);
        const auto* timeItem = dynamic_cast<const QTableWidgetTimeItem*>(table->item(row, 1));
        rows.append({ipItem ? ipItem->text() : QString(), timeItem ? timeItem->secs : 0.0});
    }
    // A failed write ends the export silently; the status bar keeps its text.
    if (!save_ips(fileName, rows, tr("响应时间")))
        return;
    ui->statusbar->showMessage(fillPlaceholders(tr("成功导出 IP 测速结果文件 [%s]"), {fileName}));
}

void MainWindow::on_btnResult_Copy_clicked()
{
    QTableWidget* table = ui->resultTable;
    if (table->rowCount() == 0) {
        QMessageBox::critical(this, tr("错误"), tr("请先测速后再复制。"));
        return;
    }
    // Copy always takes the fastest address, whatever is selected.
    table->sortItems(1, Qt::AscendingOrder);
    const QString ip = table->item(0, 0)->text();
    clipboard->setText(hosts_lines(ip, Settings::saveHosts(*m_settings)));
    ui->statusbar->showMessage(fillPlaceholders(tr("成功复制最佳 IP [%s %s]"), {ip, _save_hosts_repr()}));
}

void MainWindow::on_btnResult_WriteHosts_clicked()
{
    if (ui->resultTable->rowCount() == 0) {
        QMessageBox::critical(this, tr("错误"), tr("请先测速后再写入Hosts。"));
        return;
    }
    const QString ip = _chosen_result_ip();
    const QStringList hosts = Settings::saveHosts(*m_settings);

    // The address comes from downloaded lists and the names from the settings store: a
    // line break, "#" or blank in either would put foreign lines into the hosts file.
    const HostsResult check = check_hosts_input(ip, hosts);
    if (check.status == HostsResult::Status::InvalidAddress) {
        QMessageBox::critical(this, tr("错误"),
                              fillPlaceholders(tr("%s 不是有效的 IP 地址，未写入Hosts。"), {check.detail}));
        return;
    }
    if (check.status == HostsResult::Status::InvalidHost) {
        QMessageBox::critical(
            this, tr("错误"),
            fillPlaceholders(
                tr("主机名 %s 无效：主机名不能为空，也不能含有空白、“#”或控制字符。未写入Hosts。"),
                {check.detail}));
        return;
    }

    std::unique_ptr<QSettings> preferences(Preferences::open());
    if (hosts.isEmpty() || !Preferences::checkHostNames(*preferences)) {
        _write_hosts(ip, hosts);
        return;
    }

    // A front end that serves the tested host need not serve the others: each name is
    // probed on the address first, off the GUI thread, and the write follows its outcome.
    _set_buttons_enabled(false);
    ui->statusbar->showMessage(fillPlaceholders(tr("正在 %s 上逐个检查要写入的域名…"), {ip}));
    const ProbeSettings probe{Settings::host(*m_settings), Settings::requestTemplate(*m_settings),
                              Settings::timeout(*m_settings)};
    auto* worker = new PinCheckThread(this, ip, hosts, probe);
    connect(worker, &PinCheckThread::checked, this, &MainWindow::_pin_checked);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_pinCheck = worker;
    worker->start();
}

void MainWindow::_pin_checked(const PinCheck& check)
{
    m_pinCheck = nullptr;
    _set_buttons_enabled(true);
    // Stopped only when the window is going away.
    if (check.stopped)
        return;
    if (check.allPassed()) {
        _write_hosts(check.ip, check.passed());
        return;
    }
    const QStringList passed = check.passed();
    const QString failures = _pin_check_failures(check, true);
    if (passed.isEmpty()) {
        ui->statusbar->showMessage(
            fillPlaceholders(tr("未写入Hosts：没有域名在 %s 上通过检查。"), {check.ip}));
        QMessageBox::critical(this, tr("错误"),
                              fillPlaceholders(tr("没有域名在 %s 上通过检查，未写入Hosts。\n\n%s\n\n"
                                                  "可在测速结果中选择其他地址，然后再写入。"),
                                               {check.ip, failures}));
        return;
    }
    // Pinned anyway, a name that the address does not serve would stop working; the user
    // may still prefer another address for all of them.
    QMessageBox box(QMessageBox::Warning, tr("写入Hosts"),
                    fillPlaceholders(tr("以下域名在 %s 上未通过检查，写入后将无法使用：\n\n%s\n\n"
                                        "可以只写入通过检查的域名（%s），或取消后在测速结果中选择其他地址。"),
                                     {check.ip, failures, save_hosts_repr(passed)}),
                    QMessageBox::NoButton, this);
    QPushButton* pin = box.addButton(tr("写入通过的域名"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(pin);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != pin) {
        ui->statusbar->showMessage(tr("未写入Hosts。"));
        return;
    }
    _write_hosts(check.ip, passed, _pin_check_failures(check, false));
}

QString MainWindow::_pin_check_failures(const PinCheck& check, bool lines) const
{
    QStringList out;
    for (const PinCheck::Name& name : check.names) {
        if (name.passed || !name.failure)
            continue;
        const ProbeFailure& f = *name.failure;
        const QString kind = _failure_kind_name(f.kind);
        // The message may hold what a server sent.
        const QString detail =
            f.message.isEmpty() ? f.kind : fillPlaceholders(tr("%s：%s"), {f.kind, visible_text(f.message)});
        if (!lines) {
            out.append(fillPlaceholders(tr("%s（%s）"), {name.host, kind}));
            continue;
        }
        const QString reason = kind == f.kind ? detail : fillPlaceholders(tr("%s（%s）"), {kind, detail});
        out.append(fillPlaceholders(tr("%s：%s"), {name.host, reason}));
    }
    return out.join(lines ? QStringLiteral("\n") : tr("、"));
}

void MainWindow::_write_hosts(const QString& ip, const QStringList& hosts, const QString& leftOut)
{
    // All names in one write, kept as a version first.
    const HostsResult result = pin_hosts(hostsPath(), ip, hosts);
    if (!result.ok()) {
        if (result.status == HostsResult::Status::PermissionDenied) {
            _hosts_access_denied(ip, hosts, leftOut);
        } else {
            QMessageBox::critical(
                this, tr("错误"),
                fillPlaceholders(tr("未知错误：%s\n若此错误反复出现，请在issues中提出。"), {result.detail}));
        }
        return;
    }
    _remember_elevated_change(false);
    ui->statusbar->showMessage(
        withResolverFlushNote(_hosts_written_message(ip, hosts, leftOut), result.flush));
}

QString MainWindow::_hosts_written_message(const QString& ip, const QStringList& hosts,
                                           const QString& leftOut) const
{
    const QString written = fillPlaceholders(tr("成功写入 Hosts [%s %s]"), {ip, save_hosts_repr(hosts)});
    if (leftOut.isEmpty())
        return written;
    return fillPlaceholders(tr("%s；未写入（在该地址上未通过检查）：%s"), {written, leftOut});
}

QString MainWindow::resolverFlushNote(const ResolverCache::Flush& flush)
{
    if (!flush.needed)
        return {};
    if (flush.done)
        return tr("已刷新系统的 DNS 缓存，更改立即生效。");
    return fillPlaceholders(tr("未能刷新系统的 DNS 缓存（%s）：请运行 ipconfig /flushdns 使更改立即生效。"),
                            {flush.detail});
}

QString MainWindow::withResolverFlushNote(const QString& message, const ResolverCache::Flush& flush)
{
    const QString note = resolverFlushNote(flush);
    if (note.isEmpty())
        return message;
    // Two sentences: the message's own full stop, where it has one, gives way to the
    // language's joint, so that the note never runs on from a closing bracket.
    QString first = message;
    while (first.endsWith(u'。') || first.endsWith(u'.'))
        first.chop(1);
    return fillPlaceholders(tr("%s。%s"), {first, note});
}

void MainWindow::_hosts_access_denied(const QString& ip, const QStringList& hosts, const QString& leftOut)
{
    QMessageBox box(QMessageBox::Critical, tr("错误"),
                    tr("无权限访问Hosts文件。请检查程序权限，然后再试。\n您也可尝试复制IP后手动写入。"),
                    QMessageBox::Ok, this);
    // The window never raises its own rights; where polkit can, the user may ask for the
    // installed command line to do the write as administrator.
    QPushButton* elevate = nullptr;
    if (ElevatedHostsWrite::available(hosts)) {
        elevate = box.addButton(tr("以管理员身份写入"), QMessageBox::ActionRole);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    if (!elevate || box.clickedButton() != elevate)
        return;

    const std::optional<ElevatedHostsWrite::Outcome> outcome =
        _run_elevated([&](ElevatedHostsWrite& writer) { writer.start(ip, hosts); });
    if (!outcome)
        return;
    if (outcome->status != ElevatedHostsWrite::Outcome::Status::Ok) {
        _show_elevated_failure(*outcome, {ip, hosts,
                                          adminCommand({QStringLiteral("write"), ip,
                                                        QStringLiteral("--hosts=") + hosts.join(u',')})});
        return;
    }
    _remember_elevated_change(true);
    // The helper emptied the cache in its own run, out of sight; asking again costs nothing.
    ui->statusbar->showMessage(
        withResolverFlushNote(_hosts_written_message(ip, hosts, leftOut), ResolverCache::flush()));
}

void MainWindow::_show_elevated_failure(const ElevatedHostsWrite::Outcome& outcome, const ManualRoute& route,
                                        QWidget* parent, const QString& notAuthorized)
{
    QWidget* owner = parent ? parent : this;
    if (outcome.status != ElevatedHostsWrite::Outcome::Status::NotAuthorized) {
        QMessageBox::critical(
            owner, tr("错误"),
            fillPlaceholders(tr("未知错误：%s\n若此错误反复出现，请在issues中提出。"), {outcome.detail}));
        return;
    }
    QMessageBox box(QMessageBox::Critical, tr("错误"),
                    notAuthorized.isEmpty()
                        ? tr("未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。未写入Hosts。")
                        : notAuthorized,
                    QMessageBox::Ok, owner);
    const QString lines = hosts_lines(route.ip, route.hosts);
    // Pinned by hand, a line must also be the only one that names its host: the system
    // takes the first it finds.
    box.setInformativeText(
        route.ip.isEmpty()
            ? fillPlaceholders(tr("也可以在终端中运行：\n%s"), {route.command})
            : fillPlaceholders(
                  tr("也可以以管理员身份编辑 Hosts 文件 %s：加入以下各行，并删去其他写有这些主机名的行。\n\n"
                     "%s\n\n或在终端中运行：\n%s"),
                  {QDir::toNativeSeparators(hostsPath()), lines, route.command}));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* copy = box.addButton(tr("复制"), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() != copy)
        return;
    if (route.ip.isEmpty()) {
        clipboard->setText(route.command);
        ui->statusbar->showMessage(fillPlaceholders(tr("已复制 %s 到剪切板。"), {route.command}));
    } else {
        clipboard->setText(lines);
        ui->statusbar->showMessage(
            fillPlaceholders(tr("已复制 Hosts 行 [%s %s]"), {route.ip, save_hosts_repr(route.hosts)}));
    }
}

std::optional<ElevatedHostsWrite::Outcome>
MainWindow::_run_elevated(const std::function<void(ElevatedHostsWrite&)>& start, QWidget* over)
{
    ElevatedHostsWrite writer;
    ElevatedHostsWrite::Outcome outcome;
    const QString before = ui->statusbar->currentMessage();
    ui->statusbar->showMessage(tr("正在等待管理员授权…"));
    {
        BusyGuard guard(this);
        std::optional<BusyGuard> dialogGuard;
        if (over && over != this)
            dialogGuard.emplace(over);
        m_elevating = true;
        QEventLoop loop;
        connect(&writer, &ElevatedHostsWrite::finished, &loop,
                [&loop, &outcome](const ElevatedHostsWrite::Outcome& o) {
                    outcome = o;
                    loop.quit();
                });
        start(writer);
        if (writer.isRunning())
            loop.exec();
        m_elevating = false;
    }
    // The wait is over however it ended; a caller that succeeded says so next.
    if (before.isEmpty())
        ui->statusbar->clearMessage();
    else
        ui->statusbar->showMessage(before);
    // The loop also ends when the program quits; then there is nothing to report.
    if (writer.isRunning())
        return std::nullopt;
    return outcome;
}

void MainWindow::_remember_elevated_change(bool elevated)
{
    m_lastChangeElevated = elevated;
    m_elevatedSha = elevated ? hosts_file_sha256(hostsPath()) : QByteArray();
    _update_undo_action();
}

void MainWindow::_update_undo_action()
{
    const QString path = hostsPath();
    // The window's own history holds its direct changes; an elevated one it can only
    // recognise by the content it left.
    const bool possible = m_lastChangeElevated
                              ? !m_elevatedSha.isEmpty() && hosts_file_sha256(path) == m_elevatedSha
                              : plan_hosts_undo(path).status == HostsUndoPlan::Status::Ready;
    ui->actUndoHosts->setEnabled(possible);
}

void MainWindow::on_actUndoHosts_triggered()
{
    const QString path = hostsPath();
    // The refusal leads to the versions, where any one can be put back.
    const auto changedSince = [this] {
        QMessageBox box(QMessageBox::Critical, tr("错误"),
                        tr("Hosts文件在上次写入后已被修改，未撤销。\n可在“选项 → Hosts 历史…”中查看各版本，"
                           "并恢复其中之一。"),
                        QMessageBox::Ok, this);
        QPushButton* history = box.addButton(tr("Hosts 历史…"), QMessageBox::ActionRole);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        box.exec();
        if (box.clickedButton() == history)
            _show_hosts_history();
    };
    if (m_lastChangeElevated) {
        if (m_elevatedSha.isEmpty() || hosts_file_sha256(path) != m_elevatedSha) {
            changedSince();
            _update_undo_action();
            return;
        }
        const std::optional<ElevatedHostsWrite::Outcome> outcome =
            _run_elevated([](ElevatedHostsWrite& writer) { writer.startUndo(); });
        if (!outcome)
            return;
        if (outcome->status == ElevatedHostsWrite::Outcome::Status::Ok) {
            // The undo is root's change now, and undoing it again is the helper's job too.
            _remember_elevated_change(true);
            ui->statusbar->showMessage(
                withResolverFlushNote(tr("成功撤销上次写入Hosts"), ResolverCache::flush()));
            return;
        }
        _show_elevated_failure(*outcome, {{}, {}, adminCommand({QStringLiteral("undo")})});
        _update_undo_action();
        return;
    }

    const HostsResult result = undo_hosts(path);
    switch (result.status) {
    case HostsResult::Status::Ok:
        _remember_elevated_change(false);
        ui->statusbar->showMessage(withResolverFlushNote(tr("成功撤销上次写入Hosts"), result.flush));
        return;
    case HostsResult::Status::Changed:
        changedSince();
        break;
    case HostsResult::Status::NothingToUndo:
        QMessageBox::critical(this, tr("错误"), tr("没有可撤销的Hosts写入。"));
        break;
    case HostsResult::Status::PermissionDenied:
        // The versions are this user's, which the administrator's undo would not see.
        QMessageBox::critical(
            this, tr("错误"),
            tr("无权限访问Hosts文件。请检查程序权限，然后再试。\n您也可尝试复制IP后手动写入。"));
        break;
    default:
        QMessageBox::critical(
            this, tr("错误"),
            fillPlaceholders(tr("未知错误：%s\n若此错误反复出现，请在issues中提出。"), {result.detail}));
        break;
    }
    _update_undo_action();
}

void MainWindow::on_actHostsHistory_triggered()
{
    _show_hosts_history();
}

void MainWindow::_show_hosts_history()
{
    // Built anew each time, like every dialog. Root's versions are reached only through
    // the administrator helper, which needs the installed command line and pkexec; on
    // Windows the administrator's are read directly and restored through the helper; a
    // process that keeps its own versions where the administrator does (root, elevated)
    // already lists them as its own.
    dlgHostsHistory dlg(this, hostsPath());
    dlgHostsHistory::Administrator admin;
    const HostsHistory::AdministratorHistory where = HostsHistory::administratorHistory();
    using Where = HostsHistory::AdministratorHistory::Where;
    if (where.where == Where::Readable)
        admin.folder = where.folder;
    if (where.where == Where::Helper && ElevatedHostsWrite::available({})) {
        admin.history = [this, &dlg]() -> std::optional<QByteArray> {
            const std::optional<ElevatedHostsWrite::Outcome> outcome =
                _run_elevated([](ElevatedHostsWrite& writer) { writer.startHistory(); }, &dlg);
            if (!outcome)
                return std::nullopt;
            if (outcome->status == ElevatedHostsWrite::Outcome::Status::Ok)
                return outcome->output;
            _show_elevated_failure(
                *outcome, {{}, {}, adminCommand({QStringLiteral("history")})}, &dlg,
                tr("未获得管理员授权：身份验证已取消，或没有可用的身份验证代理。未读取管理员保存的版本。"));
            return std::nullopt;
        };
    }
    if (where.where != Where::Own && ElevatedHostsWrite::available({})) {
        admin.restore = [this, &dlg](qint64 id, bool force) {
            QStringList args{QStringLiteral("restore"), QString::number(id)};
            if (force)
                args.append(QStringLiteral("--force"));
            const std::optional<ElevatedHostsWrite::Outcome> outcome = _run_elevated(
                [id, force](ElevatedHostsWrite& writer) { writer.startRestore(id, force); }, &dlg);
            if (!outcome)
                return false;
            if (outcome->status == ElevatedHostsWrite::Outcome::Status::Ok)
                return true;
            _show_elevated_failure(*outcome, {{}, {}, adminCommand(args)}, &dlg);
            return false;
        };
    }
    dlg.setAdministrator(std::move(admin));
    connect(&dlg, &dlgHostsHistory::restored, this, [this](qint64 id, bool administrator) {
        _remember_elevated_change(administrator);
        ui->statusbar->showMessage(fillPlaceholders(tr("已恢复 Hosts 版本 %s"), {QString::number(id)}));
    });
    dlg.exec();
}

QString MainWindow::_save_hosts_repr() const
{
    return save_hosts_repr(Settings::saveHosts(*m_settings));
}

QString MainWindow::_chosen_result_ip()
{
    QTableWidget* table = ui->resultTable;
    const QModelIndexList selected = table->selectionModel()->selectedIndexes();
    int row = 0;
    if (!selected.isEmpty()) {
        row = selected.first().row();
    } else {
        table->sortItems(1, Qt::AscendingOrder);
    }
    const QTableWidgetItem* item = table->item(row, 0);
    return item ? item->text() : QString();
}

QString MainWindow::hostsPath()
{
    return ::hostsPath();
}

void MainWindow::setHostsPath(const QString& path)
{
    setHostsPathForTesting(path);
}
