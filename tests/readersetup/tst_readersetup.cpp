/*
 * Qt Test cases for the reader setup: the grid model's cell texts, the per-port editor dialog
 * Tcommedit, the TSetReader grid, and how ReaderArray loads and reopens readers. Most cases build
 * a station in a StationFolder and open a Tdsrc on it. They save rows through ReaderTable and load
 * them with ReaderArray::LoadReaders. When a case opens the editor through TSetReader::editPort,
 * it first scripts the editor with WhenModal. The editor tests build Tcommedit directly from a
 * ReaderRow and a title list whose index 0 is "DENIED" and whose indexes 1..8 are "COM1".."COM8".
 */
#include "loosereadertable.h"
#include "modalanswerer.h"
#include "readerarray.h"
#include "readergridmodel.h"
#include "readerpeer.h"
#include "rfidreader.h"
#include "stationfolder.h"
#include "tcommedit.h"
#include "tdsrc.h"
#include "testmain.h"
#include "tsetreader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

class TestReaderSetup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridTexts_data();
    void gridTexts();
    void blankDescriptionBecomesThePortName();
    void clockModeClearsLockPortsAndAntiPassback();
    void motionOpensTheEditorWithItsShots();
    void outOfRangeValuesAreNeverMovedIntoRange_data();
    void outOfRangeValuesAreNeverMovedIntoRange();
    void cancelLeavesThePortRunningAndConfirmReopensIt();
    void portThatCannotOpenStaysEnabledWithItsReason();
    void failedOpenIsInSightAtTheFirstOpening();
    void rowsOtherThanEightConfigureNothing();
    void portWithoutItsRowKeepsItsDriver();

private:
    // Port N is read at index N-1, so this expects all() to list ports in order from 1;
    // QList::value gives a default-constructed row if the list is shorter.
    static ReaderRow readerRow(Tdsrc &ds, int port) { return ReaderTable(ds.src()).all().value(port - 1); }
};

// Each data row names one column and the text it must show for the single row built in gridTexts,
// e.g. an outPort of 12 shows "ERROR" and a bypassPort of 0 shows "DENIED".
void TestReaderSetup::gridTexts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    QTest::newRow("port") << int(ReaderGridModel::PortNo) << "COM3";
    QTest::newRow("enabled") << int(ReaderGridModel::Enable) << "YES";
    QTest::newRow("mode") << int(ReaderGridModel::Mode) << "OUT";
    QTest::newRow("card action outside 0..8") << int(ReaderGridModel::Lock) << "ERROR";
    QTest::newRow("bypass action none") << int(ReaderGridModel::Bypass) << "DENIED";
    QTest::newRow("release") << int(ReaderGridModel::Release) << "4";
    QTest::newRow("anti passback") << int(ReaderGridModel::Apb) << "NO";
    QTest::newRow("model") << int(ReaderGridModel::Model) << "ZT series";
    QTest::newRow("motion") << int(ReaderGridModel::Motion) << "7 SEC";
    QTest::newRow("default device") << int(ReaderGridModel::Device) << "/dev/ttyS2";
}

// antiPassback and device keep their defaults, so the grid shows "NO" and, for port 3,
// "/dev/ttyS2". mode 2 reads "OUT" and motion 7 reads "7 SEC".
void TestReaderSetup::gridTexts()
{
    QFETCH(int, column);
    QFETCH(QString, expected);
    ReaderRow r;
    r.port = 3;
    r.enabled = true;
    r.mode = 2;
    r.outPort = 12;
    r.bypassPort = 0;
    r.lockTime = 4;
    r.model = 1;
    r.motion = 7;
    ReaderGridModel model;
    model.setRows({r}, PortLabels(), {});
    QCOMPARE(model.index(0, column).data().toString(), expected);
    // motionText maps -1 and 0 to words and a positive count to "N SEC"; the editor test below
    // sets the same values through its controls.
    QCOMPARE(ReaderGridModel::motionText(-1), QStringLiteral("DISABLED"));
    QCOMPARE(ReaderGridModel::motionText(0), QStringLiteral("SINGLE"));
}

