#pragma once

#include "reportscope.h"

// The one-session attendance report the report benchmarks time: first IN and
// last OUT, 09:00-17:00, overtime from 15 minutes in steps of 5. The caller sets the dates.
inline ReportScope BenchAttendanceScope()
{
    ReportScope scope;
    scope.detailKind = 2;
    scope.headerKind = 1;
    scope.firstInLastOut = true;
    scope.setRecordFormat(1);
    scope.stdStart = QTime(9, 0);
    scope.stdEnd = QTime(17, 0);
    scope.otMinimum = 15;
    scope.otMultiple = 5;
    return scope;
}
