// The schedule report through punchkeep-report over real database files:
// its text lines, its workbook read back by openpyxl and its PDF read back by
// pdftotext, in the Europe/Berlin time zone.
#include "reportfixture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Outcome
{
    int exitCode = -1;
    QStringList lines;
    QString error;
};

// Puts an "HH:mm" time of day on a fixed date in the timestamp text the session rows use, so
// "08:00" becomes "1899-12-30 08:00:00.000" and only the time part differs between sessions.
QString sessionTime(const char *hhmm)
{
    return QStringLiteral("1899-12-30 ") + QString::fromLatin1(hhmm) + QStringLiteral(":00.000");
}

} // namespace

class TestScheduleCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lines_data();
    void lines();
    void refusals_data();
    void refusals();
    void workbook();
    void pdf();

private:
    // Runs punchkeep-report on the test folder with the schedule kind plus the given arguments,
    // and returns its exit code, standard output lines and standard error.
    Outcome run(const QStringList &arguments);

    // Holds both database files for the whole run; every case reads the same swipes built once in
    // initTestCase.
    QTemporaryDir m_dir;
};

void TestScheduleCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Day: Monday to Friday 08:00-17:00, a holiday on Wednesday 3 January.
    // Night: Monday to Saturday 22:00-06:00.
    createDatabase(m_dir.filePath("sysdat.mdb"), "store/schema/sysdat.sql",
                   {"INSERT INTO idtbl (id, descx) VALUES (1, 'Day'), (2, 'Night')",
                    QStringLiteral("INSERT INTO timetbl (id, timefrom, timeto, descx, day) VALUES (1, '%1', '%2', 'day', 31), "
                                   "(2, '%3', '%4', 'night', 63)")
                        .arg(sessionTime("08:00"), sessionTime("17:00"), sessionTime("22:00"), sessionTime("06:00")),
                    "INSERT INTO timetbl (id, timefrom, descx) VALUES (1, '2024-01-03 00:00:00.000', 'New Year')",
                    "INSERT INTO staffs (CARDNO, NAME, TIMEGRP) VALUES (101, 'Alice', 1), (102, 'Bob', 2), (103, 'Carol', 0)"});
    createDatabase(m_dir.filePath("attend.mdb"), "store/schema/attend.sql",
                   {swipes({{101, "2024-01-01 08:07:00.000", 1},
                            {101, "2024-01-01 17:02:00.000", 2},
                            {101, "2024-01-04 08:00:00.000", 1},
                            {101, "2024-01-04 16:30:00.000", 2},
                            {101, "2024-01-05 07:59:00.000", 1},
                            {101, "2024-01-06 10:00:00.000", 1},
                            {101, "2024-01-06 12:00:00.000", 2},
                            {102, "2024-01-01 21:55:00.000", 1},
                            {102, "2024-01-02 06:10:00.000", 2},
                            {102, "2024-01-02 19:59:59.000", 0},
                            {102, "2024-01-02 22:00:00.000", 1},
                            {102, "2024-03-30 22:00:00.000", 1},
                            {102, "2024-03-31 06:00:00.000", 2},
                            {102, "2024-10-26 22:00:00.000", 1},
                            {102, "2024-10-27 06:00:00.000", 2},
                            {103, "2024-01-02 09:00:00.000", 0},
                            {103, "2024-01-02 12:00:00.000", 0}})});
}

// TZ is pinned to Europe/Berlin so the spring and autumn clock changes fall where the DST rows
// expect. LC_ALL=C keeps the program's text free of the host locale.
Outcome TestScheduleCommand::run(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "Europe/Berlin");
    env.insert("LC_ALL", "C");
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + "/punchkeep-report",
                  QStringList{"--folder", m_dir.path(), "--kind", "schedule"} + arguments);
    Outcome o;
    // After a 60-second timeout the Outcome keeps exitCode -1 and no lines, so any comparison that
    // follows fails rather than reading a half-finished run.
    if (!process.waitForFinished(60000))
        return o;
    o.exitCode = process.exitCode();
    o.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
    // split always yields at least one element, and a trailing newline leaves an empty one at the
    // end. Removing it means an empty output gives an empty list, which the pdf case checks for.
    if (o.lines.last().isEmpty())
        o.lines.removeLast();
    o.error = QString::fromUtf8(process.readAllStandardError());
    return o;
}

