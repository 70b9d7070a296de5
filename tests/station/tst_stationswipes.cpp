/*
 * Runs a whole station against a pseudo-terminal reader. The readers dialog is answered to enable
 * a ZT reader on the peer's device, and then card 777 is swiped twice. The first swipe comes from
 * a card with no staff row: it is stored, shown as denied, and answered with "~-". After the card
 * is saved with a right, the second swipe is named and the reader gets "~P1" and "~Y1".
 */
#include "modalanswerer.h"
#include "readerarray.h"
#include "readerpeer.h"
#include "recordlistmodel.h"
#include "rfidreader.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tcommedit.h"
#include "tdsrc.h"
#include "testmain.h"
#include "station.h"
#include "tpunchkeep.h"
#include "tsetreader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

// The whole station: a reader set up through the readers dialog, swipes shown in the grid.
class TestStationSwipes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readerSetUpInTheDialogOpensTheDoorForRegisteredCards();
};

void TestStationSwipes::readerSetUpInTheDialogOpensTheDoorForRegisteredCards()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    ReaderPeer peer(ReaderPeer::Line::Zt);
    QVERIFY(peer.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    w.show();

    const QString device = peer.devicePath();
    // Both dialogs are modal, so their answers are queued before Action1Execute; the inner one
    // answers the editor that xeditClick opens.
    WhenModal<TSetReader>([device](TSetReader *setup) {
        WhenModal<Tcommedit>([device](Tcommedit *e) {
            e->cbenable->setChecked(true);
            e->rbzt->setChecked(true);
            e->xtext->setText(QStringLiteral("Front door"));
            e->cbmode->setCurrentIndex(1);
            e->cblock->setCurrentIndex(3);
            e->cbdevice->setCurrentText(device);
            e->xconfirm->click();
        });
        // Row 2 is the port checked below as reader 3.
        setup->ports->selectRow(2);
        setup->xeditClick();
        setup->accept();
    });
    w.Action1Execute();
    QVERIFY(w.readers().reader(3)->Connected());
    QCOMPARE(w.portLabels().label(3), QStringLiteral("Front door"));

    QVERIFY(peer.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(w.recordList().recordCount(), qint64(1), 10000);
    const QModelIndex last = w.recordList().index(0, 0);
    // The grid's current row follows the newest swipe.
    QCOMPARE(w.info->currentIndex().row(), 0);
    QCOMPARE(w.recordList().index(0, 1).data().toString(), QStringLiteral("[777]"));
    QCOMPARE(w.recordList().index(0, 2).data().toString(), QStringLiteral("IN"));
    QCOMPARE(w.recordList().index(0, 3).data().toString(), QStringLiteral("Front door"));
    QCOMPARE(w.recordList().index(0, 4).data().toString(), QStringLiteral("DENIED"));
    QVERIFY(last.isValid());
    QTRY_COMPARE(peer.commandTexts(), QList<QByteArray>{"~-"});

    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Guard 1");
    staff.rights[2] = true;
    QVERIFY(StaffTable(ds.src()).save(staff));
    // Names in the grid are looked up again so the staff row just saved is seen.
    w.recordList().refreshNames();
    // Cleared so the next comparison holds only the replies to the second swipe.
    peer.clearCommands();
    QVERIFY(peer.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(w.recordList().recordCount(), qint64(2), 10000);
    QCOMPARE(w.info->currentIndex().row(), 1);
    QCOMPARE(w.recordList().index(1, 1).data().toString(), QStringLiteral("Guard 1"));
    // Column 4 read "DENIED" for the first swipe and now shows the door's description once access
    // is granted.
    QTRY_COMPARE(w.recordList().index(1, 4).data().toString(), QStringLiteral("Front door"));
    // The reader is its own lock: recognised, then the door opens for one second.
    QTRY_COMPARE(peer.commandTexts(), (QList<QByteArray>{"~P1", "~Y1"}));
    QCOMPARE(w.logs->title(), QStringLiteral("2 record(s)"));
}

PUNCHKEEP_TEST_MAIN(TestStationSwipes, QApplication)
#include "tst_stationswipes.moc"
