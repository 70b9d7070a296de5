#pragma once

#include "printoutform.h"

#include <QHash>

// "Who's IN / OUT": the persons of one day sorted into CLOCK, IN, OUT and no
// record by their last swipe, with the time of the swipe before it.
class Tqrwhos final : public PrintoutForm
{
public:
    Tqrwhos(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names = DateTimeNames::system());

private:
    bool beforePrint();
    bool detailbandNeedData();

    QHash<qint64, QList<Swipe>> m_day;
    int m_category = 0;
    qsizetype m_cursor = 0;
    int m_count = 0;
    int m_nameColumn = 20; // the names padded to the longest of the report
    bool m_separator = false;
};
