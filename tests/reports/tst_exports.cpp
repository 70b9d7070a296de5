// Database exports and spreadsheet reports written by punchkeep-report, read
// back byte by byte and through an independent workbook reader (openpyxl).
#include "reportfixture.h"
#include "sheetwriter.h"
#include "zipwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Outcome of one tool run as runTool reports it; stdout is never kept, since every check here goes
// by the exit status, the stderr text or the files written.
struct Run
{
    // Stays -1 when the process does not finish within runTool's two-minute wait, because runTool
    // then returns before reading the status; any finished run overwrites it.
    int exitCode = -1;
    // Everything the tool wrote to stderr, decoded as UTF-8; many tests compare it whole, so one
    // stray warning line fails them.
    QString error;
};

// A sheet as the reader saw it: its name and rows of cell texts.
struct Sheet
{
    QString name;
    QList<QStringList> rows;
    // Filled in the order of the reader's "formats" array; workbookExport expects exactly the date
    // format then the time format, and spreadsheets looks only at the first entry.
    QStringList formats;
    QList<int> widths; // of the columns, in characters
};

// Turns a UTF-8 literal into a QString so data rows can stream literals into QString columns.
QString args(const char *text)
{
    return QString::fromUtf8(text);
}

// Splits on every single space with empty parts kept, so callers must pass option lists with one
// space between words.
QStringList split(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '));
}

// Rows written as "a|b|c" for short tables.
QList<QStringList> rows(std::initializer_list<const char *> lines)
{
    QList<QStringList> out;
    for (const char *line : lines)
        out << QString::fromUtf8(line).split(QLatin1Char('|'));
    return out;
}

// The command that runs the tool as an ordinary user, for the cases where the
// super-user's disregard of permissions would hide the fault.
QStringList asOrdinaryUser()
{
    // A test process that is not the super-user already meets permissions, so an empty list makes
    // runTool prepend nothing.
    if (::geteuid() != 0)
        return {};
    // Runs the rest of the command line with real and effective user and group 65534 and no
    // supplementary groups; "--" ends setpriv's own options so the tool path and its arguments
    // follow unchanged.
    return {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

// Falls back to a PATH lookup of python3 when the absolute path is absent.
QString pythonWithOpenpyxl()
{
    // The Debian interpreter, whose python3-openpyxl the station's packages install.
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

} // namespace

// Three temporary folders live for the whole run and are shared by the slots, so every slot that
// writes into m_out removes its file again; textExport relies on that when it lists the folder.
class TestExports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void textExport_data();
    void textExport();
    void workbookExport();
    void secondExportStartsAfresh();
    void unwritableTargets_data();
    void unwritableTargets();
    void emptyTable();
    void spreadsheets_data();
    void spreadsheets();
    void sheetNames_data();
    void sheetNames();
    void fullSheetContinuesOnTheNext();
    void stationFilesAreRefused_data();
    void stationFilesAreRefused();
    void hostileNames();
    void workbookText_data();
    void workbookText();
    void fullFolders_data();
    void fullFolders();
    void leftoverOfAKilledExportGoes();
    void zipReadBack_data();
    void zipReadBack();

private:
    // The wrapper goes in front of the tool's own path, and the locale goes into LC_ALL, which
    // decides the date separators and month names of the text export.
    Run runTool(const QString &folder, const QStringList &arguments, const QByteArray &locale = "en_GB.UTF-8",
                const QStringList &wrapper = {});
    // Returns an empty list when the reader fails, after logging its stderr; callers that check
    // the sheet count fail there.
    QList<Sheet> readWorkbook(const QString &path);

    // Four recorder rows stored out of time order, one named staff card, and two labelled reader
    // ports.
    QTemporaryDir m_exports; // the export fixture
    // Five persons whose names differ only by blanks, case or characters a sheet name cannot hold,
    // with swipes in March 2010.
    QTemporaryDir m_people;  // the spreadsheet fixture
    // Target folder for exports; a file here must not outlive the slot that wrote it.
    QTemporaryDir m_out;
};

void TestExports::initTestCase()
{
    // Every slot writes into or reads from these folders, so a failed creation stops the run here.
    QVERIFY(m_exports.isValid() && m_people.isValid() && m_out.isValid());
    QProcess probe;
    // Imports openpyxl once, so a missing library shows as one clear failure rather than as empty
    // sheets in every workbook slot.
    probe.start(pythonWithOpenpyxl(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    // A failure in initTestCase skips every other slot; the message names what must be present.
    QVERIFY2(probe.waitForFinished(60000) && probe.exitCode() == 0, "python3-openpyxl is installed");

    // Card 55 gets a name with double quotes and letters beyond ASCII; ports 1 and 3 get labels
    // while port 2 keeps none, which is why the workbook's LOCK column shows COM2 for lock value
    // 2.
    createDatabase(m_exports.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (55, 'Zoë \"Zed\" Ørsted')"),
                    QStringLiteral("UPDATE reader SET DESC = 'Main Door' WHERE PORTNO = 1"),
                    QStringLiteral("UPDATE reader SET DESC = 'Canteen' WHERE PORTNO = 3")});
    // Stored out of time order, so the export's order is its own.
    createDatabase(m_exports.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) VALUES "
                                   "('2006-05-01 08:30:05.250', 255, 7, 123, 1, 1, 1),"
                                   "('2006-05-03 10:00:00.000', 255, 12, 55, 0, 3, 0),"
                                   "('2006-05-01 07:00:00.000', 255, 0, 0, 2, 1, 1),"
                                   "('2006-05-02 23:59:59.999', 255, 65535, 4294967295, 5, 9, 2)")});

    // Cards 1, 3 and 4 hold one name in three spellings (one blank, two blanks, lower case); card
    // 5 holds characters that sheet names refuse.
    createDatabase(m_people.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (1, 'Ann Lee'), (2, 'Bo'), (3, 'Ann  Lee'),"
                                   " (4, 'ann lee'), (5, 'Cy:a/b?')")});
    // Card 1 has five swipes on 2010-03-01 and two on 03-03, card 3 two swipes in the same second
    // stored with the later one first, and cards 2, 4 and 5 one swipe each.
    createDatabase(m_people.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {swipes({{1, "2010-03-01 08:00:00.000", 1},
                            {1, "2010-03-01 10:00:00.000", 2},
                            {1, "2010-03-01 10:15:00.000", 1},
                            {1, "2010-03-01 12:00:00.000", 2},
                            {1, "2010-03-01 13:00:00.000", 1},
                            {1, "2010-03-03 09:00:00.000", 2},
                            {1, "2010-03-03 17:00:00.000", 2},
                            {2, "2010-03-02 09:30:00.000", 0},
                            {3, "2010-03-02 10:00:00.400", 2},
                            {3, "2010-03-02 10:00:00.000", 1},
                            {4, "2010-03-01 09:00:00.000", 1},
                            {5, "2010-03-01 09:00:00.000", 0}})});
}

