#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class DebugThread;

namespace dlgDebugForm {
class Ui_Dialog;
}

// The IP checker: probes one address a chosen number of times and logs every attempt.
class dlgDebug : public QDialog
{
    Q_OBJECT
public:
    dlgDebug(QWidget* parent, const QString& ip, const QString& host, const QString& request_format);
    ~dlgDebug() override;

    dlgDebugForm::Ui_Dialog* ui;

    bool isRunning() const { return !m_worker.isNull(); }
    // Deletes the dialog now, or once the running worker has finished.
    void releaseWhenIdle();

    // Address of the run in progress or of the last run.
    QString currentIP;

public slots:
    void _insertHtml(const QString& html);
    void _success(double response_time);
    void _fail(const QString& error_type, const QString& message);

private slots:
    void on_btnDebug_clicked();

private:
    void _run_finished();

    QString m_successLine; // "成功 [%s]：响应时间 %s" in the dialog's language
    QString m_failLine;    // "失败 [%s]：(%s) %s"
    QPointer<DebugThread> m_worker;
    bool m_releaseWhenIdle = false;
};
