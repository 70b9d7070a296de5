// The offline access table dialog: its two lists, the moves between them, and
// the upload command with its messages, against simulated ZT readers.

#include "modalanswerer.h"
#include "readerarray.h"
#include "readerpeer.h"
#include "readertable.h"
#include "rfidreader.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdelprg.h"
#include "tdsrc.h"
#include "testmain.h"
#include "tofflineacc.h"
#include "station.h"
#include "tpunchkeep.h"
#include "uploadprogresswindow.h"

#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSqlQuery>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace {

// A program folder with staff rows and a ZT reader on port 3 when asked for.
struct OfflineStation
{
    // If the databases cannot be opened, qFatal ends the whole run, since no test can go on
    // without them.
    OfflineStation() : ds(folder.folder())
    {
        if (!ds.open())
            qFatal("cannot open the station databases");
    }

    // Inserts straight into the staffs table, storing the offline flag as 1 or 0, so that even a
    // card too large for the readers can be seeded.
    void staff(qint64 card, const QString &name, bool offline)
    {
        QSqlQuery q(ds.src());
        q.prepare(QStringLiteral("INSERT INTO staffs (CARDNO, NAME, OFFLINE) VALUES (?, ?, ?)"));
        q.addBindValue(card);
        q.addBindValue(name);
        q.addBindValue(offline ? 1 : 0);
        if (!q.exec())
            qFatal("cannot store a staff row");
    }

    // Opens the simulated line, saves a port-3 reader row pointing at its device and reloads
    // readers so that the array handed to the dialog includes it.
    ReaderPeer &ztOnPort3()
    {
        if (!peer.open())
            qFatal("cannot open a pseudo-terminal");
        ReaderRow row;
        row.port = 3;
        row.enabled = true;
        row.desc = QStringLiteral("Store room");
        row.model = 1;
        row.device = peer.devicePath();
        ReaderTable(ds.src()).save(row);
        readers.LoadReaders(ds.src());
        return peer;
    }

    StationFolder folder;
    // Initialised from folder in the constructor's list, so it must stay declared after folder.
    Tdsrc ds;
    ReaderArray readers;
    ReaderPeer peer{ReaderPeer::Line::Zt};
    UploadProgressWindow progress;
};

// Collects the display text of one column over every row of the view's model.
QStringList column(const QTableView *view, int col)
{
    QStringList values;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        values << view->model()->index(row, col).data().toString();
    return values;
}

} // namespace

class TestOfflineAcc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsAndMoves();
    void upload_data();
    void upload();
    void progressWindowsCarryTheirCaptions();
    void setupMenuOpensTheDialog();
};

void TestOfflineAcc::listsAndMoves()
{
    OfflineStation st;
    st.staff(30, QStringLiteral("Carol"), true);
    st.staff(10, QStringLiteral("Alice"), false);
    st.staff(20, QStringLiteral("Bob"), false);
    TOfflineAcc dialog(st.ds.src(), st.readers, st.progress);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Offline access table (ZT readers ONLY)"));
    // Carol, the only offline row, is the one allowed member; Alice and Bob are denied, and the
    // minutes box starts at 2.
    QCOMPARE(dialog.GroupBox1->title(), QStringLiteral("Allowed Member (1 records)"));
    QCOMPARE(dialog.GroupBox2->title(), QStringLiteral("Denied Member (2 records)"));
    QCOMPARE(column(dialog.dbgnonmember, 1), QStringList({QStringLiteral("Alice"), QStringLiteral("Bob")}));
    QCOMPARE(dialog.setime->value(), 2);

    // "<" takes the current non-member; a double-click on a member sends it back.
    dialog.dbgnonmember->setCurrentIndex(dialog.dbgnonmember->model()->index(1, 0));
    // Row 1 of the denied list is Bob; "<" moves him to the allowed list, and his offline flag in
    // the database changes at once.
    dialog.badd->click();
    QCOMPARE(column(dialog.dbgmember, 0), QStringList({QStringLiteral("20"), QStringLiteral("30")}));
    QCOMPARE(dialog.GroupBox1->title(), QStringLiteral("Allowed Member (2 records)"));
    QCOMPARE(dialog.GroupBox2->title(), QStringLiteral("Denied Member (1 records)"));
    QVERIFY(StaffTable(st.ds.src()).findByCard(20)->offline);

    // Row 1 of the allowed list is now Carol, after Bob; the double-click signal is emitted
    // directly rather than simulated.
    const QModelIndex carol = dialog.dbgmember->model()->index(1, 1);
    Q_EMIT dialog.dbgmember->doubleClicked(carol);
    QCOMPARE(column(dialog.dbgmember, 1), QStringList({QStringLiteral("Bob")}));
    QCOMPARE(column(dialog.dbgnonmember, 1), QStringList({QStringLiteral("Alice"), QStringLiteral("Carol")}));
    QVERIFY(!StaffTable(st.ds.src()).findByCard(30)->offline);

    // Emptying a list and pressing on: nothing to move, nothing changes.
    dialog.bremove->click();
    // The first click sent Bob back and emptied the allowed list; this second click finds nothing
    // to move and leaves the counts at 0 and 3.
    dialog.bremove->click();
    QCOMPARE(dialog.GroupBox1->title(), QStringLiteral("Allowed Member (0 records)"));
    QCOMPARE(dialog.GroupBox2->title(), QStringLiteral("Denied Member (3 records)"));
}