// Starts the tool with --folder and the given arguments, waits up to two minutes, and reports the
// exit status and stderr.
Run TestExports::runTool(const QString &folder, const QStringList &arguments, const QByteArray &locale,
                         const QStringList &wrapper)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides every other locale variable inherited from the test's environment, so the
    // locale row alone decides the formats.
    env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
    process.setProcessEnvironment(env);
    // The tool's directory comes from PUNCHKEEP_BIN_DIR in the test's environment; with a wrapper,
    // the wrapper's program comes first and the tool becomes one of its arguments.
    const QStringList command = wrapper + QStringList{qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QStringLiteral("/punchkeep-report"),
                                                      QStringLiteral("--folder"), folder} + arguments;
    process.start(command.first(), command.mid(1));
    Run r;
    // On a timeout the returned Run keeps exitCode -1 and an empty error.
    if (!process.waitForFinished(120000))
        return r;
    r.exitCode = process.exitCode();
    // Read only after the process has ended, so the whole of stderr is in the buffer.
    r.error = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// Runs readworkbook.py on the file and turns its JSON (an object whose "sheets" array holds name,
// rows, formats and widths per sheet) into Sheet values.
QList<Sheet> TestExports::readWorkbook(const QString &path)
{
    QProcess reader;
    reader.start(pythonWithOpenpyxl(), {sourcePath(QStringLiteral("tests/reports/readworkbook.py")), path});
    QList<Sheet> sheets;
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
        qWarning() << "workbook reader failed:" << reader.readAllStandardError();
        return sheets;
    }
    // Output that is not valid JSON yields an empty array, so the result is then an empty list, as
    // after a failed run.
    const QJsonArray list = QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value(QStringLiteral("sheets")).toArray();
    for (const QJsonValue &value : list) {
        Sheet s;
        s.name = value[QStringLiteral("name")].toString();
        for (const QJsonValue &row : value[QStringLiteral("rows")].toArray()) {
            QStringList cells;
            // toString gives an empty string for any cell value that is not a JSON string, so
            // every cell the expectations name must come as text from the reader.
            for (const QJsonValue &cell : row.toArray())
                cells << cell.toString();
            s.rows << cells;
        }
        for (const QJsonValue &format : value[QStringLiteral("formats")].toArray())
            s.formats << format.toString();
        for (const QJsonValue &width : value[QStringLiteral("widths")].toArray())
            s.widths << qRound(width.toDouble());
        sheets << s;
    }
    return sheets;
}

// Each row runs the same recorder data under another locale; only the date part changes between
// them.
void TestExports::textExport_data()
{
    QTest::addColumn<QByteArray>("locale");
    // Rows come out in time order although stored otherwise; milliseconds are dropped without
    // rounding (23:59:59.999 stays 23:59:59); the code of 7 becomes 00007 and card 123 becomes
    // 000000123, while the ten-digit card is written in full; every line ends in CR LF.
    QTest::addColumn<QByteArray>("text");
    // Bypass row, maker and card padded, a card of ten digits, an unknown mode,
    // a name with quotes and letters beyond ASCII written as stored.
    QTest::newRow("English")
        << QByteArray("en_GB.UTF-8")
        << QByteArray("2006/May/01 07:00:00 00000 000000000 \"[NO NAME]\" {OUT}\r\n"
                      "2006/May/01 08:30:05 00007 000000123 \"[NO NAME]\" {IN}\r\n"
                      "2006/May/02 23:59:59 65535 4294967295 \"[NO NAME]\" {N/A}\r\n"
                      "2006/May/03 10:00:00 00012 000000055 \"Zo\xc3\xab \"Zed\" \xc3\x98rsted\" {CLOCK}\r\n");
    // The date separator turns from "/" to "." and the month name follows the locale, all else
    // stays byte for byte the same.
    QTest::newRow("German separators and month names")
        << QByteArray("de_DE.UTF-8")
        << QByteArray("2006.Mai.01 07:00:00 00000 000000000 \"[NO NAME]\" {OUT}\r\n"
                      "2006.Mai.01 08:30:05 00007 000000123 \"[NO NAME]\" {IN}\r\n"
                      "2006.Mai.02 23:59:59 65535 4294967295 \"[NO NAME]\" {N/A}\r\n"
                      "2006.Mai.03 10:00:00 00012 000000055 \"Zo\xc3\xab \"Zed\" \xc3\x98rsted\" {CLOCK}\r\n");
}

void TestExports::textExport()
{
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, text);
    const QString target = m_out.filePath(QStringLiteral("records.txt"));
    // Each data row overwrites the same target, which the previous row removed.
    const Run r = runTool(m_exports.path(), {QStringLiteral("--export-text"), target}, locale);
    // Compared before the exit status, so a failed run reports what the tool printed.
    QCOMPARE(r.error, QString());
    QCOMPARE(r.exitCode, 0);
    // An exact byte comparison, so quoting, padding, order and line ends are all checked at once.
    QCOMPARE(readAll(target), text);
    // Nothing is left beside it.
    QCOMPARE(QDir(m_out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("records.txt")});
    // Leaves m_out empty for the next row and for later slots.
    QVERIFY(QFile::remove(target));
}

// Exports the same four records into a workbook and reads them back through openpyxl rather than
// through this program's own code.
void TestExports::workbookExport()
{
    const QString target = m_out.filePath(QStringLiteral("records.xlsx"));
    const Run r = runTool(m_exports.path(), {QStringLiteral("--export-xlsx"), target});
    QCOMPARE(r.error, QString());
    QCOMPARE(r.exitCode, 0);
    const QList<Sheet> sheets = readWorkbook(target);
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0].name, QStringLiteral("RECORDS"));
    // READER and LOCK show a port label where one is stored: reader 1 gives Main Door and reader 9
    // gives ERROR, while lock 0 gives DENIED, lock 1 Main Door and lock 2, whose port has no
    // label, COM2.
    QCOMPARE(sheets[0].rows,
             rows({"DATE|TIME|EXTCODE|CARDNO|NAME|MODE|READER|LOCK",
                   "D:2006-05-01|T:07:00:00|0|0|[NO NAME]|OUT|Main Door|Main Door",
                   "D:2006-05-01|T:08:30:05|7|123|[NO NAME]|IN|Main Door|Main Door",
                   "D:2006-05-02|T:23:59:59|65535|4294967295|[NO NAME]|N/A|ERROR|COM2",
                   "D:2006-05-03|T:10:00:00|12|55|Zoë \"Zed\" Ørsted|CLOCK|Canteen|DENIED"}));
    // Exactly two formats, the date and time columns, so no other column carries one.
    QCOMPARE(sheets[0].formats, QStringList({QStringLiteral("dd/mm/yyyy"), QStringLiteral("hh:mm:ss")}));
    // Wide enough for dates and times, the longest name and port label, and a margin.
    QCOMPARE(sheets[0].widths, QList<int>({12, 12, 12, 12, 18, 12, 12, 12}));
    QVERIFY(QFile::remove(target));
}

