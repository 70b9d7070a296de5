/*
 * Helpers for tests that need a station's own data. QueryLines turns any query into plain text
 * that one comparison can check. LocalStation opens the station folder's data through Tdsrc, then
 * reads and writes staff rows by card number in the system database. The data is opened only when
 * the folder is valid, so callers check isOpen before using the rest.
 */
#pragma once

#include "databasefile.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTest>

#include <array>
#include <optional>

// The rows of a query, a line each, fields joined by '|'; the error text when it fails.
inline QString QueryLines(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A failing query returns the driver's error text, so a comparison against the expected rows
    // fails with the reason in view; an empty result gives an empty string.
    if (!q.exec(sql))
        return q.lastError().text();
    QStringList out;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < q.record().count(); ++i)
            fields << q.value(i).toString();
        out << fields.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

// A station's program folder with both files open.
class LocalStation
{
public:
    LocalStation()
        : m_data(m_folder.folder())
    {
        if (m_folder.isValid())
            m_open = m_data.open().ok();
    }
    bool isOpen() const { return m_open; }
    Tdsrc &data() { return m_data; }
    QSqlDatabase sysdat() { return m_data.src(); }
    QString systemPath() const { return m_data.filePath(DatabaseFile::systemFile()); }
    std::optional<StaffRow> row(int card) { return StaffTable(m_data.src()).findByCard(card); }
    // A failing save marks the test failed, but QVERIFY returns only from put itself, so the
    // calling test runs on.
    void put(int card, const QString &name, std::array<bool, 8> rights = {}, bool offline = false,
             const QByteArray &photo = QByteArrayLiteral("BMlocal"))
    {
        StaffRow row;
        row.cardNo = card;
        row.name = name;
        row.rights = rights;
        row.offline = offline;
        row.photo = photo;
        QVERIFY(StaffTable(m_data.src()).save(row));
    }

private:
    // This must stay declared before m_data, because the constructor builds m_data from
    // m_folder.folder() and members are initialised in declaration order.
    StationFolder m_folder;
    Tdsrc m_data;
    bool m_open = false;
};