void TestOfflineAcc::upload_data()
{
    QTest::addColumn<int>("memberCount");
    QTest::addColumn<qint64>("extraCard");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("commandsSent");

    const QString confirm = QStringLiteral(
        "This action will overwrite all the authorization tables of the ZT series' readers. Are you sure?");
    const QString success = QStringLiteral("Access table uploaded successfully.");
    // A full upload sends 1 + 2 + 42 = 45 commands: the reader check "~@", then "~CC" and "~W5",
    // then one "~A" for each member.
    QTest::newRow("42 members uploaded") << 42 << qint64(-1) << true << false << true
                                         << QStringList{confirm, success} << 1 + 2 + 42;
    // 43 members exceed the limit of 42 and are refused before the confirmation, so no command is
    // sent.
    QTest::newRow("43 members refused")
        << 43 << qint64(-1) << true << false << true
        << QStringList{QStringLiteral("ZT042 is limited to 42 offline records. Please remove some members and retry.")}
        << 0;
    // 16777216 is 2^24, one above the largest card the table holds, 16777215; it too is refused
    // before any confirmation.
    QTest::newRow("card above 24 bits refused")
        << 2 << qint64(16777216) << true << false << true
        << QStringList{QStringLiteral("Card 16777216 (Zed) does not fit the access table of the ZT series readers, "
                                      "which holds card numbers up to 16777215. Please remove it from the members "
                                      "and retry.")}
        << 0;
    // Cancelling sends nothing; with no reader at all, the upload still reports success.
    QTest::newRow("cancelled") << 3 << qint64(-1) << true << false << false << QStringList{confirm} << 0;
    QTest::newRow("no ZT reader at all") << 3 << qint64(-1) << false << false << true
                                         << QStringList{confirm, success} << 0;
    // A reader that never answers receives five commands, and the error box names COM3 for the
    // reader on port 3.
    QTest::newRow("silent reader") << 1 << qint64(-1) << true << true << true
                                   << QStringList{confirm, QStringLiteral("It is not a ZT series reader on COM3.")}
                                   << 5;
}