// A second export to the same path must replace the first workbook, not add to it or keep its
// sheets.
void TestExports::secondExportStartsAfresh()
{
    QTemporaryDir small;
    // No staff at all, so card 9 shows as "[NO NAME]" and its port 1, unlabelled in this folder,
    // shows as COM1.
    createDatabase(small.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"), {});
    createDatabase(small.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {swipes({{9, "2011-01-01 08:00:00.000", 1}})});
    const QString target = m_out.filePath(QStringLiteral("again.xlsx"));
    QCOMPARE(runTool(m_exports.path(), {QStringLiteral("--export-xlsx"), target}).exitCode, 0);
    // Header plus the four records of the larger folder gives 5 rows.
    QCOMPARE(readWorkbook(target).value(0).rows.size(), 5);
    QCOMPARE(runTool(small.path(), {QStringLiteral("--export-xlsx"), target}).exitCode, 0);
    const QList<Sheet> sheets = readWorkbook(target);
    QCOMPARE(sheets.size(), 1);
    // Exactly the header and the single new record, so nothing of the earlier five rows survives.
    QCOMPARE(sheets[0].rows, rows({"DATE|TIME|EXTCODE|CARDNO|NAME|MODE|READER|LOCK",
                                   "D:2011-01-01|T:08:00:00|0|9|[NO NAME]|IN|COM1|DENIED"}));
    QVERIFY(QFile::remove(target));
}

// Crosses the three writing options with three targets: an existing folder, a folder that does not
// exist, and a folder without write permission; the message is the prefix of the one error line
// expected.
void TestExports::unwritableTargets_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("needsPermissions");

    // Made by the slot and holding a subfolder, so a tool that removed or replaced it would be
    // seen.
    const QString folder = QStringLiteral("a folder");
    const QString missing = QStringLiteral("no such folder/records");
    const QString locked = QStringLiteral("read-only/records");
    const QString textMessage = QStringLiteral("File locked and cannot be used for exporting.");
    const QString noFolder = QStringLiteral("No such folder: ");
    QTest::newRow("text over a folder") << args("--export-text") << folder << textMessage << false;
    QTest::newRow("workbook over a folder") << args("--export-xlsx") << folder << QStringLiteral("Cannot replace file: ") << false;
    QTest::newRow("text into a missing folder") << args("--export-text") << missing << noFolder << false;
    QTest::newRow("workbook into a missing folder") << args("--export-xlsx") << missing << noFolder << false;
    QTest::newRow("spreadsheet into a missing folder") << args("--xlsx") << missing << noFolder << false;
    QTest::newRow("spreadsheet over a folder") << args("--xlsx") << folder << QStringLiteral("File is in use by other application: ") << false;
    // The text export gives the same message for a folder and for a read-only one.
    QTest::newRow("text in a read-only folder") << args("--export-text") << locked << textMessage << true;
    QTest::newRow("workbook in a read-only folder") << args("--export-xlsx") << locked << QStringLiteral("Cannot replace file: ") << true;
    QTest::newRow("spreadsheet in a read-only folder") << args("--xlsx") << locked << QStringLiteral("File is in use by other application: ") << true;
}

// Each failure must exit with 3, print one line, and leave the earlier file, the folder and its
// contents as they were.
void TestExports::unwritableTargets()
{
    QFETCH(QString, option);
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(bool, needsPermissions);
    // Only rows that depend on permissions run under another user; when the test is not the
    // super-user the list is empty anyway.
    const QStringList wrapper = needsPermissions ? asOrdinaryUser() : QStringList();
    // Skips only when the test is the super-user and setpriv cannot be found.
    if (!wrapper.isEmpty() && !QFileInfo::exists(wrapper.first()))
        QSKIP("permissions do not bind the super-user, and setpriv is missing");

    QTemporaryDir dir;
    // The ordinary user reads the databases and finds the target.
    for (const QString &path : {dir.path(), m_exports.path()})
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a folder/inside")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("read-only")));
    const QString path = dir.filePath(target);
    // An earlier export at the path stays as it was.
    const QByteArray earlier("an earlier export\r\n");
    // Written before the folder loses its write bit, since afterwards the test itself could not
    // create the file when running as an ordinary user.
    if (needsPermissions) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(earlier);
        f.close();
        // Read and search for owner and others, write for nobody, so creating a temporary file
        // beside the target or renaming over it fails.
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("read-only")),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    }
    QStringList arguments{option, path};
    // The spreadsheet report also needs a kind and a range; here first IN and last OUT over all
    // records.
    if (option == QLatin1String("--xlsx"))
        arguments << split("--kind filo --preset all");
    const Run r = runTool(m_exports.path(), arguments, "en_GB.UTF-8", wrapper);
    // Write permission comes back before any check, so QTemporaryDir can still delete the folder
    // when a comparison below ends the slot early.
    QFile::setPermissions(dir.filePath(QStringLiteral("read-only")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.error.startsWith(QStringLiteral("punchkeep-report: ") + message), qPrintable(r.error));
    // Exactly one newline in stderr: one message and no further output.
    QCOMPARE(r.error.count(QLatin1Char('\n')), 1);
    if (needsPermissions)
        QCOMPARE(readAll(path), earlier);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a folder/inside"))).isDir());
    // The folder keeps only its subfolder, so no temporary file was left in it.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("a folder"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("inside")});
    // Nothing else appears at the top: no half-written file and no "no such folder" created on the
    // way.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("a folder"), QStringLiteral("read-only")}));
}

