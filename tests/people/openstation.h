/*
 * Gives a test a new program folder with its databases open, and a way to add swipe records to it.
 * If the folder cannot be made, nothing is opened and the default failure message is kept, so
 * isOpen reports false.
 */
#pragma once

#include "recordertable.h"
#include "stationfolder.h"
#include "tdsrc.h"

#include <QTest>

#include <memory>

// A fresh program folder with both database files open, and swipes to put in it.
class OpenStation
{
public:
    // m_data is built from m_folder, which is declared first and so constructed first. open runs
    // only for a valid folder.
    OpenStation()
        : m_data(m_folder.folder())
    {
        if (m_folder.isValid())
            m_status = m_data.open();
    }
    bool isOpen() const { return m_folder.isValid() && m_status.ok() && m_data.isOpen(); }
    QString errorString() const { return m_status.errorString(); }
    Tdsrc &data() { return m_data; }

    // Appends a swipe stamped now, with site 255 on reader 1, and reports whether the append gave
    // back a value.
    bool swipe(int cardNo)
    {
        SwipeRow row;
        row.time = QDateTime::currentDateTime();
        row.site = 255;
        row.cardNo = cardNo;
        row.reader = 1;
        return RecorderTable(m_data.att()).append(row).has_value();
    }

private:
    StationFolder m_folder;
    Tdsrc m_data;
    Status m_status = Status::failure(QStringLiteral("no blank copies in PUNCHKEEP_BIN_DIR"));
};
