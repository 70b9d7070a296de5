/*
 * Drives the main window's card commands: double-clicking a record, the card list, and erasing
 * names. Each test checks the record grid afterwards. Modal dialogs are answered by WhenDialog
 * timers queued before the blocking call, and ModalAnswerer handles the message boxes. The last
 * test uses a pseudo-terminal reader to show that a card registered from the grid is granted on
 * its next swipe.
 */
#include "modalanswerer.h"
#include "openstation.h"
#include "readerpeer.h"
#include "readertable.h"
#include "recordlistmodel.h"
#include "stafftable.h"
#include "tcardinfo.h"
#include "testmain.h"
#include "tnadd.h"
#include "station.h"
#include "tpunchkeep.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>

namespace {

// Runs fn on the next modal dialog of type T that opens.
template <typename T>
void WhenDialog(std::function<void(T *)> fn)
{
    // The dialog's exec blocks the test, so a 20 ms timer polls for it. The timer has no parent
    // and deletes itself after the first match.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            // Stopped before fn runs, because fn may open further dialogs with their own event
            // loops, and the timer must not fire again.
            timer->stop();
            fn(dialog);
        }
    });
    timer->start();
}

// The operator types a name and ticks one port; *caption gets that box's caption.
void RegisterAs(const QString &name, int port, QString *caption = nullptr)
{
    // The checkboxes are indexed from 0, so port 3 is cbcom[2].
    WhenDialog<Tnadd>([name, port, caption](Tnadd *editor) {
        if (caption)
            *caption = editor->cbcom[port - 1]->text();
        editor->xname->setText(name);
        editor->cbcom[port - 1]->setChecked(true);
        editor->xconfirm->click();
    });
}

QString CardColumn(TPunchkeep &w, int row)
{
    // Shows the holder's name for a registered card, or "[card]" otherwise.
    return w.recordList().index(row, RecordListModel::CardInformation).data().toString();
}

} // namespace

// The card commands of the main window, with the record grid they refresh.
class TestCardCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gridDoubleClickWithoutRecords();
    void registersTheCardOfTheCurrentRecord();
    void cardListRegistersABlankCard();
    void eraseForgetsEveryName();
    void registeredFromTheGridTheNextSwipeIsGranted();
};

void TestCardCommands::gridDoubleClickWithoutRecords()
{
    OpenStation station;
    QVERIFY(station.isOpen());
    Station wStation(station.data());
    TPunchkeep w(wStation);
    ModalAnswerer boxes;
    // With no records the double-click only shows a message box, which ModalAnswerer captures.
    w.infoDblClick();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("No record.")});
}

void TestCardCommands::registersTheCardOfTheCurrentRecord()
{
    OpenStation station;
    QVERIFY(station.isOpen());
    QVERIFY(station.swipe(555));
    QVERIFY(station.swipe(777));
    Station wStation(station.data());
    TPunchkeep w(wStation);
    w.show();
    QCOMPARE(CardColumn(w, 1), QStringLiteral("[777]"));

    // The newest record is the current line.
    RegisterAs(QStringLiteral("  Guard 1 "), 3);
    w.infoDblClick();
    const auto staff = StaffTable(station.data().src()).findByCard(777);
    QVERIFY(staff);
    QCOMPARE(staff->name, QStringLiteral("Guard 1"));
    QVERIFY(staff->mayPass(3));
    QCOMPARE(CardColumn(w, 1), QStringLiteral("Guard 1"));
    QCOMPARE(CardColumn(w, 0), QStringLiteral("[555]"));
}

void TestCardCommands::cardListRegistersABlankCard()
{
    OpenStation station;
    QVERIFY(station.isOpen());
    QVERIFY(station.swipe(555));
    Station wStation(station.data());
    TPunchkeep w(wStation);
    // The editor answer is queued before Button1, whose click opens the editor for the blank card.
    // The titles then show the card moved from Blank Card to Member.
    WhenDialog<TCardInfo>([](TCardInfo *list) {
        QCOMPARE(list->GroupBox3->title(), QStringLiteral("Blank Card (1 records)"));
        RegisterAs(QStringLiteral("Visitor"), 1);
        list->Button1->click();
        QCOMPARE(list->GroupBox2->title(), QStringLiteral("Member (1 records)"));
        list->Button2->click();
    });
    w.actcardinfoExecute();
    QCOMPARE(CardColumn(w, 0), QStringLiteral("Visitor"));
}