// A recorder table with no rows must stop every writing command before it creates its target.
void TestExports::emptyTable()
{
    QTemporaryDir empty;
    createDatabase(empty.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (1, 'Ann')")});
    createDatabase(empty.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"), {});
    const QString target = m_out.filePath(QStringLiteral("never"));
    // The timelogs report is tried as well as both exports, with the same target name each time.
    for (const QStringList &arguments : {QStringList{QStringLiteral("--export-text"), target},
                                         QStringList{QStringLiteral("--export-xlsx"), target},
                                         QStringList{QStringLiteral("--kind"), QStringLiteral("timelogs"),
                                                     QStringLiteral("--xlsx"), target}}) {
        const Run r = runTool(empty.path(), arguments);
        QCOMPARE(r.exitCode, 1);
        // Exit 1 and a message without the "punchkeep-report: " prefix that write failures carry.
        QCOMPARE(r.error, QStringLiteral("No record.\n"));
        // The target is never created, so each later command in the loop starts with the path
        // absent.
        QVERIFY(!QFileInfo::exists(target));
    }
}

// Each row gives the report options, the expected sheet names in order and the rows of the first
// sheet; person names carry "_" for blanks.
void TestExports::spreadsheets_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("sheetNames");
    QTest::addColumn<QList<QStringList>>("firstSheet");

    // Card 1's five swipes on 03-01 fill the four time columns and spill one into a row with
    // neither name nor date; 03-02 has no row because blank lines are off.
    QTest::newRow("time logs, 2 pairs a row: a day of five swipes takes a second row without date")
        << split("--kind timelogs --per-line 4 --person Ann_Lee --from 2010-03-01 --to 2010-03-05")
        << QStringList{QStringLiteral("all_records")}
        << rows({"NAME|DATE|TIME1|TIME2|TIME3|TIME4",
                 "Ann Lee|D:2010-03-01|08:00:00|10:00:00|10:15:00|12:00:00",
                 "||13:00:00",
                 "|D:2010-03-03|09:00:00|17:00:00"});
    // Blank lines add date-only rows for 02-27, 02-28 and 03-02, but none for 03-04 and 03-05,
    // which follow the last swipe.
    QTest::newRow("time logs with blank lines: date-only rows up to the last swipe, none after")
        << split("--kind timelogs --per-line 8 --blank-lines --person Ann_Lee --from 2010-02-27 --to 2010-03-05")
        << QStringList{QStringLiteral("all_records")}
        << rows({"NAME|DATE|TIME1|TIME2|TIME3|TIME4|TIME5|TIME6|TIME7|TIME8",
                 "Ann Lee|D:2010-02-27", "|D:2010-02-28",
                 "|D:2010-03-01|08:00:00|10:00:00|10:15:00|12:00:00|13:00:00",
                 "|D:2010-03-02",
                 "|D:2010-03-03|09:00:00|17:00:00"});
    // With IN/OUT records the columns are IN and OUT: 03-01 pairs the first IN at 08:00 with the
    // last OUT at 12:00, and the later IN at 13:00 changes nothing; 03-03 has only OUT swipes, so
    // both cells stay empty.
    QTest::newRow("first IN / last OUT, IN/OUT records: only OUT is no match, IN alone lacks its OUT")
        << split("--kind filo --records inout --person Ann_Lee --from 2010-03-01 --to 2010-03-05")
        << QStringList{QStringLiteral("all_records")}
        << rows({"NAME|DATE|IN|OUT|STATUS",
                 "Ann Lee|D:2010-03-01|08:00:00|12:00:00|OK",
                 "|D:2010-03-03|||No matched"});
    // Bo's one swipe on 03-02 fills FIRST and puts "No LAST" in the fourth cell, leaving the row
    // one cell shorter; days without swipes run on to 03-04, the end of the range.
    QTest::newRow("first IN / last OUT, all records: a single swipe has no LAST; blank days to the range end")
        << split("--kind filo --blank-lines --person Bo --from 2010-03-01 --to 2010-03-04")
        << QStringList{QStringLiteral("all_records")}
        << rows({"NAME|DATE|FIRST|LAST|STATUS",
                 "Bo|D:2010-03-01|||No record",
                 "|D:2010-03-02|09:30:00|No LAST",
                 "|D:2010-03-03|||No record",
                 "|D:2010-03-04|||No record"});
    // Two underscores give "Ann  Lee", card 3 only; its swipes at 10:00:00.000 and 10:00:00.400
    // both show as 10:00:00, and a first and last in the same second is "Incorrect".
    QTest::newRow("first IN / last OUT, the same second in and out is incorrect")
        << split("--kind filo --person Ann__Lee --preset all")
        << QStringList{QStringLiteral("all_records")}
        << rows({"NAME|DATE|FIRST|LAST|STATUS", "Ann  Lee|D:2010-03-02|10:00:00|10:00:00|Incorrect"});
    // Even with no swipe at all in the range, blank lines give one "No record" row per day, the
    // name only on the first.
    QTest::newRow("a person with no swipe in the range and blank lines: a row for every day")
        << split("--kind filo --blank-lines --person Bo --from 2010-04-01 --to 2010-04-02")
        << QStringList{QStringLiteral("all_records")}
        << rows({"NAME|DATE|FIRST|LAST|STATUS", "Bo|D:2010-04-01|||No record", "|D:2010-04-02|||No record"});
    // Blanks become "_", ":", "/" and "?" become "_", and "ann lee" clashes with "Ann_Lee"
    // ignoring case, so it gets " (2)"; per-person sheets drop the NAME column, and the first
    // shows card 3's two swipes in one row of two times.
    QTest::newRow("a sheet per person: blanks become _, names the spreadsheet refuses or repeats are made distinct")
        << split("--kind timelogs --per-line 2 --new-page --preset all")
        << QStringList{QStringLiteral("Ann__Lee"), QStringLiteral("Ann_Lee"), QStringLiteral("Bo"),
                       QStringLiteral("Cy_a_b_"), QStringLiteral("ann_lee (2)")}
        << rows({"DATE|TIME1|TIME2", "D:2010-03-02|10:00:00|10:00:00"});
}

// Runs one report into the same target each time and compares the sheet names and the whole first
// sheet.
void TestExports::spreadsheets()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, sheetNames);
    QFETCH(QList<QStringList>, firstSheet);
    // --person takes names with blanks; the table writes them as "_".
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments.at(i) == QLatin1String("--person"))
            arguments[i + 1].replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString target = m_out.filePath(QStringLiteral("report.xlsx"));
    // The target goes last, after the row's own options.
    const Run r = runTool(m_people.path(), arguments + QStringList{QStringLiteral("--xlsx"), target});
    QCOMPARE(r.error, QString());
    QCOMPARE(r.exitCode, 0);
    const QList<Sheet> sheets = readWorkbook(target);
    QStringList names;
    for (const Sheet &s : sheets)
        names << s.name;
    QCOMPARE(names, sheetNames);
    QCOMPARE(sheets[0].rows, firstSheet);
    // A sheet with only its header has no date cell to carry a format.
    if (sheets[0].rows.size() > 1)
        QCOMPARE(sheets[0].formats.value(0), QStringLiteral("dd/mm/yyyy"));
    QVERIFY(QFile::remove(target));
}

