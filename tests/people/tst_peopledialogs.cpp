/*
 * Drives the people dialogs as an operator would: the card editor Tnadd, the card list TCardInfo,
 * the workgroup editor TWorkgrp and the member list TMember, plus the EditCard and erase commands.
 * ModalAnswerer deals with message boxes and its texts() gives what they said. ModalScript answers
 * the other modal dialogs from a timer, because the code under test blocks in the dialog's own
 * event loop until the dialog closes. A script must exist before the call that opens its dialogs,
 * and done() is checked afterwards. Each test starts on a fresh OpenStation and checks the
 * resulting rows through StaffTable and WorkgroupStore.
 */
#include "bmpfile.h"
#include "cardediting.h"
#include "cardregistration.h"
#include "jpegfixture.h"
#include "modalanswerer.h"
#include "names.h"
#include "recordertable.h"
#include "stafftable.h"
#include "openstation.h"
#include "tcardinfo.h"
#include "tdsrc.h"
#include "tmember.h"
#include "tnadd.h"
#include "tsettime.h"
#include "tworkgrp.h"
#include "testmain.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QSqlQuery>
#include <QTest>

#include <functional>

namespace {

// Plays the operator in the modal dialogs (other than message boxes) that a
// command opens: each step gets the next one that shows up.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    // The timer starts at once and keeps polling every 20 ms while the script lives, so dialogs
    // opened later from inside a blocking call are still picked up.
    explicit ModalScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
    }
    // True once each step has been handed a dialog; if fewer dialogs opened than expected, steps
    // are left and this is false.
    bool done() const { return m_steps.isEmpty(); }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Message boxes are left alone. m_last stops one dialog from taking a second step on a
        // later tick. Being a QPointer, m_last turns null once that dialog is destroyed, so a new
        // dialog at the same address is not mistaken for it.
        if (!modal || qobject_cast<QMessageBox *>(modal) || modal == m_last || m_steps.isEmpty())
            return;
        m_last = modal;
        // Steps are taken in order, one for each newly shown modal dialog.
        m_steps.takeFirst()(modal);
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    QList<Step> m_steps;
};

ModalScript::Step TypeName(const QString &name)
{
    // Captures the name by value because the lambda runs later from the timer; it also ticks
    // cbcom[1], so a row written this way may pass port 2.
    return [name](QWidget *w) {
        auto *editor = qobject_cast<Tnadd *>(w);
        QVERIFY(editor);
        editor->xname->setText(name);
        editor->cbcom[1]->setChecked(true);
        editor->xconfirm->click();
    };
}

// Takes a pointer to one of Tnadd's button members, as in Press(&Tnadd::xdelete), and clicks that
// button on the editor that shows up.
ModalScript::Step Press(QPushButton *Tnadd::*button)
{
    return [button](QWidget *w) {
        auto *editor = qobject_cast<Tnadd *>(w);
        QVERIFY(editor);
        (editor->*button)->click();
    };
}

ModalScript::Step Answer(const QString &text)
{
    return [text](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        // Accepting hands the given text back to the asking code as if it had been typed.
        input->setTextValue(text);
        input->accept();
    };
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into bytes, giving the PNG encoding without a file.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Succeeds only if the file opened and all bytes were written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestPeopleDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void editorConfirmsTrimmedNames();
    void editorShowsPortDescriptions();
    void editorLoadsPictures_data();
    void editorLoadsPictures();
    void editingSequenceKeepsOneRowAndDeletes();
    void cardListCaptionsAndEmptyLists();
    void cardListRegistersBlankCard();
    void cardListRegistersACardNotSwipedYet_data();
    void cardListRegistersACardNotSwipedYet();
    void cardListReturnsOkAfterAnEditHoweverClosed_data();
    void cardListReturnsOkAfterAnEditHoweverClosed();
    void eraseAsksFirst();
    void workgroupEditorShowsAndChanges();
    void memberListMovesCardHolders();

private:
    std::unique_ptr<OpenStation> m_station;
    Tdsrc *m_data = nullptr;
    PortLabels m_ports;
};

