#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <optional>

// Room for a name in staffs.NAME.
inline constexpr int StaffNameLength = 28;

// Column NAME as the station reads it to show: another tool may have stored a
// longer name (a megabyte made every repaint of the grid take a second), so it
// is cut in SQLite and never leaves the database whole.
inline QString ShownNameColumn()
{
    return QStringLiteral("substr(NAME, 1, %1)").arg(StaffNameLength);
}

// One row of table staffs: a registered card.
struct StaffRow
{
    qint64 seq = 0;
    int cardNo = 0;
    QString name;
    std::array<bool, 8> rights{}; // access right on port 1..8
    QByteArray photo;             // bitmap file image, may be empty
    int timeGroup = 0;
    bool offline = false;

    bool mayPass(int port) const { return port >= 1 && port <= 8 && rights[port - 1]; }
};

// Table staffs of sysdat.mdb. At most one row per card number.
class StaffTable
{
public:
    explicit StaffTable(QSqlDatabase db) : m_db(std::move(db)) {}

    std::optional<StaffRow> findByCard(int cardNo) const;
    // Inserts or replaces the row of the card; false with errorString() when refused.
    bool save(const StaffRow &row);
    bool remove(int cardNo);
    bool removeAll();
    // Card number and name of every row, by name.
    QList<std::pair<int, QString>> names() const;
    // Card number and name of the rows in or out of the offline access table, by
    // name; the number as stored, however large.
    QList<std::pair<qint64, QString>> offlineNames(bool member) const;
    // Puts the card into the offline access table or takes it out; false when refused.
    bool setOffline(qint64 cardNo, bool member);

    const QString &errorString() const { return m_error; }

private:
    QSqlDatabase m_db;
    mutable QString m_error;
};