// Cases for ValidSheetName followed by DistinctSheetName, called directly rather than through the
// tool.
void TestExports::sheetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("kept") << args("Ann_Lee") << QStringList() << args("Ann_Lee");
    // Each of the eight characters a sheet name cannot hold becomes one "_".
    QTest::newRow("forbidden characters") << args("a[b]c:d*e?f/g\\h") << QStringList() << args("a_b_c_d_e_f_g_h");
    // Only apostrophes at the ends are replaced; hostileNames shows one inside kept.
    QTest::newRow("apostrophes at the ends") << args("'quoted'") << QStringList() << args("_quoted_");
    QTest::newRow("empty") << QString() << QStringList() << args("_");
    // Cut to 31 characters, the longest sheet name allowed.
    QTest::newRow("cut to 31") << args("abcdefghijklmnopqrstuvwxyz0123456789") << QStringList()
                               << args("abcdefghijklmnopqrstuvwxyz01234");
    // Taken names compare ignoring case, so "bo" blocks "Bo".
    QTest::newRow("taken in another case") << args("Bo") << QStringList{args("bo")} << args("Bo (2)");
    // "Bo (2)" clashes with "bo (2)" ignoring case, so the counter goes on to 3.
    QTest::newRow("second suffix") << args("Bo") << QStringList{args("bo"), args("bo (2)")} << args("Bo (3)");
    // The base is shortened so name and suffix stay within 31: 27 characters plus " (2)" is 31.
    QTest::newRow("suffix within 31") << args("abcdefghijklmnopqrstuvwxyz01234") << QStringList{args("abcdefghijklmnopqrstuvwxyz01234")}
                                      << args("abcdefghijklmnopqrstuvwxyz0 (2)");
}

void TestExports::sheetNames()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, sheet);
    // The taken names go in as a set; order does not matter.
    QCOMPARE(DistinctSheetName(ValidSheetName(name), QSet<QString>(taken.begin(), taken.end())), sheet);
}

// Drives SheetWriter directly with a small row limit to show how a full sheet carries on in a new
// one and how names and widths follow.
void TestExports::fullSheetContinuesOnTheNext()
{
    // A sheet of three rows stands for the spreadsheet's million.
    const QString path = m_out.filePath(QStringLiteral("continued.xlsx"));
    {
        // The second argument is the row limit per sheet; the header counts, so each sheet holds
        // two numbers.
        SheetWriter book(path, 3);
        QVERIFY(book.addSheet(QStringLiteral("RECORDS"), {QStringLiteral("N")}, {100})); // a very long name
        for (int n = 1; n <= 5; ++n) {
            // newRow succeeds on reaching the limit too, since the writer then starts the next
            // sheet by itself.
            QVERIFY(book.newRow());
            book.number(0, n);
        }
        QVERIFY(book.addSheet(QStringLiteral("records (2)"), {QStringLiteral("M")}));
        // Closed inside its own block, so the writer is gone before the reader opens the file.
        QVERIFY2(book.close(), qPrintable(book.errorString()));
    }
    const QList<Sheet> sheets = readWorkbook(path);
    QStringList names;
    for (const Sheet &s : sheets)
        names << s.name;
    // Continuation sheets take the first sheet's name with " (2)", " (3)"; the next sheet added by
    // name, "records (2)", then clashes with "RECORDS (2)" ignoring case and becomes "records (2)
    // (2)".
    QCOMPARE(names, QStringList({QStringLiteral("RECORDS"), QStringLiteral("RECORDS (2)"), QStringLiteral("RECORDS (3)"),
                                 QStringLiteral("records (2) (2)")}));
    // Each continuation repeats the header row: 1 and 2, 3 and 4, then 5 alone.
    QCOMPARE(sheets[0].rows, rows({"N", "1", "2"}));
    QCOMPARE(sheets[1].rows, rows({"N", "3", "4"}));
    QCOMPARE(sheets[2].rows, rows({"N", "5"}));
    // The width goes on with the sheet, up to the limit.
    QCOMPARE(sheets[2].widths, QList<int>{SheetWriter::kMaxColumnWidth});
    // A sheet added without widths gets the minimum of 12, not the width of the sheets before it.
    QCOMPARE(sheets[3].widths, QList<int>{12});
    QVERIFY(QFile::remove(path));
}

