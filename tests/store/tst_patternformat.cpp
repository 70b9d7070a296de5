/*
 * Checks FormatDateTime against fixed date-times using English names, through Qt's data-driven
 * tests. Each *_data slot fills a table of rows, and the slot of the same name without the suffix
 * fetches one row at a time and compares it. The pattern rows cover padding, month and day names,
 * AM/PM placement, m standing for minutes after an hour, quoted text and characters copied as they
 * are. Further slots cover a date or a time given alone, the separators taken from DateTimeNames,
 * and the PortLabels, ModeName and ModelName lookups.
 */
#include "names.h"
#include "patternformat.h"

#include <QTest>

class TestPatternFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void patterns_data();
    void patterns();
    void dayOrTimeOfDayAlone();
    void localeSeparators();
    void codeNames_data();
    void codeNames();
};

void TestPatternFormat::patterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    // The 37 ms part lets the zzz row show padding to three digits, printing 09.037.
    const QDateTime afternoon(QDate(2025, 12, 8), QTime(14, 5, 9, 37));
    const QDateTime afterMidnight(QDate(2025, 12, 8), QTime(0, 30));
    const QDateTime noon(QDate(2025, 1, 5), QTime(12, 0, 7));
    QTest::newRow("status bar") << "dd/mmm/yyyy ddd  AM/PM hh:mm:ss" << afternoon << "08/Dec/2025 Mon  PM 02:05:09";
    // A marker anywhere in the pattern puts the nearby hour on the 12-hour clock, even when the
    // marker comes first, so 14 prints as 02.
    QTest::newRow("am/pm before hour") << "AM/PM HH:MM" << afternoon << "PM 02:05";
    // Hour 0 prints as 12 on the 12-hour clock, so 00:30 becomes AM 12:30, while noon stays 12 and
    // takes PM.
    QTest::newRow("midnight hour is 12") << "AM/PM HH:MM" << afterMidnight << "AM 12:30";
    QTest::newRow("noon is PM 12") << "AM/PM hh:nn" << noon << "PM 12:00";
    QTest::newRow("24-hour clock") << "HH:MM" << afternoon << "14:05";
    QTest::newRow("ampm after hour") << "h:nn am/pm" << afternoon << "2:05 pm";
    // Only the hour nearest the marker switches: the earlier hh still prints 14, and the h next to
    // am/pm prints 2.
    QTest::newRow("ampm after another hour does not count") << "hh h am/pm" << afternoon << "14 2 pm";
    QTest::newRow("record grid") << "mmm d, yyyy ddd - AM/PM hh:mm:ss" << afternoon << "Dec 8, 2025 Mon - PM 02:05:09";
    QTest::newRow("long date") << "MMMM d, yyyy dddd" << afternoon << "December 8, 2025 Monday";
    QTest::newRow("sql date") << "YYYY-MM-DD" << afternoon << "2025-12-08";
    // After an hour field, m reads as minutes, so 14:05 gives 14:5. The next row shows m meaning
    // the month when no hour comes before it.
    QTest::newRow("month after hour is minutes") << "hh:m" << afternoon << "14:5";
    QTest::newRow("month without hour") << "m/d/yy" << noon << "1/5/25";
    QTest::newRow("milliseconds") << "ss.zzz" << afternoon << "09.037";
    // Both single and double quotes mark literal text, and the quotes themselves are dropped from
    // the output.
    QTest::newRow("quoted text") << "'at' hh\"h\"nn" << afternoon << "at 14h05";
    QTest::newRow("snapshot file") << "yymmdd-hhnnss" << afternoon << "251208-140509";
    QTest::newRow("other characters copied") << "[d]" << afternoon << "[8]";
    const QDateTime earlyYear(QDate(987, 3, 4), QTime(9, 7, 5, 5));
    // Year 987 pads to four digits with yyyy and keeps only its last two digits with yy.
    QTest::newRow("early year padded") << "yyyy yy" << earlyYear << "0987 87";
    QTest::newRow("single letters unpadded") << "d m h n s z" << earlyYear << "4 3 9 7 5 5";
    QTest::newRow("padded fields") << "dd mm hh nn ss zzz" << earlyYear << "04 03 09 07 05 005";
}

void TestPatternFormat::patterns()
{
    QFETCH(QString, pattern);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    // Every row uses English names, so the month and day words in the expected text are fixed.
    QCOMPARE(FormatDateTime(pattern, time, DateTimeNames::english()), expected);
}

void TestPatternFormat::dayOrTimeOfDayAlone()
{
    // A day alone reads at midnight; a time of day alone on the zero date.
    const DateTimeNames names = DateTimeNames::english();
    QCOMPARE(FormatDateTime(QStringLiteral("MMM dd, yyyy ddd - hh:nn"), QDate(2024, 2, 29), names),
             QStringLiteral("Feb 29, 2024 Thu - 00:00"));
    // The time 00:08:09 with the marker reads AM12, and its date fields print 1899-12-30.
    QCOMPARE(FormatDateTime(QStringLiteral("yyyy-mm-dd AM/PMhh:nn:ss"), QTime(0, 8, 9), names),
             QStringLiteral("1899-12-30 AM12:08:09"));
    // A null QTime still formats as 00:00:00 rather than as empty text, and mm after HH gives
    // minutes.
    QCOMPARE(FormatDateTime(QStringLiteral("(HH:mm:ss)"), QTime(), names), QStringLiteral("(00:00:00)"));
}

void TestPatternFormat::localeSeparators()
{
    DateTimeNames names = DateTimeNames::english();
    // A slash in the pattern prints as dateSeparator, so yyyy/mm/dd becomes 2025-12-08. The colons
    // stay as they are under the English timeSeparator.
    names.dateSeparator = QStringLiteral("-");
    QCOMPARE(FormatDateTime(QStringLiteral("yyyy/mm/dd AM/PMHH:mm:ss"),
                            QDateTime(QDate(2025, 12, 8), QTime(14, 5, 9)), names),
             QStringLiteral("2025-12-08 PM02:05:09"));
    // The colon follows timeSeparator in the same way, so hh:nn prints 09.07.
    names.timeSeparator = QStringLiteral(".");
    QCOMPARE(FormatDateTime(QStringLiteral("hh:nn"), QTime(9, 7), names), QStringLiteral("09.07"));
}

void TestPatternFormat::codeNames_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    // Only port 3 gets a description. Port 0 gives DENIED and port 8 gives COM8, while 9 and -1
    // fall outside and give ERROR.
    PortLabels ports;
    ports.setDescription(3, QStringLiteral("Front door"));
    QTest::newRow("port 0") << ports.label(0) << "DENIED";
    QTest::newRow("port 3") << ports.label(3) << "Front door";
    QTest::newRow("port 8 default") << ports.label(8) << "COM8";
    QTest::newRow("port 9") << ports.label(9) << "ERROR";
    QTest::newRow("port -1") << ports.label(-1) << "ERROR";
    // Mode 3 lies past the named modes and reads N/A.
    QTest::newRow("mode 0") << ModeName(0) << "CLOCK";
    QTest::newRow("mode 2") << ModeName(2) << "OUT";
    QTest::newRow("mode 3") << ModeName(3) << "N/A";
    QTest::newRow("model 0") << ModelName(0) << "PL series";
    QTest::newRow("model 2") << ModelName(2) << "ZT series";
}

void TestPatternFormat::codeNames()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

QTEST_GUILESS_MAIN(TestPatternFormat)
#include "tst_patternformat.moc"