void TestPeopleDialogs::init()
{
    m_station = std::make_unique<OpenStation>();
    QVERIFY2(m_station->isOpen(), qPrintable(m_station->errorString()));
    m_data = &m_station->data();
}

void TestPeopleDialogs::cleanup()
{
    m_data = nullptr;
    m_station.reset();
}

void TestPeopleDialogs::editorConfirmsTrimmedNames()
{
    ModalAnswerer boxes;
    // The card number is shown in xcode, and the name field takes at most 28 characters, matching
    // what the staffs column accepts.
    Tnadd editor(1234, m_ports);
    editor.show();
    QCOMPARE(editor.xcode->text(), QStringLiteral("1234"));
    QCOMPARE(editor.xname->maxLength(), 28);

    // A name of blanks only is refused with a message; the dialog stays open and its result stays
    // Rejected.
    editor.xname->setText(QStringLiteral("   "));
    editor.xconfirm->click();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Incorrect name.")});
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.result(), int(QDialog::Rejected));

    editor.xname->setText(QStringLiteral("  Ann Lee  "));
    editor.xconfirm->click();
    // Confirming writes the trimmed name back into the field before accepting, and shows no
    // further message.
    QCOMPARE(editor.xname->text(), QStringLiteral("Ann Lee"));
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.texts().size(), 1);
    QCOMPARE(editor.cardEdit().cardNo, 1234);
}

void TestPeopleDialogs::editorShowsPortDescriptions()
{
    PortLabels ports;
    // Ports are numbered from one here while cbcom is zero-based: port 1 labels cbcom[0], and port
    // 8 labels cbcom[7], the box that rights[7] checks.
    ports.setDescription(1, QStringLiteral("Front door"));
    ports.setDescription(8, QStringLiteral("Garage"));
    StaffRow row;
    row.name = QStringLiteral("Bo");
    row.rights[7] = true;
    row.offline = true;
    Tnadd editor(5, ports);
    editor.loadRow(row);
    QCOMPARE(editor.cbcom[0]->text(), QStringLiteral("Front door"));
    QCOMPARE(editor.cbcom[7]->text(), QStringLiteral("Garage"));
    QVERIFY(editor.cbcom[7]->isChecked());
    QVERIFY(!editor.cbcom[0]->isChecked());
    QVERIFY(editor.cboffline->isChecked());
    // The offline flag is still loaded into its box, which stays hidden.
    QVERIFY(editor.cboffline->isHidden());
}

void TestPeopleDialogs::editorLoadsPictures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("told");
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(640, 480));
    // The extension picks the decoder regardless of case, as a.JPG shows. Content that does not
    // match the extension is refused with a message, and an extension that names no picture format
    // is ignored without one.
    QTest::newRow("jpeg") << QStringLiteral("a.JPG") << jpeg << true << false;
    QTest::newRow("bitmap") << QStringLiteral("a.bmp") << EncodeBmp24(TestPicture(300, 200)) << true << false;
    QTest::newRow("truncated jpeg") << QStringLiteral("a.jpg") << jpeg.left(jpeg.size() / 3) << false << true;
    QTest::newRow("jpeg named bmp") << QStringLiteral("a.bmp") << jpeg << false << true;
    QTest::newRow("png") << QStringLiteral("a.png") << pngOf(TestPicture(200, 300)) << true << false;
    QTest::newRow("jpeg named png") << QStringLiteral("a.png") << jpeg << false << true;
    QTest::newRow("no picture's extension, silently") << QStringLiteral("a.txt") << jpeg << false << false;
}