void TestScheduleCommand::lines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");

    // Header row shared by every case, because each case prints one person block with the same
    // columns.
    const QString columns =
        "  DATE              SESSION      FIRST IN    LAST OUT    WORKED    LATE      EARLY     OVERTIME  STATUS";
    // Worked numbers for Alice: Monday 08:07 to 17:02 gives 08:55 worked, 7 minutes late against
    // 08:00 and 2 minutes overtime past 17:00. Thursday's 16:30 out is 30 minutes early. Friday
    // has only the 07:59 swipe, so it is No OUT with zero worked. Saturday falls outside her
    // sessions but still counts 02:00. The total is 08:55 + 08:30 + 02:00 = 19:25.
    QTest::newRow("day shift: late, absent, holiday, early, no OUT, a Saturday unscheduled")
        << QStringList{"--from", "2024-01-01", "--to", "2024-01-07", "--person", "Alice"}
        << QStringList{" [101] Alice - Day", columns,
                       "  Jan 01, 2024 Mon  08:00-17:00  08:07:00    17:02:00    08:55:00  00:07:00  00:00:00  00:02:00  Present",
                       "  Jan 02, 2024 Tue  08:00-17:00  --:--:--    --:--:--    00:00:00  00:00:00  00:00:00  00:00:00  Absent",
                       "  Jan 03, 2024 Wed  08:00-17:00  --:--:--    --:--:--    00:00:00  00:00:00  00:00:00  00:00:00  Holiday",
                       "  Jan 04, 2024 Thu  08:00-17:00  08:00:00    16:30:00    08:30:00  00:00:00  00:30:00  00:00:00  Present",
                       "  Jan 05, 2024 Fri  08:00-17:00  07:59:00    --:--:--    00:00:00  00:00:00  00:00:00  00:00:00  No OUT",
                       "  Jan 06, 2024 Sat               10:00:00    12:00:00    02:00:00  00:00:00  00:00:00  00:00:00  Unscheduled",
                       " Sessions=5 Present=2 No OUT=1 Absent=1 Holiday=1 Unscheduled days=1",
                       " Worked=19:25:00 Late=1(00:07:00) Early=1(00:30:00) Overtime=00:02:00"};
    // The 7 minutes late fall within the 10-minute grace, so LATE drops to zero and the late count
    // to 0. Overtime is unaffected.
    QTest::newRow("a grace of ten minutes")
        << QStringList{"--from", "2024-01-01", "--to", "2024-01-01", "--person", "Alice", "--grace", "10"}
        << QStringList{" [101] Alice - Day", columns,
                       "  Jan 01, 2024 Mon  08:00-17:00  08:07:00    17:02:00    08:55:00  00:00:00  00:00:00  00:02:00  Present",
                       " Sessions=1 Present=1 No OUT=0 Absent=0 Holiday=0 Unscheduled days=0",
                       " Worked=08:55:00 Late=0(00:00:00) Early=0(00:00:00) Overtime=00:02:00"};
    // Bob's 21:55 in and 06:10 out the next morning make one session: 08:15 worked and 10 minutes
    // overtime, with "+1" marking the next-day time. The 19:59:59 swipe is 2 hours and 1 second
    // before 22:00, one second past the default margin, so it becomes its own Unscheduled row. The
    // same day's 22:00 session then lacks an out swipe.
    QTest::newRow("night shift over midnight, a swipe a second before the margin")
        << QStringList{"--from", "2024-01-01", "--to", "2024-01-02", "--workgroup", "Night"}
        << QStringList{" [102] Bob - Night", columns,
                       "  Jan 01, 2024 Mon  22:00-06:00  21:55:00    06:10:00+1  08:15:00  00:00:00  00:00:00  00:10:00  Present",
                       "  Jan 02, 2024 Tue               19:59:59    --:--:--    00:00:00  00:00:00  00:00:00  00:00:00  Unscheduled",
                       "  Jan 02, 2024 Tue  22:00-06:00  22:00:00    --:--:--    00:00:00  00:00:00  00:00:00  00:00:00  No OUT",
                       " Sessions=2 Present=1 No OUT=1 Absent=0 Holiday=0 Unscheduled days=1",
                       " Worked=08:15:00 Late=0(00:00:00) Early=0(00:00:00) Overtime=00:10:00"};
    // 21:55 is 5 minutes before 22:00, beyond a 4-minute early margin, so it stays Unscheduled.
    // The session keeps only the 06:10 out and counts no worked time, yet it is still Present with
    // its 10 minutes of overtime.
    QTest::newRow("a narrower early margin leaves the night's first swipe out")
        << QStringList{"--from", "2024-01-01", "--to", "2024-01-01", "--workgroup", "Night", "--early-margin", "4"}
        << QStringList{" [102] Bob - Night", columns,
                       "  Jan 01, 2024 Mon               21:55:00    --:--:--    00:00:00  00:00:00  00:00:00  00:00:00  Unscheduled",
                       "  Jan 01, 2024 Mon  22:00-06:00  --:--:--    06:10:00+1  00:00:00  00:00:00  00:00:00  00:10:00  Present",
                       " Sessions=1 Present=1 No OUT=0 Absent=0 Holiday=0 Unscheduled days=1",
                       " Worked=00:00:00 Late=0(00:00:00) Early=0(00:00:00) Overtime=00:10:00"};
    // Berlin clocks go forward overnight into 31 March 2024, so 22:00 to 06:00 is seven real
    // hours. The autumn row below is the mirror case: clocks go back into 27 October, giving nine
    // hours.
    QTest::newRow("spring change: the night is seven hours")
        << QStringList{"--from", "2024-03-30", "--to", "2024-03-30", "--person", "Bob"}
        << QStringList{" [102] Bob - Night", columns,
                       "  Mar 30, 2024 Sat  22:00-06:00  22:00:00    06:00:00+1  07:00:00  00:00:00  00:00:00  00:00:00  Present",
                       " Sessions=1 Present=1 No OUT=0 Absent=0 Holiday=0 Unscheduled days=0",
                       " Worked=07:00:00 Late=0(00:00:00) Early=0(00:00:00) Overtime=00:00:00"};
    QTest::newRow("autumn change: the night is nine hours")
        << QStringList{"--from", "2024-10-26", "--to", "2024-10-26", "--person", "Bob"}
        << QStringList{" [102] Bob - Night", columns,
                       "  Oct 26, 2024 Sat  22:00-06:00  22:00:00    06:00:00+1  09:00:00  00:00:00  00:00:00  00:00:00  Present",
                       " Sessions=1 Present=1 No OUT=0 Absent=0 Holiday=0 Unscheduled days=0",
                       " Worked=09:00:00 Late=0(00:00:00) Early=0(00:00:00) Overtime=00:00:00"};
    // Carol's TIMEGRP 0 is shown as "no workgroup". She gets no sessions, so Sessions stays 0 and
    // her two swipes of the same mode pair into one Unscheduled day of 3 hours.
    QTest::newRow("no workgroup: calendar days, CLOCK swipes paired")
        << QStringList{"--from", "2024-01-01", "--to", "2024-01-07", "--person", "Carol"}
        << QStringList{" [103] Carol - no workgroup", columns,
                       "  Jan 02, 2024 Tue               09:00:00    12:00:00    03:00:00  00:00:00  00:00:00  00:00:00  Unscheduled",
                       " Sessions=0 Present=0 No OUT=0 Absent=0 Holiday=0 Unscheduled days=1",
                       " Worked=03:00:00 Late=0(00:00:00) Early=0(00:00:00) Overtime=00:00:00"};
}

