// The headless report command run as a process over real database files.
#include "recordquery.h"
#include "reportfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Result of one run of the report command; the defaults stay in place when the process does not
// finish, so a hang shows up as exit code -1 with no output.
struct Outcome
{
    // Stays -1 unless runReport saw the process finish within its time limit.
    int exitCode = -1;
    // Standard output split on '\n', with the one empty entry left by a trailing newline removed.
    QStringList lines;
    // Everything the command wrote to standard error, kept whole so tests can count its newlines.
    QString error;
};

} // namespace

// Runs the report binary as a separate process against SQLite files built by the fixture helpers
// and checks its exit code, standard output and standard error. Each test that has a matching
// _data slot runs once for every row that slot adds.
class TestReportCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reports_data();
    void reports();
    void refusals_data();
    void refusals();
    void emptyAttendanceTable();
    void namesakes_data();
    void namesakes();
    void personQueryUsesCardIndex_data();
    void personQueryUsesCardIndex();
    void foreignRowsReadAlikeOnEveryPath_data();
    void foreignRowsReadAlikeOnEveryPath();

private:
    // Starts the binary with '--folder' and the folder first; the caller's arguments come after
    // it, so a second '--folder' in them is parsed later than the first one.
    Outcome runReport(const QString &folder, const QStringList &arguments);

    // Created once for the whole class; initTestCase fills it, and reports, refusals and
    // personQueryUsesCardIndex all read the same two files.
    QTemporaryDir m_dir;
};

// Builds the shared pair of databases before any test runs. The staff table and the swipe table
// are separate files, and no test changes them afterwards.
void TestReportCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Checking one schema script up front stops the run with one clear message, instead of every
    // later createDatabase failing on its own.
    QVERIFY2(!readAll(sourcePath(QStringLiteral("store/schema/attend.sql"))).isEmpty(),
             "the schema scripts are found through PUNCHKEEP_SOURCE_DIR");
    // Carol's name holds '%2 %1' so that any argument substitution into a line built around the
    // name would show up in the detail output.
    createDatabase(m_dir.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (101, 'Alice Smith'), (102, 'Bob Jones'), (103, 'Carol %2 %1')")});
    // Swipes sit on the edges of the week 2004-01-05..11. Midnight of Jan 12 and one millisecond
    // after it test the end of the range. Bob's swipe at 23:59:59.999 on Jan 4 falls just before
    // the start. Card 999 has no staff row. The expected output shows kind 1 as [IN], 2 as [OUT]
    // and 0 as [CLOCK].
    createDatabase(m_dir.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {swipes({{101, "2004-01-05 08:59:12.000", 1},
                            {101, "2004-01-05 12:01:40.000", 2},
                            {101, "2004-01-07 09:05:00.000", 1},
                            {101, "2004-01-07 12:00:00.000", 0},
                            {101, "2004-01-07 18:40:00.000", 2},
                            {101, "2004-01-12 00:00:00.000", 1},
                            {101, "2004-01-12 00:00:00.001", 2},
                            {102, "2004-01-04 23:59:59.999", 0},
                            {102, "2004-01-06 09:00:00.000", 1},
                            {999, "2004-01-06 10:00:00.000", 1}})});
}

// Blocks until the report process exits or the wait gives up, then collects its exit code and both
// output streams.
Outcome TestReportCommand::runReport(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.start(qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QStringLiteral("/punchkeep-report"),
                  QStringList{QStringLiteral("--folder"), folder} + arguments);
    Outcome o;
    // 60000 ms limit; if the process times out or never starts, the default Outcome is returned
    // with exit code -1.
    if (!process.waitForFinished(60000))
        return o;
    o.exitCode = process.exitCode();
    // Output that ends with '\n' splits into a final empty string. When there is no output at all,
    // the split gives [""], and removing that entry leaves an empty list, which refusals expects.
    o.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (o.lines.last().isEmpty())
        o.lines.removeLast();
    o.error = QString::fromUtf8(process.readAllStandardError());
    return o;
}