void TestPeopleDialogs::editorLoadsPictures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    QFETCH(bool, told);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath(fileName), bytes));
    ModalAnswerer boxes;
    Tnadd editor(1, m_ports);
    QCOMPARE(editor.loadPicture(dir.filePath(fileName)), loaded);
    QCOMPARE(!boxes.texts().isEmpty(), told);
    const CardEdit edit = editor.cardEdit();
    QCOMPARE(edit.photo.has_value(), loaded);
    if (loaded)
        QCOMPARE(edit.photo->size(), 57654);
}

void TestPeopleDialogs::editingSequenceKeepsOneRowAndDeletes()
{
    ModalAnswerer boxes;
    {
        // The first EditCard creates the row with the name trimmed to Ann, and the second updates
        // it to Ann Lee; each call opens one editor, answered by the next step.
        ModalScript script({TypeName(QStringLiteral(" Ann ")), TypeName(QStringLiteral("Ann Lee"))});
        QVERIFY(EditCard(nullptr, *m_data, 77, m_ports));
        QVERIFY(EditCard(nullptr, *m_data, 77, m_ports));
        QVERIFY(script.done());
    }
    // Two edits of card 77 still leave a single row.
    QCOMPARE(StaffTable(m_data->src()).names().size(), 1);
    const auto row = StaffTable(m_data->src()).findByCard(77);
    QCOMPARE(row->name, QStringLiteral("Ann Lee"));
    QVERIFY(row->mayPass(2));
    // No picture was loaded, so the new row got the blank photo, which has the same 57654 bytes as
    // a loaded picture.
    QCOMPARE(row->photo.size(), 57654);

    {
        // Cancel writes nothing, not even a picture just loaded; Delete, once
        // confirmed, removes the row.
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("new.jpg"));
        QVERIFY(WriteFile(picture, EncodeTestJpeg(TestPicture(64, 64))));
        ModalScript script({[picture](QWidget *w) {
                                auto *editor = qobject_cast<Tnadd *>(w);
                                QVERIFY(editor && editor->loadPicture(picture));
                                editor->xname->setText(QStringLiteral("Someone else"));
                                editor->xcancel->click();
                            },
                            Press(&Tnadd::xdelete)});
        // Cancel makes EditCard return false, and the picture and name just entered are dropped,
        // as the next two checks show.
        QVERIFY(!EditCard(nullptr, *m_data, 77, m_ports));
        QCOMPARE(StaffTable(m_data->src()).findByCard(77)->photo, row->photo);
        QCOMPARE(StaffTable(m_data->src()).findByCard(77)->name, QStringLiteral("Ann Lee"));
        // The second editor is closed by Delete, and after the confirmation box EditCard reports
        // true.
        QVERIFY(EditCard(nullptr, *m_data, 77, m_ports));
        QVERIFY(script.done());
    }
    // The question names the stored name, not the one typed over it.
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Delete the card information of Ann Lee [77]?")});
    QVERIFY(!StaffTable(m_data->src()).findByCard(77));
}

void TestPeopleDialogs::cardListCaptionsAndEmptyLists()
{
    ModalAnswerer boxes;
    {
        TCardInfo list(*m_data, m_ports);
        QCOMPARE(list.windowTitle(), QStringLiteral("Card Information List"));
        QCOMPARE(list.GroupBox2->title(), QStringLiteral("Member (0 records)"));
        QCOMPARE(list.GroupBox3->title(), QStringLiteral("Blank Card (0 records)"));
        // With no members to edit, bedit only shows a message.
        list.bedit->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("No record.")});
        // No card swiped to pick: a number is asked for, and Cancel opens no editor.
        ModalScript script({[](QWidget *w) {
            auto *box = qobject_cast<QInputDialog *>(w);
            QVERIFY(box);
            QCOMPARE(box->objectName(), QStringLiteral("cardNumberBox"));
            box->reject();
        }});
        list.Button1->click();
        QVERIFY(script.done());
        QVERIFY(!list.changed());
    }

    QVERIFY(m_station->swipe(5));
    QVERIFY(m_station->swipe(9));
    QVERIFY(m_station->swipe(0)); // the bypass switch's record is no card to register
    QVERIFY(m_station->swipe(5));
    QVERIFY(ApplyCardEdit(m_data->src(), {9, QStringLiteral("Nine"), {}, {}, {}}));
    QVERIFY(ApplyCardEdit(m_data->src(), {3, QStringLiteral("Three"), {}, {}, {}}));
    TCardInfo list(*m_data, m_ports);
    // Cards 3 and 9 are members. The blank list holds only card 5: it appears once although swiped
    // twice, 9 is registered and 0 is left out.
    QCOMPARE(list.GroupBox2->title(), QStringLiteral("Member (2 records)"));
    QCOMPARE(list.GroupBox3->title(), QStringLiteral("Blank Card (1 records)"));
    // In the name column, Nine comes first, ahead of card 3's Three.
    QCOMPARE(list.dbgmember->item(0, 1)->text(), QStringLiteral("Nine"));
    QCOMPARE(list.lbnonmember->item(0)->text(), QStringLiteral("5"));
}

