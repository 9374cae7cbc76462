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

// The versions kept of the hosts file: each with its time and change, what putting it back
// would change in the file as it is now, and Restore. The user's own versions are read
// and restored directly. The versions of changes made as administrator are root's; the
// window lists and restores those through the administrator helper, when it has one.
class dlgHostsHistory : public QDialog
{
    Q_OBJECT
public:
    // What the window does for the dialog through the administrator helper. Each call
    // shows its own failure messages and returns nothing (false) after one.
    struct Administrator
    {
        // Root's versions as `pinglark-cli hosts history --json` prints them.
        std::function<std::optional<QByteArray>()> history;
        // Puts back version `id` of root's history.
        std::function<bool(qint64 id, bool force)> restore;
        bool available() const { return history && restore; }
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
