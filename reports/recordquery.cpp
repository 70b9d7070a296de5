#include "recordquery.h"

#include "logcategories.h"
#include "stafftable.h"
#include "swipesource.h"
#include "timetext.h"

#include <QSqlError>
#include <QVariant>

namespace {

// Midnight at the start of a day as stored text. A year of five digits would
// sort before "2..." and turn the bound upside down, so days past year 9999
// become hour 24 of its last day, later than every time the column can hold.
QString dayStartBound(QDate day)
{
    if (day.isValid() && day.year() > 9999)
        return QStringLiteral("9999-12-31 24:00:00.000");
    return DbDayStart(day);
}

} // namespace

void LogUnreadableRows(qint64 rows)
{
    if (rows > 0)
        qCWarning(lcReports).noquote() << rows << "record(s) left out of the report: their time does not read";
}

StoredTimeBounds StoredTimeBoundsOf(QDate first, QDate last)
{
    const QDate after = last.addDays(1);
    return StoredTimeBounds{dayStartBound(first), dayStartBound(after.isValid() ? after : QDate(10000, 1, 1))};
}

std::optional<bool> HasRecords(QSqlDatabase att, QString *error)
{
    QSqlQuery q(att);
    if (!q.exec(QStringLiteral("SELECT 1 FROM recorder LIMIT 1"))) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    return q.next();
}

namespace {

// The earliest or latest time of the table that reads as a time, walking the
// SYSTIME index from that end: a row another tool wrote with a time that does
// not read is passed over here as the reports pass over it, instead of
// making the whole range unreadable.
std::optional<qint64> readableEndTime(QSqlDatabase att, bool latest, QString &error)
{
    QSqlQuery q(att);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT SYSTIME FROM recorder ORDER BY SYSTIME") + (latest ? QStringLiteral(" DESC") : QString()))) {
        error = q.lastError().text();
        return std::nullopt;
    }
    qint64 stamp = 0;
    while (q.next()) {
        if (ParseSwipeTime(q.value(0).toString(), stamp))
            return stamp;
    }
    error = q.lastError().isValid() ? q.lastError().text() : QStringLiteral("No record.");
    return std::nullopt;
}

} // namespace

Status ResolveAllDates(QSqlDatabase att, ReportScope &scope)
{
    QString error;
    const std::optional<qint64> first = readableEndTime(att, false, error);
    const std::optional<qint64> last = first ? readableEndTime(att, true, error) : std::nullopt;
    if (!first || !last)
        return Status::failure(error);
    const auto toDateTime = [](qint64 stamp) {
        const Swipe s{stamp, 0};
        return QDateTime(s.date(), s.time());
    };
    scope.fromDate = toDateTime(*first);
    scope.toDate = toDateTime(*last);
    scope.allDates = true;
    return Status::success();
}

std::optional<QList<ReportPerson>> PersonsInScope(QSqlDatabase src, const ReportScope &scope, QString *error)
{
    QSqlQuery q(src);
    q.setForwardOnly(true);
    // The person lists offer names as shown, so a typed name is matched as shown;
    // a person chosen from a list is chosen by card, so namesakes stay apart.
    const QString name = ShownNameColumn();
    QString sql = QStringLiteral("SELECT CARDNO, ") + name + QStringLiteral(", TIMEGRP FROM staffs");
    QStringList conditions;
    if (!scope.allPersons)
        conditions << (scope.personCard ? QStringLiteral("CARDNO = :card") : name + QStringLiteral(" = :name"));
    if (!scope.workgroupName.isEmpty())
        conditions << QStringLiteral("TIMEGRP IN (SELECT id FROM idtbl WHERE descx = :group)");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += scope.allPersons ? QStringLiteral(" ORDER BY NAME, SEQ") : QStringLiteral(" ORDER BY CARDNO");
    bool ok = q.prepare(sql);
    if (ok) {
        if (!scope.allPersons && scope.personCard)
            q.bindValue(QStringLiteral(":card"), *scope.personCard);
        else if (!scope.allPersons)
            q.bindValue(QStringLiteral(":name"), scope.personName);
        if (!scope.workgroupName.isEmpty())
            q.bindValue(QStringLiteral(":group"), scope.workgroupName);
        ok = q.exec();
    }
    if (!ok) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    QList<ReportPerson> persons;
    while (q.next())
        persons.append(ReportPerson{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
    return persons;
}

QString PersonLabel(const ReportPerson &person, bool nameShared)
{
    if (!nameShared)
        return person.name;
    return person.name + QStringLiteral(" [") + QString::number(person.cardNo) + QLatin1Char(']');
}

QString ChosenPersonLabel(const ReportScope &scope)
{
    return PersonLabel(ReportPerson{scope.personCard.value_or(0), scope.personName}, scope.personCard.has_value());
}

PersonRecordReader::PersonRecordReader(QSqlDatabase att, const ReportScope &scope)
    : m_query(att)
{
    QString sql = QStringLiteral("SELECT SYSTIME, MODE FROM recorder WHERE CARDNO = :card");
    if (scope.recordsOfInterest == RecordsOfInterest::Clock)
        sql += QStringLiteral(" AND MODE = 0");
    else if (scope.recordsOfInterest == RecordsOfInterest::InOut)
        sql += QStringLiteral(" AND MODE > 0");
    if (!scope.allDates) {
        // From the first day's start to the very start of the day after the last
        // day, that instant included.
        sql += QStringLiteral(" AND SYSTIME >= :from AND SYSTIME <= :to");
        const StoredTimeBounds bounds = StoredTimeBoundsOf(scope.fromDate.date(), scope.toDate.date());
        m_from = bounds.from;
        m_to = bounds.to;
    }
    sql += QStringLiteral(" ORDER BY SYSTIME, SEQ");
    m_query.setForwardOnly(true);
    m_prepared = m_query.prepare(sql);
    if (!m_prepared)
        m_error = m_query.lastError().text();
}

PersonRecordReader::~PersonRecordReader()
{
    LogUnreadableRows(m_unreadable);
}

std::optional<QList<Swipe>> PersonRecordReader::read(qint64 cardNo)
{
    if (!m_prepared)
        return std::nullopt;
    m_query.bindValue(QStringLiteral(":card"), cardNo);
    if (!m_to.isEmpty()) { // only a ranged scope has bounds, and its upper one is never empty
        m_query.bindValue(QStringLiteral(":from"), m_from);
        m_query.bindValue(QStringLiteral(":to"), m_to);
    }
    if (!m_query.exec()) {
        m_error = m_query.lastError().text();
        return std::nullopt;
    }
    QList<Swipe> swipes;
    while (m_query.next()) {
        Swipe s;
        // A time that does not read belongs to no day; it is left out.
        if (!ParseSwipeTime(m_query.value(0).toString(), s.stamp)) {
            ++m_unreadable;
            continue;
        }
        s.mode = m_query.value(1).toInt();
        swipes.append(s);
    }
    m_query.finish();
    return swipes;
}