void TestPeopleDialogs::cardListRegistersBlankCard()
{
    QVERIFY(m_station->swipe(5));
    ModalAnswerer boxes;
    ModalScript script({TypeName(QStringLiteral("Five"))});
    TCardInfo list(*m_data, m_ports);
    // With a blank card swiped, no number is asked for and the editor for that card opens
    // directly, so the script needs only one step.
    list.Button1Click();
    QVERIFY(script.done());
    QVERIFY(list.changed());
    QCOMPARE(list.GroupBox2->title(), QStringLiteral("Member (1 records)"));
    QCOMPARE(list.GroupBox3->title(), QStringLiteral("Blank Card (0 records)"));
    QCOMPARE(StaffTable(m_data->src()).findByCard(5)->name, QStringLiteral("Five"));
}

// A card is registered before its first swipe by typing its number; a
// number that is no card, or one registered already, is refused and asked again.
void TestPeopleDialogs::cardListRegistersACardNotSwipedYet_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("zero, the bypass pseudo-card") << QStringLiteral("0") << QStringLiteral("A card number is a whole number from 1 to 16777215.");
    QTest::newRow("negative") << QStringLiteral("-5") << QStringLiteral("A card number is a whole number from 1 to 16777215.");
    QTest::newRow("past the readers' 24 bits") << QStringLiteral("16777216") << QStringLiteral("A card number is a whole number from 1 to 16777215.");
    QTest::newRow("no number") << QStringLiteral("12a") << QStringLiteral("A card number is a whole number from 1 to 16777215.");
    // Blanks around the typed number are trimmed before the lookup, and the refusal names the
    // card's current holder.
    QTest::newRow("held by a staff row") << QStringLiteral("  9 ") << QStringLiteral("Card 9 is registered already (Nine).");
}

void TestPeopleDialogs::cardListRegistersACardNotSwipedYet()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QVERIFY(ApplyCardEdit(m_data->src(), {9, QStringLiteral("Nine"), {}, {}, {}}));
    ModalAnswerer boxes;
    // The first answer is refused with one message and the number is asked again; 16777215, the
    // largest 24-bit value, is accepted and opens the editor.
    ModalScript script({Answer(typed), Answer(QStringLiteral("16777215")), TypeName(QStringLiteral("Highest"))});
    TCardInfo list(*m_data, m_ports);
    list.Button1Click();
    QVERIFY(script.done());
    QCOMPARE(boxes.texts(), QStringList{refusal});
    QVERIFY(list.changed());
    QCOMPARE(StaffTable(m_data->src()).findByCard(16777215)->name, QStringLiteral("Highest"));
    QCOMPARE(StaffTable(m_data->src()).findByCard(9)->name, QStringLiteral("Nine"));
}