namespace {

QByteArray fileHash(const QString &path)
{
    // SHA-256 of the contents, compared before and after a run that must not touch the file.
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

QStringList everything(const QString &folder)
{
    // Hidden and system entries are included, and QDir's default name order makes two listings
    // directly comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The three commands that write a file, with what each needs besides the file.
QStringList command(const QString &option, const QString &target)
{
    QStringList arguments{option, target};
    // The same extra options as in unwritableTargets.
    if (option == QLatin1String("--xlsx"))
        arguments << split("--kind filo --preset all");
    return arguments;
}

// The three options that write a file; data functions make one row per option from this list.
const char *const kWritingOptions[] = {"--export-text", "--export-xlsx", "--xlsx"};

} // namespace

// Three options times seven targets make 21 rows; each refusal must name the station's file even
// when reached by another name.
void TestExports::stationFilesAreRefused_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target");  // made by the test: see below
    QTest::addColumn<QString>("refusal"); // after "Cannot export to TARGET: "
    // Hash and listing of a file not yet present still count: the run must not create it.
    const std::pair<const char *, const char *> targets[] = {
        {"attend.mdb", "it is the station's database file attend.mdb."},
        {"sysdat.mdb", "it is the station's database file sysdat.mdb."},
        {"attend.mdb-wal", "it is the station's database file attend.mdb-wal."}, // not there yet
        {"sysdat-b.mdb", "it is the station's database file sysdat-b.mdb."},
        {"elsewhere/link", "it is the station's database file attend.mdb."},     // a symbolic link to it
        {"elsewhere/hard", "it is the station's database file sysdat.mdb."},     // a hard link to it
        {"elsewhere/other.db", "it is a database file."},                        // another program's
    };
    for (const char *option : kWritingOptions)
        for (const auto &[target, refusal] : targets)
            QTest::addRow("%s %s", option, target) << args(option) << args(target) << args(refusal);
}

// Builds a station folder, points one writing command at one of its files, and expects a single
// refusal line, exit 3, and the file and both folder listings unchanged.
void TestExports::stationFilesAreRefused()
{
    QFETCH(QString, option);
    QFETCH(QString, target);
    QFETCH(QString, refusal);
    QTemporaryDir station;
    QVERIFY(QDir(station.path()).mkpath(QStringLiteral("elsewhere")));
    // Copies, so the run cannot change the shared fixture.
    for (const QString &file : {QStringLiteral("attend.mdb"), QStringLiteral("sysdat.mdb")})
        QVERIFY(QFile::copy(m_exports.filePath(file), station.filePath(file)));
    // Another name with the same contents inside the station folder, and the same contents outside
    // it under another extension.
    QVERIFY(QFile::copy(station.filePath(QStringLiteral("sysdat.mdb")), station.filePath(QStringLiteral("sysdat-b.mdb"))));
    QVERIFY(QFile::copy(station.filePath(QStringLiteral("sysdat.mdb")), station.filePath(QStringLiteral("elsewhere/other.db"))));
    QVERIFY(QFile::link(station.filePath(QStringLiteral("attend.mdb")), station.filePath(QStringLiteral("elsewhere/link"))));
    // QFile::link makes symbolic links only, so the hard link comes from POSIX link; both names
    // then share one file, which the refusal names as sysdat.mdb.
    QVERIFY(::link(QFile::encodeName(station.filePath(QStringLiteral("sysdat.mdb"))).constData(),
                   QFile::encodeName(station.filePath(QStringLiteral("elsewhere/hard"))).constData()) == 0);
    const QString path = station.filePath(target);
    const QByteArray before = fileHash(path);
    // Taken before the run so that a new side file, such as the -wal target appearing, would show
    // as a difference.
    const QStringList files = everything(station.path()) + everything(station.filePath(QStringLiteral("elsewhere")));

    const Run r = runTool(station.path(), command(option, path));
    // The whole of stderr: prefix, the path as given, the reason, and one newline.
    QCOMPARE(r.error, QStringLiteral("punchkeep-report: Cannot export to ") + path + QStringLiteral(": ") + refusal + QLatin1Char('\n'));
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(fileHash(path), before);
    QCOMPARE(everything(station.path()) + everything(station.filePath(QStringLiteral("elsewhere"))), files);
}

// Names that are no valid text, a control character and XML's special characters go through all
// three writers; the text keeps the stored bytes, workbooks show a replacement character.
void TestExports::hostileNames()
{
    // A control character, a non-character, Latin-1 bytes another tool wrote,
    // and the characters XML escapes.
    QTemporaryDir folder;
    // The third name is a blob cast to text, so its bytes are stored as they are and are not
    // UTF-8; the fourth card does not fit in 32 bits.
    createDatabase(folder.filePath(QStringLiteral("sysdat.mdb")), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (1, 'Ctl' || char(1) || 'A'),"
                                   " (2, 'Non' || char(65534) || 'char'), (3, CAST(X'4DFC6C6C6572' AS TEXT)),"
                                   " (4294967300, 'Amp & <b> ''q''')")}); // a card past 32 bits, too
    // Cards 1 to 3 swipe a minute apart from 08:00, and the wide card at 08:03, so the export's
    // time order is card order.
    createDatabase(folder.filePath(QStringLiteral("attend.mdb")), QStringLiteral("store/schema/attend.sql"),
                   {swipes({{1, "2010-03-01 08:00:00.000", 1}, {2, "2010-03-01 08:01:00.000", 1},
                            {3, "2010-03-01 08:02:00.000", 1}}),
                    QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, CARDNO, MODE, READER) "
                                   "VALUES ('2010-03-01 08:03:00.000', 255, 4294967300, 1, 1)")});
    // U+FFFD, the replacement character, stands in for anything the workbook cannot hold.
    const QString replacement(QChar(0xFFFD));
    const QStringList shown{QStringLiteral("Ctl") + replacement + QStringLiteral("A"),
                            QStringLiteral("Non") + replacement + QStringLiteral("char"),
                            QStringLiteral("M") + replacement + QStringLiteral("ller"), QStringLiteral("Amp & <b> 'q'")};

    // The text file has every name as stored.
    const QString text = m_out.filePath(QStringLiteral("names.txt"));
    // The text export must accept every name here and exit 0.
    QCOMPARE(runTool(folder.path(), {QStringLiteral("--export-text"), text}).exitCode, 0);
    const QByteArray lines = readAll(text);
    // Each name appears between double quotes exactly as stored, control and non-UTF-8 bytes
    // included.
    for (const QByteArray &stored : {QByteArray("\"Ctl\x01" "A\""), QByteArray("\"Non\xef\xbf\xbe" "char\""),
                                     QByteArray("\"M\xfcller\""), QByteArray("\"Amp & <b> 'q'\"")})
        QVERIFY2(lines.contains(stored), lines.constData());

    const QString book = m_out.filePath(QStringLiteral("names.xlsx"));
    Run r = runTool(folder.path(), {QStringLiteral("--export-xlsx"), book});
    QCOMPARE(r.error, QString());
    QList<Sheet> sheets = readWorkbook(book);
    QCOMPARE(sheets.size(), 1);
    // Header plus the four records, the wide card's included.
    QCOMPARE(sheets[0].rows.size(), 5);
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(sheets[0].rows[i + 1].value(4), shown[i]);

    // All persons on one sheet; column 0 is the name and column 2 the first time, so name i pairs
    // with 08:0i:00.
    r = runTool(folder.path(), split("--kind timelogs --preset all --xlsx") << book);
    QCOMPARE(r.error, QString());
    sheets = readWorkbook(book);
    QCOMPARE(sheets.size(), 1);
    QStringList names;
    for (const QStringList &row : sheets[0].rows.mid(1))
        names << row.value(0) + QLatin1Char('|') + row.value(2);
    // Both sides sorted, so the report's order of persons does not enter the comparison.
    names.sort();
    QStringList expected;
    for (int i = 0; i < shown.size(); ++i)
        expected << shown[i] + QStringLiteral("|08:0") + QString::number(i) + QStringLiteral(":00");
    expected.sort();
    QCOMPARE(names, expected);

    // Sheet names take "_" for what a sheet name cannot hold; the database
    // driver reads U+FFFE and bytes that are no UTF-8 as U+FFFD already.
    r = runTool(folder.path(), split("--kind timelogs --preset all --new-page --xlsx") << book);
    // The control character becomes "_" like any forbidden character, the closing apostrophe
    // becomes "_" while the one inside is kept, and "&", "<" and ">" are kept.
    QCOMPARE(r.error, QString());
    sheets = readWorkbook(book);
    names.clear();
    for (const Sheet &sheet : sheets)
        names << sheet.name;
    QCOMPARE(names, QStringList({QStringLiteral("Amp_&_<b>_'q_"), QStringLiteral("Ctl_A"), QStringLiteral("M") + replacement + QStringLiteral("ller"),
                                 QStringLiteral("Non") + replacement + QStringLiteral("char")}));
    // Both files go, leaving m_out empty.
    QVERIFY(QFile::remove(text) && QFile::remove(book));
}