void TestCardCommands::eraseForgetsEveryName()
{
    OpenStation station;
    QVERIFY(station.isOpen());
    QVERIFY(station.swipe(555));
    StaffRow row;
    row.cardNo = 555;
    row.name = QStringLiteral("Ann");
    QVERIFY(StaffTable(station.data().src()).save(row));
    Station wStation(station.data());
    TPunchkeep w(wStation);
    QCOMPARE(CardColumn(w, 0), QStringLiteral("Ann"));

    // The first erase is answered No and changes nothing. The second is answered Yes. Each call
    // shows one box, two in all.
    ModalAnswerer boxes(QMessageBox::No);
    w.xerasestaffsExecute();
    QCOMPARE(CardColumn(w, 0), QStringLiteral("Ann"));
    boxes.setAnswer(QMessageBox::Yes);
    w.xerasestaffsExecute();
    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY(StaffTable(station.data().src()).names().isEmpty());
    QCOMPARE(CardColumn(w, 0), QStringLiteral("[555]"));
    // Erasing removes the names only, and the swipe record stays.
    QCOMPARE(w.recordList().recordCount(), qint64(1));
}

void TestCardCommands::registeredFromTheGridTheNextSwipeIsGranted()
{
    OpenStation station;
    QVERIFY(station.isOpen());
    ReaderPeer peer(ReaderPeer::Line::Zt);
    QVERIFY(peer.open());
    ReaderRow reader;
    reader.port = 3;
    reader.enabled = true;
    reader.desc = QStringLiteral("Front door");
    reader.mode = 1;
    reader.outPort = 3;
    reader.lockTime = 1;
    reader.model = 1;
    // The reader row points at the peer's pseudo-terminal, so the station talks to the simulated
    // reader.
    reader.device = peer.devicePath();
    QVERIFY(ReaderTable(station.data().src()).save(reader));

    Station wStation(station.data());

    TPunchkeep w(wStation);
    w.show();
    QVERIFY(peer.sendCard(777));
    // An unregistered swipe is recorded and answered with "~-".
    QTRY_COMPARE_WITH_TIMEOUT(w.recordList().recordCount(), qint64(1), 10000);
    QTRY_COMPARE(peer.commandTexts(), QList<QByteArray>{"~-"});

    // The operator double-clicks the new line and registers the card for the door.
    QString caption;
    RegisterAs(QStringLiteral("Guard 1"), 3, &caption);
    w.infoDblClick();
    // The checkbox for port 3 is captioned with that reader's description.
    QCOMPARE(caption, QStringLiteral("Front door"));
    QVERIFY(StaffTable(station.data().src()).findByCard(777));
    QCOMPARE(w.recordList().index(0, RecordListModel::CardInformation).data().toString(), QStringLiteral("Guard 1"));

    // Cleared so that only the answer to the second swipe is compared.
    peer.clearCommands();
    QVERIFY(peer.sendCard(777));
    QTRY_COMPARE_WITH_TIMEOUT(w.recordList().recordCount(), qint64(2), 10000);
    QCOMPARE(w.recordList().index(1, RecordListModel::CardInformation).data().toString(), QStringLiteral("Guard 1"));
    QTRY_COMPARE(w.recordList().index(1, RecordListModel::Lock).data().toString(), QStringLiteral("Front door"));
    // The registered card gets a different two-command answer instead of "~-", and the Lock column
    // names the door.
    QTRY_COMPARE(peer.commandTexts(), (QList<QByteArray>{"~P1", "~Y1"}));
}

PUNCHKEEP_TEST_MAIN(TestCardCommands, QApplication)
#include "tst_cardcommands.moc"