// A description of only spaces, once confirmed, is replaced by the port name. The new text must
// reach the table, the changed() flags, the live reader and the grid cell.
void TestReaderSetup::blankDescriptionBecomesThePortName()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ReaderRow row = readerRow(ds, 3);
    row.desc = QStringLiteral("Back door");
    QVERIFY(ReaderTable(ds.src()).save(row));
    ReaderArray readers;
    QVERIFY(readers.LoadReaders(ds.src()));
    TSetReader grid(ds, readers);
    // The callback is registered before editPort, which opens the editor modally and returns only
    // after the callback has clicked a button.
    WhenModal<Tcommedit>([](Tcommedit *e) {
        e->xtext->setText(QStringLiteral("   "));
        e->xconfirm->click();
    });
    grid.editPort(3);
    QCOMPARE(readerRow(ds, 3).desc, QStringLiteral("COM3"));
    // changed() is indexed by port number, not by grid row.
    QVERIFY(grid.changed()[3]);
    QCOMPARE(readers.reader(3)->Desc, QStringLiteral("COM3"));
    const int r = grid.model()->rowOfPort(3);
    QCOMPARE(grid.model()->index(r, ReaderGridModel::Desc).data().toString(), QStringLiteral("COM3"));
}

// Switching the editor to mode 0 greys out the lock, bypass and anti-passback controls and the
// lock timer. On Confirm it zeroes the stored lock ports and clears anti-passback, whatever they
// held before.
void TestReaderSetup::clockModeClearsLockPortsAndAntiPassback()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ReaderRow row = readerRow(ds, 2);
    row.mode = 1;
    row.outPort = 2;
    row.bypassPort = 3;
    row.antiPassback = true;
    QVERIFY(ReaderTable(ds.src()).save(row));
    ReaderArray readers;
    TSetReader grid(ds, readers);
    bool lockListsDisabled = false;
    // QCOMPARE inside the lambda only returns from the lambda, so the enabled states are carried
    // out in a flag and checked after editPort.
    WhenModal<Tcommedit>([&lockListsDisabled](Tcommedit *e) {
        // The stored outPort of 2 selects index 2, because index 0 of the list is "DENIED".
        QCOMPARE(e->cblock->currentIndex(), 2);
        e->cbmode->setCurrentIndex(0);
        lockListsDisabled = !e->cblock->isEnabled() && !e->cbbypass->isEnabled() && !e->cbapb->isEnabled()
            && !e->selock->isEnabled();
        e->xconfirm->click();
    });
    grid.editPort(2);
    QVERIFY(lockListsDisabled);
    const ReaderRow stored = readerRow(ds, 2);
    QCOMPARE(stored.mode, 0);
    QCOMPARE(stored.outPort, 0);
    QCOMPARE(stored.bypassPort, 0);
    QCOMPARE(stored.antiPassback, false);
}

