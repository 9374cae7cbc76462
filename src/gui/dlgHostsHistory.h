#pragma once

#include "hosts/HostsHistory.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace dlgHostsHistoryForm {
class Ui_Dialog;
}

// The versions kept of the hosts file: each with its time and the change it was kept
// before, what putting it back would change in the file as it is now, and Restore, which
// shows that change and asks first. The user's own versions are read and restored
// directly. The versions of changes made as administrator are root's on Linux: the window
// lists them on request and restores them through the administrator helper. On Windows
// they are in a folder every user can read: listed with the user's own at once, restored
// through the helper.
class dlgHostsHistory : public QDialog
{
    Q_OBJECT
public:
    // What the window does for the dialog through the administrator helper. Each call
    // shows its own failure messages and returns nothing (false) after one.
    struct Administrator
    {
        // Root's versions as `pinglark-cli hosts history --json` prints them, asked for
        // with "显示管理员保存的版本…".
        std::function<std::optional<QByteArray>()> history;
        // Where the administrator's versions can be read without the helper; they are then
        // listed with the user's own, and no button asks for them.
        QString folder;
        // Puts back version `id` of the administrator's history.
        std::function<bool(qint64 id, bool force)> restore;
        bool listsOnRequest() const { return history && restore && folder.isEmpty(); }
    };

    dlgHostsHistory(QWidget* parent, const QString& hostsPath);
    ~dlgHostsHistory() override;

    // Offers root's versions through these calls; without them the dialog shows only the
    // user's own.
    void setAdministrator(Administrator administrator);

    dlgHostsHistoryForm::Ui_Dialog* ui;

    struct Entry
    {
        HostsVersion version;
        bool administrator = false; // one of root's versions
    };
    // The rows of the table, in order.
    const QList<Entry>& entries() const { return m_entries; }

signals:
    // A version was put back (by the administrator helper when `administrator`).
    void restored(qint64 id, bool administrator);

private slots:
    void on_btnAdminVersions_clicked();
    void on_btnRestore_clicked();

private:
    void _reload();
    void _fill();
    void _show_diff();
    // A text in place of a diff: wrapped, unlike the diff's lines.
    void _explain(const QString& text);
    // Asks whether to put `e` back over the file as it is, showing what would change;
    // `changedSince` says the file was edited after the program's last change.
    bool _confirm_restore(const Entry& e, bool changedSince);
    const Entry* _selected() const;
    // The user's own versions are listed again; root's are kept as last obtained.
    QString m_path;
    Administrator m_admin;
    QList<HostsVersion> m_own;
    QList<HostsVersion> m_root;
    bool m_rootLoaded = false;
    QList<Entry> m_entries;
    QByteArray m_current; // the file as last read
    QString m_readError;  // why it could not be read
};
