#pragma once

#include "patternformat.h"
#include "reportscope.h"
#include "status.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

// Produces the band lines of a detail or attendance report as text: per person
// the person line, the detail lines and the summary line, with an empty line
// between persons. Dates of a preset other than All must be resolved already.
class TextReport
{
public:
    using LineSink = std::function<void(const QString &)>;

    TextReport(QSqlDatabase att, QSqlDatabase src, ReportScope scope,
               const DateTimeNames &names = DateTimeNames::system());

    Status run(const LineSink &sink);
    const ReportScope &scope() const { return m_scope; }

private:
    QSqlDatabase m_att;
    QSqlDatabase m_src;
    ReportScope m_scope;
    DateTimeNames m_names;
};
