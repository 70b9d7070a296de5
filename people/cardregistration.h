#pragma once

#include "stafftable.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// The card number shown in the editor, read back; -1 when it is no integer.
int ParseCardNumber(const QString &text);

// The name as stored: without leading and trailing blanks. Empty means the
// name is refused ("Incorrect name.").
QString TrimmedStaffName(const QString &typed);

// What a confirmed card editor hands back. An empty name removes the card's
// staff row; otherwise the row is written, a new one if the card had none.
struct CardEdit
{
    int cardNo = 0;
    QString name;
    std::array<bool, 8> rights{};
    // Set when the operator loaded a picture; otherwise the stored photo stays
    // (a new card gets a white one).
    std::optional<QByteArray> photo;
    // Rights edited at other stations of the central server, by station id.
    QMap<QString, std::array<bool, 8>> otherStations;
};

// Writes one confirmed edit into table staffs. A refused write leaves the row
// as it was and returns false with the database's reason in *error.
bool ApplyCardEdit(QSqlDatabase sysdat, const CardEdit &edit, QString *error = nullptr);

// The highest card number a reader can hold in its offline table (24 bits).
inline constexpr int HighestCardNumber = 0xFFFFFF;

// A card number typed for a card not swiped yet: nullopt when it is a
// number from 1 to HighestCardNumber that no staff row holds, else the
// reason it is refused; a database failure is refused with its text.
std::optional<QString> RefuseNewCardNumber(QSqlDatabase sysdat, const QString &typed);

// Registered cards by name, and card numbers with attendance records but no
// staff row, ascending; card 0, the bypass switch's, is no card to register.
struct CardListing
{
    QList<std::pair<int, QString>> members;
    QList<int> blankCards;
};
std::optional<CardListing> ListCards(QSqlDatabase attend, QSqlDatabase sysdat, QString *error = nullptr);
