#pragma once

#include "probe/DiagnosisRows.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class DebugThread;

namespace dlgDebugForm {
class Ui_Dialog;
}

// The IP checker: probes one address a chosen number of times and logs every attempt,
// each followed by what it found out: where its time went, the TLS session, the server's
// certificate (whom it names, who issued it, the names it covers, its validity, why it was
// refused) and the HTTP status, the facts `pinglark-cli check` prints.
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
    // The facts of the attempt just logged, below its line.
    void _diagnosed(const ProbeDiagnosis& diagnosis);

private slots:
    void on_btnDebug_clicked();

private:
    void _run_finished();

    QString m_successLine; // "成功 [%s]：响应时间 %s" in the dialog's language
    QString m_failLine;    // "失败 [%s]：(%s) %s"
    QString m_factLine;    // "%s：%s", a fact of an attempt
    DiagnosisWords m_words;
    QString m_runHost; // the host name of the run in progress or of the last run
    QPointer<DebugThread> m_worker;
    bool m_releaseWhenIdle = false;
};