// Each row gives the command-line arguments and the exact standard output lines expected for the
// shared databases.
void TestReportCommand::reports_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");

    // Monday 2004-01-05 to Sunday 2004-01-11.
    const QStringList week{QStringLiteral("--from"), QStringLiteral("2004-01-05"), QStringLiteral("--to"), QStringLiteral("2004-01-11")};
    const QStringList alice{QStringLiteral("--person"), QStringLiteral("Alice Smith"), QStringLiteral("--format"), QStringLiteral("1")};
    // A name is text: its "%1" is no place for the record count.
    const QString carolDetail = QStringLiteral(" [103] Carol %2 %1 (0 record(s))");

    // Default kind and records. Alice has 6 records: 2 on Jan 5, 3 on Jan 7 and the midnight IN on
    // Jan 12. Her total is 03:02:28 (08:59:12→12:01:40) plus 02:55:00 (09:05→the 12:00 CLOCK),
    // which is 05:57:28. Carol has no swipes but is still listed, and card 999 does not appear.
    QTest::newRow("time logs detail, every person, first format")
        << week
        << QStringList{QStringLiteral(" [101] Alice Smith (6 record(s))"),
                       QStringLiteral("  Jan 05, 2004 Mon - AM08:59:12 [IN]    PM12:01:40 [OUT]    (03:02:28)"),
                       QStringLiteral("  Jan 07, 2004 Wed - AM09:05:00 [IN]    PM12:00:00 [CLOCK]  (02:55:00)"),
                       QStringLiteral("                     PM06:40:00 [OUT]  "),
                       QStringLiteral("  Jan 12, 2004 Mon - AM12:00:00 [IN]   "),
                       QStringLiteral(" No of day(s) = 3   Total Time=05:57:28 "),
                       QString(),
                       QStringLiteral(" [102] Bob Jones (1 record(s))"),
                       QStringLiteral("  Jan 06, 2004 Tue - AM09:00:00 [IN]   "),
                       QStringLiteral(" No of day(s) = 1   Total Time=00:00:00 "),
                       QString(),
                       carolDetail,
                       QStringLiteral(" No of day(s) = 0   Total Time=00:00:00 ")};
    // With IN/OUT only, Jan 7 pairs 09:05 with 18:40 for 09:35:00, so the total is 03:02:28 +
    // 09:35:00 = 12:37:28. The OUT at 00:00:00.001 on Jan 12 falls outside the range, so the
    // midnight IN stands alone as 'No OUT'.
    QTest::newRow("midnight after the last day is in, a millisecond later is not")
        << week + alice + QStringList{QStringLiteral("--kind"), QStringLiteral("detail"), QStringLiteral("--records"), QStringLiteral("inout")}
        << QStringList{QStringLiteral(" [101] Alice Smith"),
                       QStringLiteral("  Jan 05, 2004 Mon - 08:59:12[IN]    12:01:40[OUT]   (03:02:28)"),
                       QStringLiteral("  Jan 07, 2004 Wed - 09:05:00[IN]    18:40:00[OUT]   (09:35:00)"),
                       QStringLiteral("  Jan 12, 2004 Mon - 00:00:00[IN]    No OUT          Incorrect"),
                       QStringLiteral(" No of day(s) = 3   Total Time=12:37:28 ")};
    // Same as the row above, but the end of the range now takes in the Jan 12 OUT as well. That
    // pairs the two midnight swipes for 00:00:00 and leaves the total at 12:37:28.
    QTest::newRow("a range up to the last day of the calendar keeps every later swipe")
        << QStringList{QStringLiteral("--from"), QStringLiteral("2004-01-05"), QStringLiteral("--to"), QStringLiteral("9999-12-31")} + alice
               + QStringList{QStringLiteral("--kind"), QStringLiteral("detail"), QStringLiteral("--records"), QStringLiteral("inout")}
        << QStringList{QStringLiteral(" [101] Alice Smith"),
                       QStringLiteral("  Jan 05, 2004 Mon - 08:59:12[IN]    12:01:40[OUT]   (03:02:28)"),
                       QStringLiteral("  Jan 07, 2004 Wed - 09:05:00[IN]    18:40:00[OUT]   (09:35:00)"),
                       QStringLiteral("  Jan 12, 2004 Mon - 00:00:00[IN]    00:00:00[OUT]   (00:00:00)"),
                       QStringLiteral(" No of day(s) = 3   Total Time=12:37:28 ")};
    // --now fixes the present, so the range the preset picks does not depend on the day the test
    // runs. Of Alice's swipes, only the Jan 7 CLOCK is kind 0.
    QTest::newRow("last week preset seen from a fixed present")
        << QStringList{QStringLiteral("--preset"), QStringLiteral("last-week"), QStringLiteral("--now"), QStringLiteral("2004-01-14 10:00:00"),
                       QStringLiteral("--records"), QStringLiteral("clock")} + alice
        << QStringList{QStringLiteral(" [101] Alice Smith (1 record(s))"),
                       QStringLiteral("  Jan 07, 2004 Wed - 12:00:00 [CLOCK]"),
                       QStringLiteral(" No of day(s) = 1   Total Time=00:00:00 ")};
    // Blank lines start from the first swipe in the whole table, Bob's Jan 4 at 23:59:59.999.
    // Format 3 shows it as 23:59, cut rather than rounded. Jan 5 has no swipe and gets a 'No
    // record' line.
    QTest::newRow("all dates, blank lines from the table's first swipe")
        << QStringList{QStringLiteral("--preset"), QStringLiteral("all"), QStringLiteral("--blank-lines"), QStringLiteral("--person"),
                       QStringLiteral("Bob Jones"), QStringLiteral("--format"), QStringLiteral("3")}
        << QStringList{QStringLiteral(" [102] Bob Jones (2 record(s))"),
                       QStringLiteral("  Jan 04, 2004 Sun - 23:59 [CLOCK]"),
                       QStringLiteral("  Jan 05, 2004 Mon - No record"),
                       QStringLiteral("  Jan 06, 2004 Tue - 09:00 [IN]   "),
                       QStringLiteral(" No of day(s) = 2   Total Time=00:00:00 ")};
    // Jan 7 is late by 00:05:00 against the 09:00 standard start. Jan 5 is one second early and
    // leaves 1:40 after 12:00, and it gets no flag. The Jan 12 IN with no OUT is counted as
    // clocked but not valid, so 3 days are clocked and 2 are valid.
    QTest::newRow("one-session attendance with hours and overtime options")
        << week + alice + QStringList{QStringLiteral("--kind"), QStringLiteral("attendance"), QStringLiteral("--std"), QStringLiteral("09:00-12:00"),
                                      QStringLiteral("--ot-min"), QStringLiteral("30"), QStringLiteral("--ot-mul"), QStringLiteral("60")}
        << QStringList{QStringLiteral(" [101] Alice Smith"),
                       QStringLiteral("  Jan 05, 2004 Mon - 08:59:12[IN]    12:01:40[OUT]  "),
                       QStringLiteral("  Jan 07, 2004 Wed - 09:05:00[IN]    18:40:00[OUT]   [L(00:05:00),OT(06:30:00)]"),
                       QStringLiteral("  Jan 12, 2004 Mon - 00:00:00[IN]    No OUT          Incorrect"),
                       QStringLiteral(" Clocked day=3, Valid day=2, Late day=1(00:05:00 ), Early Leave day=0(00:00:00 ), Overtime day=1(06:30:00 ) ")};
    // No --s1/--s2 hours are given, so the command's default session hours apply; the E(00:58:20)
    // on Jan 5 comes from those hours, not from any value in this test.
    QTest::newRow("two-session attendance with the default hours")
        << week + alice + QStringList{QStringLiteral("--kind"), QStringLiteral("attendance2"), QStringLiteral("--records"), QStringLiteral("inout")}
        << QStringList{QStringLiteral(" [101] Alice Smith"),
                       QStringLiteral("  Jan 05, 2004 Mon - 08:59:12[IN]    12:01:40[OUT]   [E(00:58:20)] Missing"),
                       QStringLiteral("  Jan 07, 2004 Wed - 09:05:00[IN]    18:40:00[OUT]   [L(00:05:00)] Missing"),
                       QStringLiteral("  Jan 12, 2004 Mon - 00:00:00[IN]    No OUT          Incorrect"),
                       QStringLiteral(" Clocked day=3, Valid Day=0, Late=1(00:05:00 ), Early Leave=1(00:58:20 ), Overtime day=0(00:00:00 ) ")};
}