void TestScheduleCommand::lines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    const Outcome o = run(arguments);
    // The error stream must be empty, not just the exit code zero, so any warning printed by the
    // program fails the case.
    QCOMPARE(o.error, QString());
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.lines, lines);
}

void TestScheduleCommand::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // Each refusal must exit with code 2, print nothing on standard output and name the option in
    // its message. 720 is the largest grace accepted.
    QTest::newRow("no such workgroup") << QStringList{"--workgroup", "Evening"} << "--workgroup: no workgroup is named 'Evening'";
    QTest::newRow("grace past half a day") << QStringList{"--grace", "721"} << "--grace: '721' is no whole number from 0 to 720";
    QTest::newRow("blank lines") << QStringList{"--blank-lines"} << "--blank-lines does not apply to --kind schedule";
}

void TestScheduleCommand::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Outcome o = run(arguments);
    QCOMPARE(o.exitCode, 2);
    QCOMPARE(o.lines, QStringList());
    QVERIFY2(o.error.contains(message), qPrintable(o.error));

    // The schedule's options belong to it alone.
    QProcess other;
    other.start(qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + "/punchkeep-report",
                {"--folder", m_dir.path(), "--kind", "detail", "--workgroup", "Day"});
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitCode(), 2);
    QVERIFY(other.readAllStandardError().contains("--workgroup applies to --kind schedule only"));
}

