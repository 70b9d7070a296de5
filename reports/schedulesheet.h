#pragma once

#include "recordexport.h"
#include "reportscope.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

// The schedule report as a workbook of one sheet "schedule": a row per person
// and scheduled session or unscheduled day, with the columns CARD, NAME, DATE,
// SESSION, FIRST IN, LAST OUT, WORKED, LATE, EARLY, OVERTIME and STATUS.
// Replaces `target` only when complete; `progress` gets (persons done, persons).
ExportOutcome WriteScheduleWorkbook(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const QString &target,
                                    const std::function<void(qint64, qint64)> &progress = {});