// Motion 7 opens with capture checked, "multiple" picked and 7 in the seconds box. "single" then
// makes motion 0 and unchecking capture makes it -1, the same values motionText names.
void TestReaderSetup::motionOpensTheEditorWithItsShots()
{
    ReaderRow row;
    row.port = 5;
    row.mode = 1;
    row.motion = 7;
    // Index 0 is the "no lock" entry, so index N stands for COMN.
    const QStringList titles{QStringLiteral("DENIED"), QStringLiteral("COM1"), QStringLiteral("COM2"),
                             QStringLiteral("COM3"), QStringLiteral("COM4"), QStringLiteral("COM5"),
                             QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8")};
    Tcommedit editor(row, titles, {});
    editor.show();
    QVERIFY(editor.cbcapbypass->isChecked());
    QVERIFY(editor.rbmultiple->isChecked());
    QVERIFY(editor.secaptime->isEnabled());
    QCOMPARE(editor.secaptime->value(), 7);
    editor.rbsingle->setChecked(true);
    QVERIFY(!editor.secaptime->isEnabled());
    QCOMPARE(editor.row().motion, 0);
    editor.cbcapbypass->setChecked(false);
    QVERIFY(!editor.gbshots->isEnabled());
    QCOMPARE(editor.row().motion, -1);
    // A ZT reader releases no lock of the station's choosing.
    editor.rbzt->setChecked(true);
    QVERIFY(!editor.cblock->isEnabled());
    QCOMPARE(editor.row().model, 1);
}

// An OUTPORT of 12 shows "ERROR" in the grid; clamped by the editor it would
// become COM8 on Confirm and a door nobody set up would start opening.
void TestReaderSetup::outOfRangeValuesAreNeverMovedIntoRange_data()
{
    // stored goes into the field behind the named list. picked, when not -1, is the index the
    // operator selects. expected is the value row() must then report.
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("picked"); // -1: the operator leaves the list alone
    QTest::addColumn<int>("expected");
    QTest::newRow("card lock 12 kept") << "cblock" << 12 << -1 << 12;
    QTest::newRow("card lock -3 kept") << "cblock" << -3 << -1 << -3;
    QTest::newRow("card lock 12, COM2 picked") << "cblock" << 12 << 2 << 2;
    QTest::newRow("bypass lock 9 kept") << "cbbypass" << 9 << -1 << 9;
    QTest::newRow("bypass lock 9, DENIED picked") << "cbbypass" << 9 << 0 << 0;
    QTest::newRow("mode 7 kept") << "cbmode" << 7 << -1 << 7;
    QTest::newRow("mode 7, OUT picked") << "cbmode" << 7 << 2 << 2;
    // 8 is the last valid index of the nine-entry list, so it is selected normally.
    QTest::newRow("card lock 8 in range") << "cblock" << 8 << -1 << 8;
}

void TestReaderSetup::outOfRangeValuesAreNeverMovedIntoRange()
{
    QFETCH(QString, list);
    QFETCH(int, stored);
    QFETCH(int, picked);
    QFETCH(int, expected);

    ReaderRow row;
    row.port = 4;
    row.mode = 1;
    row.outPort = 3;
    row.bypassPort = 3;
    // Only the list under test gets the stored value; the other fields keep outPort 3 and mode 1
    // as baselines, checked at the end.
    if (list == QLatin1String("cblock"))
        row.outPort = stored;
    else if (list == QLatin1String("cbbypass"))
        row.bypassPort = stored;
    else
        row.mode = stored;
    QStringList titles{QStringLiteral("DENIED")};
    for (int port = 1; port <= 8; ++port)
        titles << QStringLiteral("COM%1").arg(port);
    Tcommedit editor(row, titles, {});
    editor.show();
    QComboBox *combo = list == QLatin1String("cblock")     ? editor.cblock
                       : list == QLatin1String("cbbypass") ? editor.cbbypass
                                                           : editor.cbmode;
    // An out-of-range value leaves the combo with no selection (-1) instead of a clamped index.
    // For example, 12 against nine entries shows -1, and row() still returns 12 unless an index is
    // picked.
    const bool inRange = stored >= 0 && stored < combo->count();
    QCOMPARE(combo->currentIndex(), inRange ? stored : -1);
    if (picked >= 0)
        combo->setCurrentIndex(picked);
    const ReaderRow edited = editor.row();
    const int result = list == QLatin1String("cblock") ? edited.outPort
                       : list == QLatin1String("cbbypass") ? edited.bypassPort
                                                            : edited.mode;
    QCOMPARE(result, expected);
    // The lists left alone keep what they had.
    if (list != QLatin1String("cblock"))
        QCOMPARE(edited.outPort, 3);
    if (list != QLatin1String("cbmode"))
        QCOMPARE(edited.mode, 1);
}

// With a live ZT peer on port 3, Cancel must neither close nor reopen the port and must leave the
// stored description untouched. Confirm, even with nothing edited, closes and reopens it exactly
// once.
void TestReaderSetup::cancelLeavesThePortRunningAndConfirmReopensIt()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    // The peer supplies a real device path, so the reader actually connects and its open/close
    // signals can be counted.
    ReaderPeer peer(ReaderPeer::Line::Zt);
    QVERIFY(peer.open());
    ReaderRow row = readerRow(ds, 3);
    row.enabled = true;
    row.model = 1;
    row.device = peer.devicePath();
    QVERIFY(ReaderTable(ds.src()).save(row));
    ReaderArray readers;
    QVERIFY(readers.LoadReaders(ds.src()));
    TRfidReader *reader = readers.reader(3);
    QVERIFY(reader->Connected());
    QSignalSpy closed(reader, &TCustomComPort::OnAfterClose);
    QSignalSpy opened(reader, &TCustomComPort::OnAfterOpen);

    {
        // Each grid lives only for its block, so the second pass starts from a new TSetReader with
        // its own changed() flags.
        TSetReader grid(ds, readers);
        WhenModal<Tcommedit>([](Tcommedit *e) {
            e->xtext->setText(QStringLiteral("Changed but cancelled"));
            e->xcancel->click();
        });
        grid.editPort(3);
        ApplyChangedReaders(readers, ds, grid.changed());
    }
    // "COM3" is the row's default description, so the cancelled text was never written.
    QCOMPARE(closed.count(), 0);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(readerRow(ds, 3).desc, QStringLiteral("COM3"));

    {
        TSetReader grid(ds, readers);
        WhenModal<Tcommedit>([](Tcommedit *e) { e->xconfirm->click(); });
        grid.editPort(3);
        ApplyChangedReaders(readers, ds, grid.changed());
    }
    QCOMPARE(closed.count(), 1);
    QCOMPARE(opened.count(), 1);
    QVERIFY(reader->Connected());
    // The reopened port still carries the reader's commands.
    QVERIFY(reader->SignalDenied());
    // QTRY waits for the bytes sent by SignalDenied to reach the peer, which proves the reopened
    // port is the one the reader writes to.
    QTRY_COMPARE(peer.commandTexts(), QList<QByteArray>{"~N"});
}

