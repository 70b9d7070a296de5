/*
 * Keeps workgroups (idtbl), their weekly sessions and holidays (timetbl) and the workgroup each
 * card holder is in (staffs) in a SQLite database, with times and dates stored as text. A change
 * is checked here where a rule applies, then offered to the upstream when one is set, and written
 * locally only once the upstream agrees; new rows then take the upstream's ids. Sessions and
 * holidays share timetbl and are told apart by the SessionRows and HolidayRows conditions, which
 * the time-row helpers append to their SQL so a session call never reaches a holiday row or the
 * reverse. Any failure leaves its reason in m_error.
 */
#include "workgroupstore.h"

#include "boundtext.h"

#include "patternformat.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// A time of day is stored on the day that counts as zero in the station's
// date arithmetic, a holiday at midnight of its date.
const QString kZeroDay = QStringLiteral("1899-12-30");

// Seconds and milliseconds are dropped, so 17:30:45 is stored as "1899-12-30 17:30:00.000".
QString TimeOfDayText(QTime time)
{
    return kZeroDay + QLatin1Char(' ') + QTime(time.hour(), time.minute()).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QTime TimeOfDayFrom(const QString &text)
{
    // Characters 11 to 15 of "1899-12-30 17:30:00.000" are "17:30"; any other layout yields an
    // invalid QTime.
    return QTime::fromString(text.mid(11, 5), QStringLiteral("HH:mm"));
}

QString DateText(QDate date)
{
    // 1 May 2006 becomes "2006-05-01 00:00:00.000".
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00.000");
}

QDate DateFrom(const QString &text)
{
    // Only the first ten characters are read, so any time part is ignored.
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// Which timetbl rows are sessions and which holidays.
const QString SessionRows = QStringLiteral("day > 0");
// Holidays have day 0 and cardno 0, so a day-0 row with a card number is neither a session nor a
// holiday.
const QString HolidayRows = QStringLiteral("day = 0 AND cardno = 0");

} // namespace

// Bit 0 is Monday; 96 sets bits 5 and 6 and gives "SAT SUN ". Bits above 6 are ignored, and 0
// gives an empty string.
QString WeekdayMaskText(int days)
{
    static const char *const names[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    QString text;
    for (int bit = 0; bit < 7; ++bit) {
        if (days & (1 << bit)) {
            text += QLatin1String(names[bit]);
            text += QLatin1Char(' ');
        }
    }
    return text;
}

QString SessionTimeText(QTime time, const DateTimeNames &names)
{
    return FormatDateTime(QStringLiteral("AM/PM HH:MM"), time, names);
}

QString HolidayDateText(QDate date, const DateTimeNames &names)
{
    return FormatDateTime(QStringLiteral("MMMM d, yyyy dddd"), date, names);
}

// Binds the values in order to the ? placeholders; on failure the database's message goes to
// m_error.
WorkgroupRefusal WorkgroupStore::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return WorkgroupRefusal::UpdateFailure;
    }
    return WorkgroupRefusal::None;
}

