#pragma once

#include "reportscope.h"
#include "status.h"
#include "swipe.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <optional>

// A person a report covers.
struct ReportPerson
{
    qint64 cardNo = 0; // card numbers run past 32 bits
    QString name;
    qint64 workgroupId = 0; // staffs.TIMEGRP: the id of the person's workgroup, 0 for none
};

// Stored-time text bounds of the days first..last: from 00:00 of the first day
// to 00:00 of the day after the last day, both included. Days past the
// calendar the column can hold (year 9999) clamp to the end of that calendar,
// so the bounds keep comparing as times and never wrap below every swipe.
struct StoredTimeBounds
{
    QString from;
    QString to;
};
StoredTimeBounds StoredTimeBoundsOf(QDate first, QDate last);

// Says in the log how many rows a report run left out because their time does
// not read; once per run, as the report itself names no such row.
void LogUnreadableRows(qint64 rows);

// Whether table recorder holds any row at all: every report is refused without.
std::optional<bool> HasRecords(QSqlDatabase att, QString *error = nullptr);

// For the All preset: fromDate and toDate become the first and the last swipe
// time of the whole table (all persons), cut to seconds. Rows whose time does
// not read are passed over, as the readers below leave them out.
Status ResolveAllDates(QSqlDatabase att, ReportScope &scope);

// Persons of the scope: everyone by name, or the chosen card's holder, or
// everyone holding the chosen name (none when the person has gone since the
// dialog read the list); with a workgroup named, only its members.
std::optional<QList<ReportPerson>> PersonsInScope(QSqlDatabase src, const ReportScope &scope,
                                                  QString *error = nullptr);

// How a person is shown in lists and messages: the name, followed by the
// card number where the name is not unique ("Anna Adams [10145]").
QString PersonLabel(const ReportPerson &person, bool nameShared);
// The person the scope chose, as PersonLabel shows it.
QString ChosenPersonLabel(const ReportScope &scope);

// Reads one person's swipes of the scope in time order: one prepared statement
// on the (CARDNO, SYSTIME) index, executed once per person.
class PersonRecordReader
{
public:
    PersonRecordReader(QSqlDatabase att, const ReportScope &scope);
    // Logs how many rows were left out because their time does not read.
    ~PersonRecordReader();
    PersonRecordReader(const PersonRecordReader &) = delete;
    PersonRecordReader &operator=(const PersonRecordReader &) = delete;

    // The person's swipes; a row whose time does not read is left out and counted.
    std::optional<QList<Swipe>> read(qint64 cardNo);
    const QString &errorString() const { return m_error; }
    qint64 unreadableRows() const { return m_unreadable; }
    // The prepared statement's text, for checking how SQLite runs it.
    QString statement() const { return m_query.lastQuery(); }

private:
    QSqlQuery m_query;
    QString m_from;
    QString m_to;
    bool m_prepared = false;
    QString m_error;
    qint64 m_unreadable = 0;
};
