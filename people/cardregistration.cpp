/*
 * Checks and stores card registrations. It parses typed card numbers and refuses new numbers that
 * are out of range or already held. It writes a confirmed CardEdit into table staffs through
 * StaffTable. It also lists registered cards beside the card numbers that appear in the attendance
 * recorder table without a staff row.
 */
#include "cardregistration.h"

#include "photopicture.h"
#include "stafftable.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

int ParseCardNumber(const QString &text)
{
    bool ok = false;
    // Base 10 after trimming: " 12 " gives 12, while "12a" or "" gives -1.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

std::optional<QString> RefuseNewCardNumber(QSqlDatabase sysdat, const QString &typed)
{
    bool ok = false;
    // Parsed as 64 bits so the range check runs before narrowing; the int cast in the bind below
    // cannot lose digits, since HighestCardNumber fits an int.
    const qlonglong number = typed.trimmed().toLongLong(&ok, 10);
    if (!ok || number < 1 || number > HighestCardNumber)
        return QStringLiteral("A card number is a whole number from 1 to %1.").arg(HighestCardNumber);
    QSqlQuery q(sysdat);
    if (!q.prepare(QStringLiteral("SELECT NAME FROM staffs WHERE CARDNO = ?"))) {
        return q.lastError().text();
    }
    q.addBindValue(int(number));
    if (!q.exec())
        return q.lastError().text();
    // Any matching row refuses the number, and the stored name is quoted, e.g. "Card 42 is
    // registered already (name)".
    if (q.next())
        return QStringLiteral("Card %1 is registered already (%2).").arg(QString::number(number), q.value(0).toString());
    return std::nullopt;
}

QString TrimmedStaffName(const QString &typed)
{
    return typed.trimmed();
}

bool ApplyCardEdit(QSqlDatabase sysdat, const CardEdit &edit, QString *error)
{
    StaffTable staffs(sysdat);
    const QString name = TrimmedStaffName(edit.name);
    // A name that is empty after trimming deletes the card's row; a failed delete reports
    // StaffTable's error text.
    if (name.isEmpty()) {
        if (staffs.remove(edit.cardNo))
            return true;
        if (error)
            *error = staffs.errorString();
        return false;
    }

    // TIMEGRP and OFFLINE are not the editor's: an existing row keeps them.
    StaffRow row = staffs.findByCard(edit.cardNo).value_or(StaffRow{});
    // A card without a row comes back as StaffRow{}, which counts as new when its seq is 0.
    const bool isNew = row.seq == 0;
    row.cardNo = edit.cardNo;
    row.name = name;
    row.rights = edit.rights;
    // Without a loaded picture an existing row keeps its photo, and only a new row gets the white
    // one.
    if (edit.photo)
        row.photo = *edit.photo;
    else if (isNew)
        row.photo = BlankPhoto();
    if (staffs.save(row))
        return true;
    if (error)
        *error = staffs.errorString();
    return false;
}

std::optional<CardListing> ListCards(QSqlDatabase attend, QSqlDatabase sysdat, QString *error)
{
    CardListing listing;
    StaffTable staffs(sysdat);
    listing.members = staffs.names();
    // names() signals failure only through a non-empty errorString.
    if (!staffs.errorString().isEmpty()) {
        if (error)
            *error = staffs.errorString();
        return std::nullopt;
    }
    QSet<int> registered;
    for (const auto &member : std::as_const(listing.members))
        registered.insert(member.first);

    // The two tables live in different files, so the difference is taken here.
    QSqlQuery q(attend);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DISTINCT CARDNO FROM recorder ORDER BY CARDNO"))) {
        if (error)
            *error = q.lastError().text();
        return std::nullopt;
    }
    while (q.next()) {
        const int card = q.value(0).toInt();
        // Card 0 and negative numbers are skipped. Example: recorder cards 0, 5, 7 with a staff
        // row for 5 give blankCards [7], ascending because of the ORDER BY.
        if (card > 0 && !registered.contains(card))
            listing.blankCards.append(card);
    }
    return listing;
}