// A device path that does not exist inside the station folder cannot open. The reader stays
// enabled and is watched for the device, the stored row stays enabled, and the reason is kept.
// portFailed fires once.
void TestReaderSetup::portThatCannotOpenStaysEnabledWithItsReason()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ReaderRow row = readerRow(ds, 4);
    row.enabled = true;
    row.device = folder.path(QStringLiteral("no-such-adapter"));
    QVERIFY(ReaderTable(ds.src()).save(row));
    ReaderArray readers;
    QSignalSpy failed(&readers, &ReaderArray::portFailed);
    // LoadReaders still reports success when one port fails to open.
    QVERIFY(readers.LoadReaders(ds.src()));
    // Looked for until it appears, as a lost one is; the operator's row is left as it is.
    QVERIFY(readers.reader(4)->Enable);
    QVERIFY(!readers.reader(4)->Connected());
    QVERIFY(readers.awaitingDevice(4));
    QVERIFY(readerRow(ds, 4).enabled);
    QVERIFY2(readers.failure(4).contains(QStringLiteral("no such device")), qPrintable(readers.failure(4)));
    QCOMPARE(failed.count(), 1);
    // Switched off by the operator, it is no longer looked for.
    readers.CloseReader(4);
    QVERIFY(!readers.awaitingDevice(4));
}