// Stored bytes and the exact bytes WorkbookText must write for them in the workbook's XML.
void TestExports::workbookText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("written");
    const QByteArray fffd("\xef\xbf\xbd");
    QTest::newRow("plain") << QByteArray("Ann Lee") << QByteArray("Ann Lee");
    // Only "&", "<" and ">" are escaped; both quotes are kept.
    QTest::newRow("escaped") << QByteArray("a&b<c>\"d'") << QByteArray("a&amp;b&lt;c&gt;\"d'");
    QTest::newRow("tab and line feed kept, carriage return as reference")
        << QByteArray("a\tb\nc\rd") << QByteArray("a\tb\nc&#13;d");
    // The literal is split so that the hex escape stops after two digits instead of swallowing the
    // next letter; each control byte becomes one U+FFFD.
    QTest::newRow("control characters") << QByteArray("a\x01" "b\x1f" "c", 5) << "a" + fffd + "b" + fffd + "c";
    // The explicit length keeps the zero byte, which would otherwise end the string.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << "a" + fffd + "b";
    QTest::newRow("U+FFFE and U+FFFF") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf") << fffd + fffd;
    QTest::newRow("Latin-1 byte") << QByteArray("M\xfcller") << "M" + fffd + "ller";
    // Invalid sequences are replaced byte by byte: two bytes give two replacements, three give
    // three, four give four.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << fffd + fffd;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << fffd + fffd + fffd;
    // A sequence cut off by the end of the text also loses each byte to its own replacement.
    QTest::newRow("cut sequence at the end") << QByteArray("x\xe2\x82") << "x" + fffd + fffd;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << fffd + fffd + fffd + fffd;
    // Valid sequences of two, three and four bytes pass through unchanged.
    QTest::newRow("letters of every length kept") << QByteArray("\xc3\xb8\xe2\x82\xac\xf0\x9f\x98\x80")
                                                   << QByteArray("\xc3\xb8\xe2\x82\xac\xf0\x9f\x98\x80");
}

void TestExports::workbookText()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);
    // Pure function call, no tool and no file.
    QCOMPARE(WorkbookText(stored), written);
}

// Each writing option once with the target's folder full and, except the text export, once with
// /tmp full instead.
void TestExports::fullFolders_data()
{
    QTest::addColumn<QStringList>("arguments"); // the target is added last
    QTest::addColumn<bool>("temporaryFolder");  // /tmp is full, else the target's folder
    for (const char *option : kWritingOptions) {
        // command with an empty target gives option, "", then the extras; mid(2) keeps the extras,
        // and the option goes last so the script can add the target after it: for --xlsx that is
        // --kind filo --preset all --xlsx.
        const QStringList arguments = command(args(option), QString()).mid(2) << args(option);
        QTest::addRow("%s, target folder full", option) << arguments << false;
        if (QByteArray(option) != "--export-text")
            QTest::addRow("%s, temporary folder full", option) << arguments << true;
    }
}

// Runs a writing command in a private mount namespace with a 16 KiB tmpfs over the target's folder
// or over /tmp, then checks the outcome from the script's output.
void TestExports::fullFolders()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, temporaryFolder);
    // Mounting needs the super-user and unshare; without them the slot is skipped rather than
    // failed.
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/usr/bin/unshare")))
        QSKIP("a small file system is mounted in a mount namespace of its own, which takes the super-user and unshare");

    // Outside /tmp, which one case fills: 20,000 swipes of ten persons, more
    // than the small folder holds in any format.
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/full-XXXXXX"));
    // Created under the current folder, not /tmp, since one case mounts over /tmp and the work
    // must stay reachable.
    QVERIFY(work.isValid());
    const QString folder = work.filePath(QStringLiteral("station"));
    const QString small = work.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(small));
    // A recursive query makes cards 1 to 10 named "Person 1" to "Person 10".
    createDatabase(folder + QStringLiteral("/sysdat.mdb"), QStringLiteral("store/schema/sysdat.sql"),
                   {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
                                   "INSERT INTO staffs (CARDNO, NAME) SELECT i, 'Person ' || i FROM n")});
    // Row i swipes card 1 + i % 10 in mode 1 + i % 2 at 6 × (i / 10) hours after the start; for i
    // = 25 that is card 6, mode 2, twelve hours in, so each batch of ten cards shares one time.
    createDatabase(folder + QStringLiteral("/attend.mdb"), QStringLiteral("store/schema/attend.sql"),
                   {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
                                   "INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                                   "SELECT strftime('%Y-%m-%d %H:%M:%S.000', '2000-01-01', '+' || (i / 10 * 6) || ' hours'), "
                                   "255, 7, 1 + i % 10, 1 + i % 2, 1, 0 FROM n")});
    // Kept outside the small file system so the script can compare the target against it
    // afterwards.
    const QString earlier = work.filePath(QStringLiteral("earlier"));
    {
        QFile f(earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an earlier export\r\n");
    }
    const QString name = QStringLiteral("records.xlsx"); // the reader goes by the extension
    // In the /tmp case the target stays in the station folder, on the ordinary file system;
    // otherwise it lies in the small one.
    const QString target = (temporaryFolder ? folder : small) + QLatin1Char('/') + name;
    // In a mount namespace of its own, so the small file system goes with it;
    // what the test needs of it is printed before.
    QString script = QStringLiteral(
        "mount -t tmpfs -o size=16k punchkeep-full \"$1\" || exit 90\n"
        "if [ \"$1\" = /tmp ]; then dd if=/dev/zero of=/tmp/fill bs=4096 2>/dev/null; else cp \"$2\" \"$3\"; fi\n"
        "small=\"$1\"; earlier=\"$2\"; target=\"$3\"; shift 3\n"
        "\"$@\" \"$target\" 2>&1\n"
        "echo \"exit=$?\"\n");
    // Lists the small folder and reports whether the target still matches the earlier file.
    if (!temporaryFolder)
        script += QStringLiteral("ls -A \"$small\"\ncmp -s \"$earlier\" \"$target\" && echo 'earlier kept'\n");
    QProcess unshare;
    // Private propagation keeps the tmpfs mounts inside the new namespace; "sh" becomes $0, then
    // come the mount point, the earlier file, the target, and the tool command the script runs
    // after "shift 3".
    unshare.start(QStringLiteral("/usr/bin/unshare"),
                  QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                              QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                              temporaryFolder ? QStringLiteral("/tmp") : small, earlier, target,
                              qEnvironmentVariable("PUNCHKEEP_BIN_DIR") + QStringLiteral("/punchkeep-report"),
                              QStringLiteral("--folder"), folder}
                      + arguments);
    // Two minutes for mounting, filling and writing 20,000 records.
    QVERIFY(unshare.waitForFinished(120000));
    const QString output = QString::fromUtf8(unshare.readAllStandardOutput());
    // No "exit=" means the script stopped before running the tool, as when the mount failed and it
    // exited with 90, so the environment lacks the feature.
    if (!output.contains(QStringLiteral("exit=")))
        QSKIP(qPrintable(QStringLiteral("no mount namespace here: ") + QString::fromUtf8(unshare.readAllStandardError())));
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    // With /tmp full the export must still succeed and give a readable workbook with more than a
    // thousand rows.
    if (temporaryFolder) {
        // Nothing of the export goes to /tmp: that it is full does not matter.
        QVERIFY2(lines.contains(QStringLiteral("exit=0")), qPrintable(output));
        const QList<Sheet> sheets = readWorkbook(target);
        QVERIFY2(!sheets.isEmpty() && sheets[0].rows.size() > 1000, qPrintable(output));
        return;
    }
    // The earlier file stays as it was, nothing is left beside it, and the
    // command says why it failed.
    const int exitLine = int(lines.indexOf(QRegularExpression(QStringLiteral("^exit=\\d+$"))));
    // Above zero, so a message line exists before it.
    QVERIFY2(exitLine > 0, qPrintable(output));
    QCOMPARE(lines[exitLine], QStringLiteral("exit=3"));
    QVERIFY2(lines[exitLine - 1].startsWith(QStringLiteral("punchkeep-report: ")), qPrintable(output));
    // The message must carry the system's text for a full device in the local encoding.
    QVERIFY2(lines[exitLine - 1].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(output));
    // The small folder holds only the target, so no temporary file stayed, and the target still
    // equals the earlier file.
    QCOMPARE(lines.mid(exitLine + 1), QStringList({name, QStringLiteral("earlier kept")}));
}

