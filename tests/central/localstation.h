#pragma once

#include "databasefile.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"

#include <QTest>

#include <array>
#include <optional>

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
    StationFolder m_folder;
    Tdsrc m_data;
    bool m_open = false;
};