// A mistyped device must show where the operator looks: every column, Status
// included, inside the window at its first opening, and the reason in the
// error colour. A width the operator chose is kept.
void TestReaderSetup::failedOpenIsInSightAtTheFirstOpening()
{
    // Clearing the stored settings first keeps widths from earlier runs out of this case. The
    // temporary QSettings writes its change when it is destroyed at the end of the statement.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"))
        .clear();
    // As narrow as an earlier build left it.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"))
        .setValue(QStringLiteral("SetupWidthStatus"), QStringLiteral("48"));
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ReaderPeer peer(ReaderPeer::Line::Zt);
    QVERIFY(peer.open());
    ReaderRow good = readerRow(ds, 1);
    good.enabled = true;
    good.model = 1;
    good.device = peer.devicePath();
    QVERIFY(ReaderTable(ds.src()).save(good));
    ReaderRow typo = readerRow(ds, 2);
    typo.enabled = true;
    typo.device = folder.path(QStringLiteral("ttyUSBO"));
    QVERIFY(ReaderTable(ds.src()).save(typo));
    ReaderArray readers;
    QVERIFY(readers.LoadReaders(ds.src()));

    {
        TSetReader grid(ds, readers);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The available width of the grid's screen decides which of the two checks below applies.
        const int room = grid.screen()->availableGeometry().width();
        QHeaderView *header = grid.ports->horizontalHeader();
        // If every column plus 100 pixels fits on the screen, Status must end inside the viewport.
        // Otherwise the window must open at the full available width.
        if (header->length() + 100 <= room) {
            const int statusRight = header->sectionViewportPosition(ReaderGridModel::Status)
                                    + header->sectionSize(ReaderGridModel::Status);
            QVERIFY2(statusRight <= grid.ports->viewport()->width(),
                     qPrintable(QStringLiteral("Status ends at %1, the grid shows %2")
                                    .arg(statusRight)
                                    .arg(grid.ports->viewport()->width())));
        } else {
            QCOMPARE(grid.width(), room);
        }
        const QModelIndex failed = grid.model()->index(grid.model()->rowOfPort(2), ReaderGridModel::Status);
        const QString reason = failed.data().toString();
        QVERIFY2(reason.contains(QStringLiteral("ttyUSBO: no such device; still enabled, opens when the device appears")),
                 qPrintable(reason));
        // Only a failed port's Status uses failureColour; the open port below has no foreground
        // role, so it draws in the default colour.
        QCOMPARE(failed.data(Qt::ForegroundRole).value<QColor>(), ReaderGridModel::failureColour());
        // The whole reason as the cell's tooltip, not the grid's hint; the row says YES.
        QCOMPARE(failed.data(Qt::ToolTipRole).toString(), reason);
        QCOMPARE(grid.model()->index(failed.row(), ReaderGridModel::Enable).data().toString(), QStringLiteral("YES"));
        // However narrow it was stored, Status holds the whole reason, and
        // reaches the grid's right edge when the other columns leave room.
        QFont bold = grid.ports->font();
        bold.setBold(true);
        // The stored width of 48 must be overridden; the section is measured against the reason in
        // bold.
        QVERIFY(header->sectionSize(ReaderGridModel::Status) > QFontMetrics(bold).horizontalAdvance(reason));
        // Status stretches to the viewport's right edge only when the other columns are narrower
        // than the viewport; QTRY allows for a layout pass after showing.
        if (header->length() - header->sectionSize(ReaderGridModel::Status) < grid.ports->viewport()->width())
            QTRY_VERIFY(header->sectionViewportPosition(ReaderGridModel::Status) + header->sectionSize(ReaderGridModel::Status)
                        >= grid.ports->viewport()->width());
        const QModelIndex open = grid.model()->index(grid.model()->rowOfPort(1), ReaderGridModel::Status);
        QCOMPARE(open.data().toString(), QStringLiteral("open"));
        QVERIFY(!open.data(Qt::ForegroundRole).isValid());
        // The width set here must come back in the next grid, which is built after this one is
        // destroyed.
        grid.resize(700, grid.height());
    }
    TSetReader again(ds, readers);
    QCOMPARE(again.width(), 700);
}

// Deleting port 8's row leaves fewer than eight rows. LoadReaders then returns false and applies
// nothing, so reader 1 keeps "COM1" rather than the stored "Gate".
void TestReaderSetup::rowsOtherThanEightConfigureNothing()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ReaderRow row = readerRow(ds, 1);
    row.desc = QStringLiteral("Gate");
    QVERIFY(ReaderTable(ds.src()).save(row));
    // Raw SQL is used because the row has to be removed outside ReaderTable.
    QSqlQuery q(ds.src());
    QVERIFY(q.exec(QStringLiteral("DELETE FROM reader WHERE PORTNO = 8")));
    ReaderArray readers;
    QVERIFY(!readers.LoadReaders(ds.src()));
    QCOMPARE(readers.reader(1)->Desc, QStringLiteral("COM1"));
}

// Port 8's row is renumbered to 1, so port 1 has two rows and port 8 none. Loading still succeeds
// and applies port 2's row, while reader 8 keeps what it had and stays closed.
void TestReaderSetup::portWithoutItsRowKeepsItsDriver()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    QVERIFY(LoosenReaderTable(ds.src(), {"UPDATE reader SET PORTNO = 1, DESC = 'Twin' WHERE PORTNO = 8",
                                         "UPDATE reader SET DESC = 'Gate' WHERE PORTNO = 2"}));
    ReaderArray readers;
    // This marker, set before loading, shows whether LoadReaders touched reader 8.
    readers.reader(8)->Desc = QStringLiteral("as it was");
    QVERIFY(readers.LoadReaders(ds.src()));
    QCOMPARE(readers.reader(2)->Desc, QStringLiteral("Gate"));
    QCOMPARE(readers.reader(8)->Desc, QStringLiteral("as it was"));
    QVERIFY(!readers.reader(8)->Connected());
}

// The suite runs under a QApplication because the cases create widgets.
PUNCHKEEP_TEST_MAIN(TestReaderSetup, QApplication)
#include "tst_readersetup.moc"