// Prepares files beside the target whose names look like an export's temporary files and checks
// which the next export removes.
void TestExports::leftoverOfAKilledExportGoes()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("records.xlsx"));
    // 64 KiB each, so a leftover file takes noticeable room.
    const auto make = [&dir](const QString &name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(QByteArray(65536, 'x')) == 65536;
    };
    // Left by an export killed midway; one that still runs holds its lock;
    // another file's and a name of other shape are none of this export's.
    QVERIFY(make(QStringLiteral(".records.xlsx.Ab3xYz")));
    // Same shape but locked below, so its export counts as still running.
    QVERIFY(make(QStringLiteral(".records.xlsx.Runnin")));
    // Seven characters in the suffix, another shape, so it is kept.
    QVERIFY(make(QStringLiteral(".records.xlsx.Running")));
    QVERIFY(make(QStringLiteral(".other.xlsx.Ab3xYz")));
    // A second handle on the file, kept open until the slot ends, so the lock lasts through the
    // tool's run.
    QFile running(dir.filePath(QStringLiteral(".records.xlsx.Runnin")));
    QVERIFY(running.open(QIODevice::ReadOnly));
    // Exclusive and non-blocking: returns 0 at once when no one else holds the lock.
    QCOMPARE(::flock(running.handle(), LOCK_EX | LOCK_NB), 0);

    const Run r = runTool(m_exports.path(), {QStringLiteral("--export-xlsx"), target});
    QCOMPARE(r.error, QString());
    QCOMPARE(r.exitCode, 0);
    // Only the unlocked leftover of this target is gone; the rest stay beside the new workbook.
    QCOMPARE(everything(dir.path()), QStringList({QStringLiteral(".other.xlsx.Ab3xYz"), QStringLiteral(".records.xlsx.Runnin"),
                                                  QStringLiteral(".records.xlsx.Running"), QStringLiteral("records.xlsx")}));
}

// Each row alters the written directory list or the file, and found says whether
// CompareZipDirectory must report a difference.
void TestExports::zipReadBack_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("found");
    QTest::newRow("as written") << QString() << false;
    QTest::newRow("a part one byte shorter than written") << args("size") << true;
    QTest::newRow("another checksum") << args("crc") << true;
    QTest::newRow("a part missing") << args("missing") << true;
    QTest::newRow("the file cut before its directory") << args("cut") << true;
}

// Writes two 100,000-byte entries, takes ZipWriter's own record of them, spoils one fact, and
// compares it with what the file holds.
void TestExports::zipReadBack()
{
    QFETCH(QString, fault);
    QFETCH(bool, found);
    const QString path = m_out.filePath(QStringLiteral("parts.zip"));
    ZipWriter zip(path);
    for (const char *name : {"a.xml", "b.xml"}) {
        QVERIFY(zip.beginEntry(name));
        zip.write(QByteArray(100000, name[0]));
        QVERIFY(zip.endEntry());
    }
    QVERIFY2(zip.close(), qPrintable(zip.errorString()));
    // A copy, so altering it leaves the writer's record and the file untouched.
    QList<ZipWriter::Entry> written = zip.entries();
    if (fault == QLatin1String("size"))
        written[1].size -= 1;
    else if (fault == QLatin1String("crc"))
        written[0].crc ^= 1;
    else if (fault == QLatin1String("missing"))
        written.append(ZipWriter::Entry{"c.xml", 0, 0, 0, 0});
    else if (fault == QLatin1String("cut"))
        QVERIFY(QFile::resize(path, QFileInfo(path).size() - 30));
    // Empty when the file matches the list, otherwise a text naming the difference.
    const QString difference = CompareZipDirectory(path, written);
    // Passes on no difference for the unaltered row and on some difference for every spoiled one;
    // the text is shown on failure.
    QVERIFY2(difference.isEmpty() != found, qPrintable(difference));
    QVERIFY(QFile::remove(path));
}

// Builds main on QCoreApplication, enough for QProcess and files; the .moc include is needed
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"