// Besides the output, checks that a report leaves both database files byte-for-byte as they were
// before the run.
void TestReportCommand::reports()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    // Whole-file snapshots are taken before the run; any write by the command, even one that keeps
    // the data the same, would make the comparisons below fail.
    const QByteArray attBefore = readAll(m_dir.filePath(QStringLiteral("attend.mdb")));
    const QByteArray srcBefore = readAll(m_dir.filePath(QStringLiteral("sysdat.mdb")));
    const Outcome o = runReport(m_dir.path(), arguments);
    QCOMPARE(o.error, QString());
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.lines, lines);
    QVERIFY(readAll(m_dir.filePath(QStringLiteral("attend.mdb"))) == attBefore);
    QVERIFY(readAll(m_dir.filePath(QStringLiteral("sysdat.mdb"))) == srcBefore);
}

// Each row gives invalid arguments and a piece of the one-line message the command must print for
// them.
void TestReportCommand::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Splits on single spaces only, so no value in these rows may contain a space.
    const auto args = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    QTest::newRow("unknown kind") << args("--kind weekly") << QStringLiteral("--kind: 'weekly' is not one of");
    QTest::newRow("unknown option") << args("--colour red") << QStringLiteral("Unknown option 'colour'");
    QTest::newRow("format out of range") << args("--format 4") << QStringLiteral("--format: '4'");
    QTest::newRow("from without to") << args("--from 2004-01-05") << QStringLiteral("--from and --to go together");
    QTest::newRow("no such date") << args("--from 2004-02-30 --to 2004-03-01") << QStringLiteral("--from: '2004-02-30' is no date");
    QTest::newRow("range backwards") << args("--from 2004-01-05 --to 2004-01-04") << QStringLiteral("--to: the last day is before");
    QTest::newRow("range and preset") << args("--preset all --from 2004-01-05 --to 2004-01-06") << QStringLiteral("--preset cannot be combined");
    QTest::newRow("bad present") << args("--preset this-week --now yesterday") << QStringLiteral("--now: 'yesterday'");
    QTest::newRow("standard end equal to start") << args("--kind attendance --std 09:00-09:00") << QStringLiteral("--std: the end must be later");
    // With all dates chosen, a session 2 that starts before session 1 ends is still refused.
    QTest::newRow("session 2 before session 1, all dates") << args("--kind attendance2 --preset all --s2 08:00-17:00") << QStringLiteral("--s2: the end must be later than the start, and the start not before");
    QTest::newRow("hours no time") << args("--kind attendance --sat 9-13") << QStringLiteral("--sat: '9' is no time of day");
    QTest::newRow("session hours for one session") << args("--kind attendance --s1 09:00-13:00") << QStringLiteral("--s1 applies to --kind attendance2 only");
    QTest::newRow("Saturday session 2 alone") << args("--kind attendance2 --sat2 14:00-15:30") << QStringLiteral("--sat2: needs --sat1");
    QTest::newRow("Saturday session 2 at session 1 end")
        << args("--kind attendance2 --sat1 09:00-13:00 --sat2 13:00-15:30") << QStringLiteral("--sat2: the end must be later than the start, and the start later");
    QTest::newRow("overtime minimum too large") << args("--kind attendance --ot-min 121") << QStringLiteral("--ot-min: '121'");
    QTest::newRow("overtime for a detail report") << args("--ot-mul 5") << QStringLiteral("--ot-mul applies to");
    // 10000-01-01 is refused, while the reports row ending on 9999-12-31 is accepted.
    QTest::newRow("a year past the calendar") << args("--from 2004-01-05 --to 10000-01-01") << QStringLiteral("--to: '10000-01-01' is no date");
    QTest::newRow("records per line for total hours") << args("--kind totalhours --per-line 4") << QStringLiteral("--per-line applies to --kind timelogs and daily only");
    QTest::newRow("records per line out of range") << args("--kind daily --per-line 0") << QStringLiteral("--per-line: '0'");
    QTest::newRow("a day for a range report") << args("--kind timelogs --date 2004-01-05") << QStringLiteral("--date applies to --kind daily and who only");
    QTest::newRow("a range for a one-day report") << args("--kind who --from 2004-01-05 --to 2004-01-06") << QStringLiteral("--from does not apply to --kind who");
    QTest::newRow("no such day") << args("--kind daily --date 2004-02-30") << QStringLiteral("--date: '2004-02-30' is no date");
    QTest::newRow("overtime for total hours") << args("--kind totalhours --ot-min 5") << QStringLiteral("--ot-min applies to");
    // Runs against m_dir, whose staff table has no 'Zed'.
    QTest::newRow("nobody of that name") << args("--person Zed") << QStringLiteral("--person: nobody is named 'Zed'");
    // The message names this folder, not m_dir, so the '--folder' given later on the command line
    // is the one used.
    QTest::newRow("no such folder") << args("--folder /nonexistent/punchkeep") << QStringLiteral("cannot read /nonexistent/punchkeep/attend.mdb");
}

