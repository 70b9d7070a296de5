#pragma once

#include "daylines.h"
#include "printoutform.h"

#include <QHash>

#include <optional>

// "Daily Individual Report": each person's swipes of one day, grouped into
// CLOCK, IN and OUT lines of several times each.
class Tqrwho final : public PrintoutForm
{
public:
    Tqrwho(QSqlDatabase att, QSqlDatabase src, const ReportScope &scope, const DateTimeNames &names = DateTimeNames::system());

private:
    bool beforePrint();
    void groupBand(const QString &name, int group);

    QHash<qint64, QList<Swipe>> m_day;
    std::optional<DailyGroupLines> m_groups;
    qsizetype m_next = 0;
    bool m_separator = false;
};