void TestOfflineAcc::upload()
{
    QFETCH(int, memberCount);
    QFETCH(qint64, extraCard);
    QFETCH(bool, withReader);
    QFETCH(bool, silent);
    QFETCH(bool, confirm);
    QFETCH(QStringList, boxes);
    QFETCH(int, commandsSent);

    OfflineStation st;
    for (int i = 1; i <= memberCount; ++i)
        st.staff(1000 + i, QStringLiteral("Member %1").arg(i, 2, 10, QLatin1Char('0')), true);
    if (extraCard >= 0)
        st.staff(extraCard, QStringLiteral("Zed"), true);
    ReaderPeer *peer = withReader ? &st.ztOnPort3() : nullptr;
    if (silent)
        peer->setAnswer(ReaderPeer::Answer::Silent);

    TOfflineAcc dialog(st.ds.src(), st.readers, st.progress);
    dialog.show();
    // The 5 set here reaches the reader inside the "~W5" command.
    dialog.setime->setValue(5);
    ModalAnswerer answerer(confirm ? QMessageBox::Ok : QMessageBox::Cancel);
    dialog.xupload->click();
    QCOMPARE(answerer.texts(), boxes);
    // The dialog must be enabled again once the upload is over, whatever its outcome.
    QVERIFY(dialog.isEnabled());
    if (!peer)
        return;
    // A short wait lets the peer read the last bytes written to the line before the commands are
    // counted.
    QTest::qWait(200);
    QCOMPARE(peer->commands().size(), commandsSent);
    if (commandsSent > 5) {
        const QList<QByteArray> texts = peer->commandTexts();
        QCOMPARE(texts.mid(0, 3), QList<QByteArray>({"~@", "~CC", "~W5"}));
        // Name order: Member 01 first.
        QCOMPARE(texts[3], QByteArray("~A") + QByteArray::fromHex("00 00 00 03 E9 14"));
    }
}

void TestOfflineAcc::progressWindowsCarryTheirCaptions()
{
    OfflineStation st;
    st.staff(5, QStringLiteral("Eve"), true);
    st.staff(6, QStringLiteral("Finn"), true);
    ReaderPeer &peer = st.ztOnPort3();
    QStringList seen;
    // Logs each received command by its first two characters, with the current progress window's
    // title and its position against the bar's maximum, or "none" and -1 when no window is open.
    QObject::connect(&peer, &ReaderPeer::commandReceived, &peer, [&](const ReaderPeer::Command &c) {
        const Tdelprg *window = st.progress.window();
        seen << QStringLiteral("%1: %2 %3/%4")
                    .arg(QString::fromLatin1(c.text.left(2)),
                         window ? window->windowTitle() : QStringLiteral("none"))
                    .arg(window ? window->position() : -1)
                    .arg(window ? window->bar()->maximum() : -1);
    });
    TOfflineAcc dialog(st.ds.src(), st.readers, st.progress);
    ModalAnswerer answerer;
    // Calls the upload slot directly, without showing the dialog or clicking its button.
    dialog.xuploadClick();
    QCOMPARE(answerer.texts().last(), QStringLiteral("Access table uploaded successfully."));
    // The check runs under its own window at 1 of 5, "~C" and "~W" go out with no window, and each
    // "~A" is sent under the upload window at 0 of 2, then 1 of 2.
    QCOMPARE(seen, QStringList({QStringLiteral("~@: Check ZT reader on COM3 1/5"),
                                QStringLiteral("~C: none -1/-1"),
                                QStringLiteral("~W: none -1/-1"),
                                QStringLiteral("~A: Uploading access table to COM3 0/2"),
                                QStringLiteral("~A: Uploading access table to COM3 1/2")}));
    QVERIFY(!st.progress.window());
}

void TestOfflineAcc::setupMenuOpensTheDialog()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    QAction *command = nullptr;
    // The menu and its item are found by their texts, ampersand mnemonics included.
    for (QAction *menu : w.menuBar()->actions()) {
        if (menu->text() != QLatin1String("&Setup"))
            continue;
        for (QAction *a : menu->menu()->actions()) {
            if (a->text() == QLatin1String("&Offline Access Table"))
                command = a;
        }
    }
    QVERIFY(command);
    QVERIFY(command->isEnabled());
    QString title;
    // The handler records the modal dialog's title and closes it with xexit, so that trigger
    // returns.
    WhenModal<TOfflineAcc>([&title](TOfflineAcc *dialog) {
        title = dialog->windowTitle();
        dialog->xexit->click();
    });
    command->trigger();
    QCOMPARE(title, QStringLiteral("Offline access table (ZT readers ONLY)"));
}

PUNCHKEEP_TEST_MAIN(TestOfflineAcc, QApplication)
#include "tst_offlineacc.moc"