void TestScheduleCommand::workbook()
{
    const QString path = m_dir.filePath("schedule.xlsx");
    // No --person or --workgroup is given, so all three people appear in card order across both
    // days.
    const Outcome o = run({"--from", "2024-01-01", "--to", "2024-01-02", "--xlsx", path});
    QCOMPARE(o.error, QString());
    QCOMPARE(o.exitCode, 0);
    QProcess reader;
    // Falls back to python3 from PATH when /usr/bin/python3 is absent. The reader script prints
    // the workbook as JSON with a "sheets" array.
    reader.start(QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                 {sourcePath("tests/reports/readworkbook.py"), path});
    QVERIFY(reader.waitForFinished(120000));
    QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
    const QJsonArray sheets = QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value("sheets").toArray();
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets.at(0)["name"].toString(), QString("schedule"));
    QList<QStringList> rows;
    // Each cell is compared as the string the reader script prints. The D:, DT: and DUR: prefixes
    // come from that script, and empty strings stand for empty cells.
    for (const QJsonValue &row : sheets.at(0)["rows"].toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    // Unlike the text lines, LAST OUT here holds the full next-day timestamp (2024-01-02 06:10)
    // instead of "+1". Missing swipes and the unscheduled session are empty cells.
    const QList<QStringList> expected{
        {"CARD", "NAME", "DATE", "SESSION", "FIRST IN", "LAST OUT", "WORKED", "LATE", "EARLY", "OVERTIME", "STATUS"},
        {"101", "Alice", "D:2024-01-01", "08:00-17:00", "DT:2024-01-01 08:07:00", "DT:2024-01-01 17:02:00", "DUR:08:55:00",
         "DUR:00:07:00", "DUR:00:00:00", "DUR:00:02:00", "Present"},
        {"101", "Alice", "D:2024-01-02", "08:00-17:00", "", "", "DUR:00:00:00", "DUR:00:00:00", "DUR:00:00:00",
         "DUR:00:00:00", "Absent"},
        {"102", "Bob", "D:2024-01-01", "22:00-06:00", "DT:2024-01-01 21:55:00", "DT:2024-01-02 06:10:00", "DUR:08:15:00",
         "DUR:00:00:00", "DUR:00:00:00", "DUR:00:10:00", "Present"},
        {"102", "Bob", "D:2024-01-02", "", "DT:2024-01-02 19:59:59", "", "DUR:00:00:00", "DUR:00:00:00", "DUR:00:00:00",
         "DUR:00:00:00", "Unscheduled"},
        {"102", "Bob", "D:2024-01-02", "22:00-06:00", "DT:2024-01-02 22:00:00", "", "DUR:00:00:00", "DUR:00:00:00",
         "DUR:00:00:00", "DUR:00:00:00", "No OUT"},
        {"103", "Carol", "D:2024-01-02", "", "DT:2024-01-02 09:00:00", "DT:2024-01-02 12:00:00", "DUR:03:00:00",
         "DUR:00:00:00", "DUR:00:00:00", "DUR:00:00:00", "Unscheduled"},
    };
    QCOMPARE(rows, expected);
}

void TestScheduleCommand::pdf()
{
    const QString path = m_dir.filePath("schedule.pdf");
    const Outcome o = run({"--from", "2024-01-01", "--to", "2024-01-07", "--pdf", path});
    // Laying out the pages may bring a note from the font or platform set-up.
    QVERIFY2(o.exitCode == 0, qPrintable(o.error));
    // With --pdf nothing goes to standard output, so the line list must be empty.
    QCOMPARE(o.lines, QStringList());
    QProcess text;
    // pdftotext writes the text to standard output because of the "-" target. simplified() then
    // folds every run of whitespace to one space, so the expected strings do not depend on column
    // spacing in the layout.
    text.start("pdftotext", {"-layout", path, "-"});
    QVERIFY(text.waitForFinished(60000));
    QCOMPARE(text.exitCode(), 0);
    const QString printed = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    // Only substrings are checked, so page order and the rows not listed are not compared. "P.1"
    // asserts that at least a first page number is printed.
    for (const char *expected :
         {"Schedule", "From: 1/Jan/2024 To: 7/Jan/2024", "[101] Alice - Day", "[102] Bob - Night", "[103] Carol - no workgroup",
          "Jan 01, 2024 Mon 08:00-17:00 08:07:00 17:02:00 08:55:00 00:07:00 00:00:00 00:02:00 Present",
          "Jan 03, 2024 Wed 08:00-17:00 --:--:-- --:--:-- 00:00:00 00:00:00 00:00:00 00:00:00 Holiday",
          "Jan 01, 2024 Mon 22:00-06:00 21:55:00 06:10:00+1 08:15:00 00:00:00 00:00:00 00:10:00 Present",
          "Sessions=5 Present=2 No OUT=1 Absent=1 Holiday=1 Unscheduled days=1",
          "Worked=19:25:00 Late=1(00:07:00) Early=1(00:30:00) Overtime=00:02:00", "P.1"})
        QVERIFY2(printed.contains(QString::fromLatin1(expected)), qPrintable(QString::fromLatin1(expected) + " not in: " + printed));
}

QTEST_GUILESS_MAIN(TestScheduleCommand)
#include "tst_schedulecommand.moc"
