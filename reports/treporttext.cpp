/*
 * Runs a TextReport into a read-only, unwrapped, fixed-pitch view and saves the view as text. load
 * collects every line the report sends and joins them with newlines. On failure it appends an
 * empty line and the error after whatever was already produced. Save As writes the view's text
 * through a QSaveFile.
 */
#include "treporttext.h"

#include "messageboxes.h"
#include "textreport.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

TReportText::TReportText(QWidget *parent)
    : QDialog(parent)
{
    auto *layout = new QVBoxLayout(this);
    lines = new QPlainTextEdit(this);
    lines->setReadOnly(true);
    lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Report lines are padded into columns.
    lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(lines);
    xsave = new QPushButton(QStringLiteral("&Save As..."), this);
    xclose = new QPushButton(QStringLiteral("Cl&ose"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xsave);
    buttons->addWidget(xclose);
    layout->addLayout(buttons);
    connect(xsave, &QPushButton::clicked, this, &TReportText::xsaveClick);
    connect(xclose, &QPushButton::clicked, this, &QDialog::accept);
    resize(760, 520);
}

bool TReportText::load(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope)
{
    setWindowTitle(DetailReportTitle(scope));
    QStringList out;
    TextReport report(std::move(att), std::move(src), scope);
    const Status st = report.run([&out](const QString &line) { out << line; });
    if (!st)
        out << QString() << st.errorString();
    lines->setPlainText(out.join(QLatin1Char('\n')));
    return st.ok();
}

QString TReportText::text() const
{
    return lines->toPlainText();
}

void TReportText::xsaveClick()
{
    // The suggested file name is the window title, which load sets from the report title.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"), windowTitle() + QStringLiteral(".txt"),
                                                      QStringLiteral("Text files (*.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was; the added newline ends the last line.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text().toUtf8() + '\n') < 0 || !file.commit())
        MessageBoxes::Error(this, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}