// The main window refreshes the names in its grid only on OK.
void TestPeopleDialogs::cardListReturnsOkAfterAnEditHoweverClosed_data()
{
    QTest::addColumn<QString>("closedBy");
    QTest::addColumn<bool>("edited");
    for (const char *how : {"Exit", "Esc", "title bar"}) {
        QTest::addRow("%s after an edit", how) << QString::fromLatin1(how) << true;
        QTest::addRow("%s without one", how) << QString::fromLatin1(how) << false;
    }
}

void TestPeopleDialogs::cardListReturnsOkAfterAnEditHoweverClosed()
{
    QFETCH(QString, closedBy);
    QFETCH(bool, edited);

    QVERIFY(m_station->swipe(5));
    ModalAnswerer boxes;
    TCardInfo list(*m_data, m_ports);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    if (edited) {
        ModalScript script({TypeName(QStringLiteral("Five"))});
        list.Button1Click();
        QVERIFY(script.done());
    }
    if (closedBy == QLatin1String("Exit"))
        list.Button2->click();
    else if (closedBy == QLatin1String("Esc"))
        QTest::keyClick(&list, Qt::Key_Escape);
    else
        QVERIFY(list.close());
    QVERIFY(!list.isVisible());
    // However the list was closed, its result is Accepted after an edit and Rejected otherwise.
    QCOMPARE(list.result(), edited ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

void TestPeopleDialogs::eraseAsksFirst()
{
    QVERIFY(ApplyCardEdit(m_data->src(), {3, QStringLiteral("Three"), {}, {}, {}}));
    // Boxes are answered No first, so the question is asked and declined; setAnswer then switches
    // to Yes.
    ModalAnswerer boxes(QMessageBox::No);
    QVERIFY(!AskEraseCardInformation(nullptr));
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("This action will erase all card associated information. Are you sure?")});
    boxes.setAnswer(QMessageBox::Yes);
    QVERIFY(AskEraseCardInformation(nullptr));
    // Asking and erasing are separate calls; only the erase clears the staffs rows.
    QVERIFY(EraseCardInformation(nullptr, *m_data));
    QVERIFY(StaffTable(m_data->src()).names().isEmpty());
}

void TestPeopleDialogs::workgroupEditorShowsAndChanges()
{
    ModalAnswerer boxes;
    TWorkgrp editor(*m_data);
    QCOMPARE(editor.cblist->count(), 0);
    editor.waddClick(); // no workgroup yet: nothing opens

    {
        // Three dialogs in order. bgaddClick gets the name, whose blanks are trimmed to Office.
        // bgmodClick gets the new name Office, which is refused as taken without a second
        // question. waddClick opens the session dialog.
        ModalScript script({Answer(QStringLiteral(" Office ")), Answer(QStringLiteral("Office")),
                            [](QWidget *w) {
                                auto *dialog = qobject_cast<TSetTime *>(w);
                                QVERIFY(dialog);
                                // Day mask 31 sets the five lowest bits, shown below as MON to
                                // FRI.
                                dialog->setValues(QStringLiteral("Morning"), QTime(8, 0), QTime(17, 30), 31);
                                dialog->accept();
                            }});
        editor.bgaddClick();
        editor.bgmodClick();
        editor.waddClick();
        QVERIFY(script.done());
    }
    QCOMPARE(editor.cblist->currentText(), QStringLiteral("Office"));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("The input has been allocated already. Please re-enter.")});
    QCOMPARE(editor.DBGrid1->rowCount(), 1);
    QCOMPARE(editor.DBGrid1->item(0, TWorkgrp::SessionDays)->text(), QStringLiteral("MON TUE WED THU FRI "));
    QCOMPARE(editor.DBGrid1->item(0, TWorkgrp::SessionDescription)->text(), QStringLiteral("Morning"));
    // 17:30 is shown ending in 05:30, on a twelve-hour clock.
    QVERIFY(editor.DBGrid1->item(0, TWorkgrp::SessionTo)->text().endsWith(QLatin1String("05:30")));

    WorkgroupStore store(m_data->src());
    const qint64 office = store.findByName(QStringLiteral("Office"))->id;
    // A holiday added straight through the store is checked in a TWorkgrp created afterwards,
    // which shows it when built.
    QCOMPARE(store.addHoliday(office, QDate(2006, 5, 1), QStringLiteral("Labour day")), WorkgroupRefusal::None);
    TWorkgrp reopened(*m_data);
    QCOMPARE(reopened.DBGrid2->rowCount(), 1);
    QCOMPARE(reopened.DBGrid2->item(0, TWorkgrp::HolidayDescription)->text(), QStringLiteral("Labour day"));

    boxes.clear();
    // After confirming, deleting the workgroup also removes its sessions and holidays from the
    // store, and all three views empty.
    reopened.bgdelClick();
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Are you sure to delete the workgroup and its associated data?")});
    QCOMPARE(reopened.cblist->count(), 0);
    QCOMPARE(reopened.DBGrid1->rowCount(), 0);
    QCOMPARE(reopened.DBGrid2->rowCount(), 0);
    QVERIFY(store.sessions(office).isEmpty());
    QVERIFY(store.holidays(office).isEmpty());
}