// Every refusal must exit with code 2, print nothing to standard output, and write exactly one
// line to standard error.
void TestReportCommand::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Outcome o = runReport(m_dir.path(), arguments);
    QCOMPARE(o.exitCode, 2);
    QCOMPARE(o.lines, QStringList());
    QVERIFY2(o.error.contains(message), qPrintable(o.error));
    QCOMPARE(o.error.count(QLatin1Char('\n')), 1);
}

// Runs on its own temporary folder, so the shared databases stay untouched.
void TestReportCommand::emptyAttendanceTable()
{
    QTemporaryDir dir;
    createDatabase(dir.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (101, 'Alice Smith')")});
    createDatabase(dir.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"), {});
    // An attendance table with no rows gives exit code 1 with 'No record.', which is kept apart
    // from the refusal code 2.
    Outcome o = runReport(dir.path(), {});
    QCOMPARE(o.exitCode, 1);
    QCOMPARE(o.error, QStringLiteral("No record.\n"));
    QCOMPARE(o.lines, QStringList());

    // A file that is no database is refused, and left as it was.
    const QByteArray garbage("this is not a database file at all, just text\n");
    {
        // The inner block closes the QFile, so the text is flushed to disk before the command
        // opens it.
        QFile f(dir.filePath(QStringLiteral("attend.mdb")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(garbage.repeated(100));
    }
    o = runReport(dir.path(), {});
    QCOMPARE(o.exitCode, 2);
    QVERIFY2(o.error.startsWith(QStringLiteral("punchkeep-report: cannot read ")), qPrintable(o.error));
    QCOMPARE(o.error.count(QLatin1Char('\n')), 1);
    // The command must not repair, truncate or rewrite a file it cannot read.
    QCOMPARE(readAll(dir.filePath(QStringLiteral("attend.mdb"))), garbage.repeated(100));
}

// The staff rows are inserted with card 10145 before card 10001. The refusal row expects the cards
// listed as 10001, 10145, which is ascending order rather than insertion order.
void TestReportCommand::namesakes_data()
{
    QTest::addColumn<QString>("person");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    // A value made only of digits is matched as a card number; card 10145 has one swipe in the
    // week.
    QTest::newRow("the second of two namesakes by card") << QStringLiteral("10145") << 0 << QStringLiteral(" [10145] Anna Adams (1 record(s))");
    QTest::newRow("the first of two namesakes by card") << QStringLiteral("10001") << 0 << QStringLiteral(" [10001] Anna Adams (2 record(s))");
    QTest::newRow("a shared name is refused") << QStringLiteral("Anna Adams") << 2
                                              << QStringLiteral("--person: 2 card holders are named 'Anna Adams' (cards 10001, 10145); give the card number");
    QTest::newRow("a unique name") << QStringLiteral("Bob Jones") << 0 << QStringLiteral(" [102] Bob Jones (0 record(s))");
    // Since '999' is read as a card, it is refused as a card nobody holds and not as an unknown
    // name. The swipe table in this test has no rows for 999.
    QTest::newRow("a card nobody holds") << QStringLiteral("999") << 2 << QStringLiteral("--person: no card holder has card 999");
}

// Builds its own folder on every row, so the namesake staff rows never mix with the shared
// databases.
void TestReportCommand::namesakes()
{
    QFETCH(QString, person);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir dir;
    createDatabase(dir.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (10145, 'Anna Adams'), (10001, 'Anna Adams'), (102, 'Bob Jones')")});
    createDatabase(dir.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {swipes({{10001, "2004-01-05 08:00:00.000", 1},
                            {10001, "2004-01-05 17:00:00.000", 2},
                            {10145, "2004-01-06 09:00:00.000", 1}})});
    const Outcome o = runReport(dir.path(), {QStringLiteral("--from"), QStringLiteral("2004-01-05"), QStringLiteral("--to"),
                                             QStringLiteral("2004-01-11"), QStringLiteral("--person"), person});
    QCOMPARE(o.exitCode, exitCode);
    // For a successful run only the header line is compared, which shows the card and the record
    // count.
    if (exitCode == 0)
        QCOMPARE(o.lines.value(0), output);
    else
        QVERIFY2(o.error.contains(output), qPrintable(o.error));
}

// Records value 0 stands for all, 1 for CLOCK and 2 for IN/OUT, as the row names show. Ranges and
// all dates are both covered, because the statement differs with each choice.
void TestReportCommand::personQueryUsesCardIndex_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("allDates");
    QTest::newRow("all records, a range") << 0 << false;
    QTest::newRow("IN/OUT, all dates") << 2 << true;
    QTest::newRow("CLOCK, a range") << 1 << false;
}

// Opens the shared attendance file directly, builds the same reader the command uses, and asks
// SQLite for the plan of its per-person statement.
void TestReportCommand::personQueryUsesCardIndex()
{
    QFETCH(int, records);
    QFETCH(bool, allDates);
    {
        // Uses a named connection, and the enclosing block destroys every QSqlDatabase and
        // QSqlQuery copy before removeDatabase runs; Qt warns when a connection is removed while
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plan"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("attend.mdb")));
        QVERIFY(db.open());
        ReportScope scope;
        scope.recordsOfInterest = RecordsOfInterest(records);
        scope.allDates = allDates;
        scope.fromDate = QDateTime(QDate(2004, 1, 5), QTime(0, 0));
        scope.toDate = QDateTime(QDate(2004, 1, 11), QTime(0, 0));
        PersonRecordReader reader(db, scope);
        // Makes sure the reader really returns Alice's rows before the plan of its statement is
        // judged.
        QCOMPARE(reader.read(101).value_or(QList<Swipe>()).isEmpty(), false);
        // Each person's rows come from the (CARDNO, SYSTIME) index in time order,
        // never from a scan of the table or a sort.
        QSqlQuery plan(db);
        // The statement is prepared and not run. :from and :to are bound only when the statement
        // has a range, because with all dates it has no such placeholders.
        QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + reader.statement()));
        plan.bindValue(QStringLiteral(":card"), 101);
        if (!allDates) {
            plan.bindValue(QStringLiteral(":from"), QStringLiteral("2004-01-05"));
            plan.bindValue(QStringLiteral(":to"), QStringLiteral("2004-01-06"));
        }
        QVERIFY(plan.exec());
        QStringList steps;
        // Column 3 of SQLite's EXPLAIN QUERY PLAN output is the text detail of each step.
        while (plan.next())
            steps << plan.value(3).toString();
        // Exactly one step is allowed. An extra step, such as a temporary B-tree for ORDER BY, or
        // a plain SCAN would fail the check.
        QVERIFY2(steps.size() == 1 && steps.first().contains(QStringLiteral("USING INDEX recorder_card_systime (CARDNO=?")),
                 qPrintable(steps.join(QStringLiteral(" | "))));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plan"));
}

// Rows give the arguments, how many unreadable times the log must count, and the expected output
// lines.
void TestReportCommand::foreignRowsReadAlikeOnEveryPath_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("unreadable");
    QTest::addColumn<QStringList>("lines");

    // The reports show the over-long stored name cut to 28 characters: 'Zed ' followed by 24 'z'.
    const QString zed = QStringLiteral("Zed ") + QString(24, QLatin1Char('z'));
    const QStringList alice{QStringLiteral(" [101] Alice Smith (2 record(s))"),
                            QStringLiteral("  Jan 05, 2004 Mon - 08:59:12 [IN]    12:01:40 [OUT]    (03:02:28)"),
                            QStringLiteral(" No of day(s) = 1   Total Time=03:02:28 ")};
    const QStringList zedLines{QStringLiteral(" [104] ") + zed + QStringLiteral(" (1 record(s))"),
                               QStringLiteral("  Jan 06, 2004 Tue - 09:00:00 [IN]   "),
                               QStringLiteral(" No of day(s) = 1   Total Time=00:00:00 ")};
    // A row's time that does not read is passed over whether the dates are
    // chosen or all of them, and counted in the log; in a range only the rows
    // whose text falls inside it are met at all.
    QTest::newRow("all dates") << QStringList{QStringLiteral("--preset"), QStringLiteral("all")} << 3
                               << alice + QStringList{QString()} + zedLines;
    // The range compares times as text, so only '2004-01-05 25:00:00.000' lies between the bounds;
    // 'garbage' sorts after them and the empty string before, which gives a count of 1 against 3
    // for all dates.
    QTest::newRow("a range")
        << QStringList{QStringLiteral("--from"), QStringLiteral("2004-01-05"), QStringLiteral("--to"), QStringLiteral("2004-01-06")}
        << 1 << alice + QStringList{QString()} + zedLines;
    // Choosing the person by the cut name shown in the lists finds the card 104 holder. Card 104's
    // only row reads, so nothing is logged.
    QTest::newRow("a long name chosen as the person lists show it")
        << QStringList{QStringLiteral("--preset"), QStringLiteral("all"), QStringLiteral("--person"), zed} << 0 << zedLines;
}

// Builds its own folder with rows the schema's checks would normally keep out, then compares
// output and the warning on standard error.
void TestReportCommand::foreignRowsReadAlikeOnEveryPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, unreadable);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    // Rows another tool wrote: a megabyte of name, times that do not read.
    createDatabase(dir.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("PRAGMA ignore_check_constraints = ON"),
                    QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (101, 'Alice Smith'), "
                                   "(104, 'Zed ' || replace(hex(zeroblob(600000)), '0', 'z'))")});
    createDatabase(dir.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {swipes({{101, "2004-01-05 08:59:12.000", 1},
                            {101, "2004-01-05 12:01:40.000", 2},
                            {101, "garbage", 1},
                            {101, "2004-01-05 25:00:00.000", 2},
                            {101, "", 0},
                            {104, "2004-01-06 09:00:00.000", 1}})});
    // --format 1 is added to every row, so the expected lines use the 24-hour form.
    const Outcome o = runReport(dir.path(), arguments + QStringList{QStringLiteral("--format"), QStringLiteral("1")});
    QCOMPARE(o.exitCode, 0);
    QCOMPARE(o.lines, lines);
    // Unreadable rows still leave exit code 0; they only add the count message on standard error.
    if (unreadable > 0)
        QVERIFY2(o.error.contains(QStringLiteral("%1 record(s) left out of the report: their time does not read").arg(unreadable)),
                 qPrintable(o.error));
    else
        QCOMPARE(o.error, QString());
}

// Runs the tests without a GUI application object. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"
