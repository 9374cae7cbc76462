#include "dlgDebug.h"
#include "dlgDebugForm.h"

#include "probe/TimeRepr.h"
#include "settings/Preferences.h"
#include "util/HtmlEscape.h"
#include "util/TextFill.h"
#include "util/VisibleText.h"
#include "workers/DebugThread.h"
#include "workers/WorkerThread.h"

#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

dlgDebug::dlgDebug(QWidget* parent, const QString& ip, const QString& host, const QString& request_format)
    : QDialog(parent), ui(new dlgDebugForm::Ui_Dialog)
{
    ui->setupUi(this);
    // The form's "调试" is the dialog's title as well; in English the button says what it does.
    ui->btnDebug->setText(tr("调试"));
    // Looked up once: the dialog keeps the language it opened in, even for the lines a run
    // still adds after it has closed.
    m_successLine = tr("成功 [%s]：响应时间 %s");
    m_failLine = tr("失败 [%s]：(%s) %s");
    m_factLine = tr("%s：%s");
    m_words = DiagnosisWords{
        tr("用时"),
        [](ProbePhase phase, double secs) {
            const QString ms = QString::number(secs * 1000, 'f', 2) + QStringLiteral(" ms");
            switch (phase) {
            case ProbePhase::Connect:
                return fillPlaceholders(tr("TCP 连接 %s"), {ms});
            case ProbePhase::Tls:
                return fillPlaceholders(tr("TLS 握手 %s"), {ms});
            case ProbePhase::Setup:
            case ProbePhase::Request:
                break;
            }
            return fillPlaceholders(tr("请求 %s"), {ms});
        },
        tr("，"),
        tr("（至失败为止）"),
        tr("证书"),
        tr("签发者"),
        tr("涵盖的名称"),
        tr("（无）"),
        tr("有效期"),
        [](const QString& from, const QString& to) {
            return fillPlaceholders(tr("%s 至 %s"), {from, to});
        },
        tr("主机名"),
        [](const QString& host, bool matches) {
            return fillPlaceholders(matches ? tr("与 %s 相符") : tr("与 %s 不符"), {host});
        },
        tr("验证"),
        tr("通过"),
    };
    ui->ipEdit->setText(ip);
    ui->hostEdit->setText(host);
    ui->formatEdit->setText(request_format);
    // Show the start of long texts rather than their tail.
    for (QLineEdit* edit : {ui->ipEdit, ui->hostEdit, ui->formatEdit})
        edit->setCursorPosition(0);
}

dlgDebug::~dlgDebug()
{
    // Normally the dialog outlives its run; this covers a parent destroyed mid-run.
    WorkerThread::stopAndWaitAll(this);
    delete ui;
}

void dlgDebug::releaseWhenIdle()
{
    if (isRunning())
        m_releaseWhenIdle = true;
    else
        deleteLater();
}

void dlgDebug::on_btnDebug_clicked()
{
    if (isRunning())
        return;
    ui->btnDebug->setEnabled(false);
    currentIP = ui->ipEdit->text();
    m_runHost = ui->hostEdit->text();
    // The checker keeps to the speed test's pace of new connections.
    const std::unique_ptr<QSettings> prefs(Preferences::open());
    auto* worker = new DebugThread(this, currentIP, ui->hostEdit->text(), ui->formatEdit->text(),
                                   ui->spinBox_timeout->value(), ui->spinBox_times->value(),
                                   Preferences::testRate(*prefs));
    connect(worker, &DebugThread::success, this, &dlgDebug::_success);
    connect(worker, &DebugThread::fail, this, &dlgDebug::_fail);
    connect(worker, &DebugThread::diagnosed, this, &dlgDebug::_diagnosed);
    connect(worker, &QThread::finished, this, &dlgDebug::_run_finished);
    m_worker = worker;
    worker->start();
}

void dlgDebug::_run_finished()
{
    if (m_worker) {
        // finished is emitted just before the thread returns; let it return.
        m_worker->wait();
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    ui->btnDebug->setEnabled(true);
    if (m_releaseWhenIdle)
        deleteLater();
}

void dlgDebug::_insertHtml(const QString& html)
{
    QTextCursor cursor = ui->textBrowser->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui->textBrowser->setTextCursor(cursor);
    ui->textBrowser->insertHtml(html);
    cursor = ui->textBrowser->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui->textBrowser->setTextCursor(cursor);
    ui->textBrowser->ensureCursorVisible();
}

// Everything inserted is escaped, for markup and for hidden characters: the message
// comes from the network, the address from the user.
void dlgDebug::_success(double response_time)
{
    _insertHtml(QStringLiteral("<b><font color=\"green\">%1</font></b><br>")
                    .arg(fillPlaceholders(m_successLine, {html_escape(visible_text(currentIP)),
                                                          html_escape(time_repr(response_time))})));
}

void dlgDebug::_fail(const QString& error_type, const QString& message)
{
    _insertHtml(QStringLiteral("<b><font color=\"red\">%1</font></b><br>")
                    .arg(fillPlaceholders(m_failLine, {html_escape(visible_text(currentIP)),
                                                       html_escape(visible_text(error_type)),
                                                       html_escape(visible_text(message))})));
}

void dlgDebug::_diagnosed(const ProbeDiagnosis& diagnosis)
{
    const QList<DiagnosisRow> rows = diagnosisRows(diagnosis, m_runHost, m_words);
    if (rows.isEmpty())
        return;
    QTextBrowser* log = ui->textBrowser;
    QTextCursor cursor = log->textCursor();
    cursor.movePosition(QTextCursor::End);
    // The attempt's line ends in a line break; its facts follow as paragraphs of their own,
    // indented, so that a value that wraps stays clear of the next line's label.
    if (log->document()->characterAt(cursor.position() - 1) == QChar::LineSeparator)
        cursor.deletePreviousChar();
    QTextBlockFormat indented;
    indented.setLeftMargin(2 * log->fontMetrics().averageCharWidth());
    indented.setTextIndent(0);
    QTextCharFormat label;
    label.setForeground(QColor(0x60, 0x60, 0x60));
    const QTextCharFormat value;
    for (const DiagnosisRow& row : rows) {
        cursor.insertBlock(indented, value);
        cursor.insertText(fillPlaceholders(m_factLine, {row.label, QString()}), label);
        cursor.insertText(visible_text(row.value), value);
    }
    // The next attempt starts on a plain paragraph again.
    cursor.insertBlock(QTextBlockFormat(), value);
    log->setTextCursor(cursor);
    log->ensureCursorVisible();
}