void TestPeopleDialogs::memberListMovesCardHolders()
{
    WorkgroupStore store(m_data->src());
    qint64 day = 0, night = 0;
    QCOMPARE(store.add(QStringLiteral("Day"), &day), WorkgroupRefusal::None);
    QCOMPARE(store.add(QStringLiteral("Night"), &night), WorkgroupRefusal::None);
    QSqlQuery q(m_data->src());
    // Rows are inserted by SQL to put Ben in Night before the member list opens; TIMEGRP 0 is the
    // value bout and ballout give a card holder who leaves a workgroup.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME, TIMEGRP) VALUES (1, 'Ann', 0), (2, 'Ben', %1), (3, 'Cy', 0)")
                       .arg(night)));
    const auto texts = [](const QListWidget *list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    };

    TMember members(*m_data);
    // The first workgroup, Day, is selected at start; a non-member who belongs to another
    // workgroup shows its name in brackets.
    QCOMPARE(members.cblist->currentText(), QStringLiteral("Day"));
    QCOMPARE(texts(members.lbmember), QStringList());
    QCOMPARE(texts(members.lbnonmember), (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben (Night)"), QStringLiteral("Cy")}));

    members.lbnonmember->item(1)->setSelected(true);
    members.lbnonmember->item(2)->setSelected(true);
    // bin moves the selected non-members into the current workgroup, which takes Ben out of Night.
    members.bin->click();
    QCOMPARE(texts(members.lbmember), (QStringList{QStringLiteral("Ben"), QStringLiteral("Cy")}));
    QCOMPARE(StaffTable(m_data->src()).findByCard(2)->timeGroup, int(day));

    // Index 1 is Night, now empty because Ben left it.
    members.cblist->setCurrentIndex(1);
    QCOMPARE(texts(members.lbmember), QStringList());
    // ballin takes all non-members; bout and ballout below send card holders back to workgroup 0.
    members.ballin->click();
    QCOMPARE(texts(members.lbmember), (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben"), QStringLiteral("Cy")}));
    members.lbmember->item(0)->setSelected(true);
    members.bout->click();
    QCOMPARE(texts(members.lbnonmember), QStringList{QStringLiteral("Ann")});
    QCOMPARE(StaffTable(m_data->src()).findByCard(1)->timeGroup, 0);
    members.ballout->click();
    QCOMPARE(texts(members.lbmember), QStringList());
    QCOMPARE(StaffTable(m_data->src()).findByCard(3)->timeGroup, 0);
}

// The application is a QApplication because these tests build widgets.
PUNCHKEEP_TEST_MAIN(TestPeopleDialogs, QApplication)
#include "tst_peopledialogs.moc"