// A failed query returns an empty list, which looks like no workgroups except through
// errorString().
QList<Workgroup> WorkgroupStore::workgroups() const
{
    QList<Workgroup> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, descx FROM idtbl ORDER BY descx"))) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

std::optional<Workgroup> WorkgroupStore::findByName(const QString &name) const
{
    QSqlQuery q(m_db);
    // The match is exact on the stored name; with several equal names the lowest id wins.
    q.prepare(QStringLiteral("SELECT id, descx FROM idtbl WHERE descx = ? ORDER BY id LIMIT 1"));
    q.addBindValue(name);
    if (!q.exec()) {
        m_error = q.lastError().text();
        // A failed lookup also reports no match.
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return Workgroup{q.value(0).toLongLong(), q.value(1).toString()};
}

// Turns the upstream's verdict into a refusal, keeping its message for errorString() when it
// refuses.
WorkgroupRefusal WorkgroupStore::elsewhere(bool passed, const QString &message)
{
    if (passed)
        return WorkgroupRefusal::None;
    m_error = message;
    return WorkgroupRefusal::Elsewhere;
}

WorkgroupRefusal WorkgroupStore::add(const QString &typed, qint64 *newId)
{
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return WorkgroupRefusal::InvalidInput;
    // The duplicate check uses the trimmed name, so " Day shift" and "Day shift" clash.
    if (findByName(name))
        return WorkgroupRefusal::Duplicate;
    // Without an upstream the id stays a null qint64, and SQLite assigns one.
    QVariant id(QMetaType::fromType<qint64>());
    if (m_upstream) {
        qint64 given = 0;
        QString message;
        if (const auto refusal = elsewhere(m_upstream->addWorkgroup(name, &given, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
        id = given;
    }
    // A row left here under the upstream's id is stale: the upstream's is the one.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO idtbl (id, descx) VALUES (?, ?)"));
    q.addBindValue(id);
    q.addBindValue(name);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return WorkgroupRefusal::UpdateFailure;
    }
    if (newId)
        *newId = q.lastInsertId().toLongLong();
    return WorkgroupRefusal::None;
}

WorkgroupRefusal WorkgroupStore::rename(qint64 id, const QString &typed)
{
    const QString name = typed.trimmed();
    // Checked before the upstream is asked, so an empty name never reaches it.
    if (name.isEmpty())
        return WorkgroupRefusal::InvalidInput;
    // The unchanged name counts as taken too.
    if (findByName(name))
        return WorkgroupRefusal::Duplicate;
    if (m_upstream) {
        QString message;
        if (const auto refusal = elsewhere(m_upstream->renameWorkgroup(id, name, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
    }
    // An id with no row updates nothing and is still reported as success.
    return exec(QStringLiteral("UPDATE idtbl SET descx = ? WHERE id = ?"), {name, id});
}

WorkgroupRefusal WorkgroupStore::remove(qint64 id)
{
    // The upstream removes first; only after it agrees is the local transaction opened.
    if (m_upstream) {
        QString message;
        if (const auto refusal = elsewhere(m_upstream->removeWorkgroup(id, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
    }
    if (!m_db.transaction()) {
        m_error = m_db.lastError().text();
        return WorkgroupRefusal::UpdateFailure;
    }
    // Sessions and holidays go first, then the workgroup, then member assignments are cleared; any
    // failed step rolls back all three.
    WorkgroupRefusal result = exec(QStringLiteral("DELETE FROM timetbl WHERE id = ?"), {id});
    if (result == WorkgroupRefusal::None)
        result = exec(QStringLiteral("DELETE FROM idtbl WHERE id = ?"), {id});
    // A member keeping the id of a workgroup that is gone would be reported
    // against no schedule at all.
    if (result == WorkgroupRefusal::None)
        result = exec(QStringLiteral("UPDATE staffs SET TIMEGRP = 0 WHERE TIMEGRP = ?"), {id});
    if (result == WorkgroupRefusal::None && m_db.commit())
        return result;
    // When every statement succeeded the failure was the commit, whose reason is not yet in
    // m_error; otherwise exec already stored it.
    if (result == WorkgroupRefusal::None)
        m_error = m_db.lastError().text();
    m_db.rollback();
    return WorkgroupRefusal::UpdateFailure;
}

QList<WorkgroupMember> WorkgroupStore::cardHolders() const
{
    QList<WorkgroupMember> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // SEQ orders card holders who share a name.
    if (!q.exec(QStringLiteral("SELECT CARDNO, NAME, TIMEGRP FROM staffs ORDER BY NAME, SEQ"))) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
    return out;
}

WorkgroupRefusal WorkgroupStore::assign(const QList<qint64> &cardNos, qint64 groupId)
{
    if (m_upstream) {
        QString message;
        if (const auto refusal = elsewhere(m_upstream->assign(cardNos, groupId, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
    }
    if (!m_db.transaction()) {
        m_error = m_db.lastError().text();
        return WorkgroupRefusal::UpdateFailure;
    }
    // Each card is its own UPDATE inside one transaction; a card number not in staffs changes no
    // row and is not refused. An empty list commits nothing.
    for (qint64 cardNo : cardNos) {
        if (exec(QStringLiteral("UPDATE staffs SET TIMEGRP = ? WHERE CARDNO = ?"), {groupId, cardNo})
            != WorkgroupRefusal::None) {
            m_db.rollback();
            return WorkgroupRefusal::UpdateFailure;
        }
    }
    if (m_db.commit())
        return WorkgroupRefusal::None;
    m_error = m_db.lastError().text();
    m_db.rollback();
    return WorkgroupRefusal::UpdateFailure;
}

QList<WorkSession> WorkgroupStore::sessions(qint64 groupId) const
{
    QList<WorkSession> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Sessions sharing a start time are ordered by end time, then by weekday mask.
    q.prepare(QStringLiteral("SELECT rowid, id, timefrom, timeto, descx, day FROM timetbl WHERE id = ? AND ") + SessionRows
              + QStringLiteral(" ORDER BY timefrom, timeto, day"));
    q.addBindValue(groupId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next()) {
        out.append({q.value(0).toLongLong(), q.value(1).toLongLong(), TimeOfDayFrom(q.value(2).toString()),
                    TimeOfDayFrom(q.value(3).toString()), q.value(4).toString(), q.value(5).toInt()});
    }
    return out;
}

// The precondition is a non-null description pointer; it receives the trimmed description even
// when the session is refused. days must be 1 to 127, so a session with no weekday, or with a bit
// above Sunday, is invalid.
WorkgroupRefusal WorkgroupStore::checkSession(const WorkSession &session, QString *description) const
{
    *description = session.description.trimmed();
    if (description->isEmpty() || session.days <= 0 || session.days > AllWeekdays || !session.from.isValid()
        || !session.to.isValid())
        return WorkgroupRefusal::InvalidInput;
    return WorkgroupRefusal::None;
}

std::optional<WorkgroupTimeRow> WorkgroupStore::timeRow(qint64 rowId, const QString &condition) const
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // condition is pasted into the SQL as text; here it is only ever SessionRows or HolidayRows.
    q.prepare(QStringLiteral("SELECT rowid, id, timefrom, timeto, descx, day, cardno FROM timetbl WHERE rowid = ? AND ")
              + condition);
    q.addBindValue(rowId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    // The time columns are kept as raw values so that an update writes them back unchanged when
    // they are not being edited.
    return WorkgroupTimeRow{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2), q.value(3),
                            q.value(4).toString(), q.value(5).toInt(), q.value(6).toLongLong()};
}

// row is taken by value so the upstream can write its id into row.id.
WorkgroupRefusal WorkgroupStore::insertTime(WorkgroupTimeRow row)
{
    // A null rowid lets SQLite choose one, as it always has without an upstream.
    QVariant rowId(QMetaType::fromType<qint64>());
    if (m_upstream) {
        QString message;
        if (const auto refusal = elsewhere(m_upstream->addTime(row, &row.id, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
        rowId = row.id;
    }
    // With an upstream the row takes the upstream's rowid, and INSERT OR REPLACE overwrites any
    // local row already holding it.
    return exec(QStringLiteral("INSERT OR REPLACE INTO timetbl (rowid, id, timefrom, timeto, descx, day, cardno) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {rowId, row.groupId, row.timeFrom, row.timeTo, row.description, row.day, row.cardNo});
}

WorkgroupRefusal WorkgroupStore::updateTime(const WorkgroupTimeRow &row, const QString &condition)
{
    if (m_upstream) {
        QString message;
        if (const auto refusal = elsewhere(m_upstream->updateTime(row, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
    }
    // The condition in the WHERE clause keeps a session update from rewriting a holiday row with
    // the same rowid, and the reverse.
    return exec(QStringLiteral("UPDATE timetbl SET id = ?, timefrom = ?, timeto = ?, descx = ?, day = ?, cardno = ? "
                               "WHERE rowid = ? AND ")
                    + condition,
                {row.groupId, row.timeFrom, row.timeTo, row.description, row.day, row.cardNo, row.id});
}

// The local lookup comes first, so the upstream is asked only about rows that exist here and are
// of the right kind.
WorkgroupRefusal WorkgroupStore::removeTime(qint64 rowId, const QString &condition)
{
    // A row of the other kind, or one gone already, is left alone everywhere.
    if (!timeRow(rowId, condition))
        return WorkgroupRefusal::None;
    if (m_upstream) {
        QString message;
        if (const auto refusal = elsewhere(m_upstream->removeTime(rowId, &message), message);
            refusal != WorkgroupRefusal::None)
            return refusal;
    }
    return exec(QStringLiteral("DELETE FROM timetbl WHERE rowid = ? AND ") + condition, {rowId});
}

WorkgroupRefusal WorkgroupStore::addSession(const WorkSession &session)
{
    QString description;
    if (const auto refusal = checkSession(session, &description); refusal != WorkgroupRefusal::None)
        return refusal;
    // rowId 0 is not used: insertTime sends a null rowid, or the upstream's. cardno 0 marks a
    // workgroup row rather than one card's.
    return insertTime({0, session.groupId, TimeOfDayText(session.from), TimeOfDayText(session.to), description,
                       session.days, 0});
}

WorkgroupRefusal WorkgroupStore::modifySession(const WorkSession &session)
{
    QString description;
    if (const auto refusal = checkSession(session, &description); refusal != WorkgroupRefusal::None)
        return refusal;
    // The session itself is left out of the comparison, so its description or
    // weekdays can be changed while keeping its hours.
    const QString from = session.from.toString(QStringLiteral("HH:mm"));
    const QString to = session.to.toString(QStringLiteral("HH:mm"));
    // Minutes are compared as "HH:mm" text; with another session at 08:00–12:00, new times
    // 08:00–17:00 are refused because the starts match, while 09:00–17:00 passes.
    for (const WorkSession &other : sessions(session.groupId)) {
        if (other.rowId == session.rowId)
            continue;
        if (other.from.toString(QStringLiteral("HH:mm")) == from || other.to.toString(QStringLiteral("HH:mm")) == to)
            return WorkgroupRefusal::InvalidInput;
    }
    std::optional<WorkgroupTimeRow> row = timeRow(session.rowId, SessionRows);
    // A row that is gone, or is not a session, counts as nothing to change.
    if (!row)
        return WorkgroupRefusal::None;
    // Only the edited fields are replaced; cardno and the row's id stay as read.
    row->groupId = session.groupId;
    row->timeFrom = TimeOfDayText(session.from);
    row->timeTo = TimeOfDayText(session.to);
    row->description = description;
    row->day = session.days;
    return updateTime(*row, SessionRows);
}

WorkgroupRefusal WorkgroupStore::removeSession(qint64 rowId)
{
    return removeTime(rowId, SessionRows);
}

QList<Holiday> WorkgroupStore::holidays(qint64 groupId) const
{
    QList<Holiday> out;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // One row per holiday; timefrom holds its date.
    q.prepare(QStringLiteral("SELECT rowid, id, timefrom, descx FROM timetbl WHERE id = ? AND ") + HolidayRows
              + QStringLiteral(" ORDER BY timefrom"));
    q.addBindValue(groupId);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return out;
    }
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toLongLong(), DateFrom(q.value(2).toString()),
                    q.value(3).toString()});
    return out;
}

WorkgroupRefusal WorkgroupStore::addHoliday(qint64 groupId, QDate date, const QString &description)
{
    if (!date.isValid())
        return WorkgroupRefusal::InvalidInput;
    // One holiday per date per workgroup; a second on the same date is a Duplicate.
    for (const Holiday &holiday : holidays(groupId)) {
        if (holiday.date == date)
            return WorkgroupRefusal::Duplicate;
    }
    // day and cardno of 0 are what mark a holiday.
    return insertTime({0, groupId, DateText(date), QVariant(QMetaType::fromType<QString>()), BoundText(description), 0, 0});
}

WorkgroupRefusal WorkgroupStore::modifyHoliday(qint64 rowId, const QString &typed)
{
    const QString description = typed.trimmed();
    // Unlike addHoliday, an edited description is trimmed, and a blank one is refused.
    if (description.isEmpty())
        return WorkgroupRefusal::InvalidInput;
    std::optional<WorkgroupTimeRow> row = timeRow(rowId, HolidayRows);
    // A missing row, or a session row under this id, changes nothing and is not refused.
    if (!row)
        return WorkgroupRefusal::None;
    row->description = description;
    return updateTime(*row, HolidayRows);
}

WorkgroupRefusal WorkgroupStore::removeHoliday(qint64 rowId)
{
    return removeTime(rowId, HolidayRows);
}
