#pragma once

#include "recordexport.h"
#include "reportscope.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

enum class SpreadsheetKind { TimeLogs, FirstInLastOut, Schedule };

// The Time Logs and First IN / Last OUT reports written as a workbook: one
// sheet "all_records", or one sheet per person when the scope starts each
// person on a new page; the schedule report on its one sheet (see
// WriteScheduleWorkbook). Dates of a preset other than All must be resolved.
class SpreadsheetReport
{
public:
    SpreadsheetReport(QSqlDatabase att, QSqlDatabase src, ReportScope scope, SpreadsheetKind kind);

    // Replaces `target` with the complete workbook; `progress` gets (persons
    // done, persons in all).
    ExportOutcome write(const QString &target, const std::function<void(qint64, qint64)> &progress = {});

    // The operator's message when the target cannot be written.
    static QString targetMessage(const QString &target);

private:
    QSqlDatabase m_att;
    QSqlDatabase m_src;
    ReportScope m_scope;
    SpreadsheetKind m_kind;
};
