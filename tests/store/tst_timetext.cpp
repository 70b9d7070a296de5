/*
 * Checks FromDbTime against stored text forms, and ToDbTime as its inverse. Rows with an invalid
 * expected QDateTime must read as invalid. For valid rows the read value must match, and text of
 * the full 23-character form must come back unchanged from ToDbTime.
 */
#include "timetext.h"

#include <QTest>

// Stored swipe times as they come back from the file: the station's own form
// read on its fast path, older and foreign forms read as before.
class TestTimeText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsStoredTimes_data();
    void readsStoredTimes();
};

void TestTimeText::readsStoredTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    const QDate day(2026, 12, 13);
    QTest::newRow("station form") << QStringLiteral("2026-12-13 09:05:07.123") << QDateTime(day, QTime(9, 5, 7, 123));
    QTest::newRow("midnight") << QStringLiteral("2026-12-13 00:00:00.000") << QDateTime(day, QTime(0, 0));
    QTest::newRow("leap day") << QStringLiteral("2028-02-29 23:59:59.999")
                              << QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59, 999));
    QTest::newRow("no milliseconds") << QStringLiteral("2026-12-13 09:05:07") << QDateTime(day, QTime(9, 5, 7));
    // Shorter forms read with the missing parts as zero.
    QTest::newRow("date only") << QStringLiteral("2026-12-13") << QDateTime(day, QTime(0, 0));
    // Fields shaped correctly but naming no real day or hour give an invalid result, as do letters
    // in the digits and other separators.
    QTest::newRow("no such day") << QStringLiteral("2026-02-30 09:05:07.123") << QDateTime();
    QTest::newRow("no such hour") << QStringLiteral("2026-12-13 25:05:07.123") << QDateTime();
    QTest::newRow("letters in the digits") << QStringLiteral("2026-1x-13 09:05:07.123") << QDateTime();
    QTest::newRow("other separators") << QStringLiteral("2026/12/13 09:05:07.123") << QDateTime();
    QTest::newRow("garbage") << QStringLiteral("yesterday at noon") << QDateTime();
}

void TestTimeText::readsStoredTimes()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime read = FromDbTime(text);
    QCOMPARE(read.isValid(), expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(read, expected);
        // The round trip is checked only for the full form. The midnight row, 00:00:00.000, shows
        // that ToDbTime writes zero fields out in full.
        if (text.size() == 23)
            QCOMPARE(ToDbTime(read), text);
    }
}

QTEST_GUILESS_MAIN(TestTimeText)

#include "tst_timetext.moc"
