/*
 * Checks card registration against a fresh station database: parsing typed card numbers, trimming
 * staff names, and ApplyCardEdit writing, updating or deleting the single staffs row of a card.
 * init gives each test a new OpenStation. Every table is reached through the Tdsrc that the
 * station owns: src holds the staff and workgroup tables and att holds the recorder of swipes.
 * Swipes go through the station. ListCards combines the two databases into registered members and
 * blank cards, which are cards swiped but never registered.
 */
#include "cardregistration.h"
#include "photopicture.h"
#include "recordertable.h"
#include "stafftable.h"
#include "openstation.h"
#include "tdsrc.h"
#include "workgroupstore.h"

#include <QSqlQuery>
#include <QTest>

namespace {

// Counts the rows of one table by name; -1 means the query gave no row, for example because it
// failed.
int CountRows(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return q.next() ? q.value(0).toInt() : -1;
}

// Builds an edit with no photo set, so the stored photo is kept, and with all eight rights cleared
// unless given.
CardEdit Edit(int cardNo, const QString &name, std::array<bool, 8> rights = {})
{
    CardEdit edit;
    edit.cardNo = cardNo;
    edit.name = name;
    edit.rights = rights;
    return edit;
}

} // namespace

class TestCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void parsesCardNumbers_data();
    void parsesCardNumbers();
    void trimsNames_data();
    void trimsNames();
    void keepsOneRowPerCard();
    void keepsWhatTheEditorDoesNotOwn();
    void refusedWriteKeepsFormerRow();
    void deletesByEmptyName();
    void listsMembersAndBlankCards();
    void eraseAllLeavesOtherTablesAlone();

private:
    // Recreated by init for every test, so no rows carry over from one test to the next.
    std::unique_ptr<OpenStation> m_station;
    Tdsrc *m_data = nullptr;
};

void TestCards::init()
{
    m_station = std::make_unique<OpenStation>();
    QVERIFY2(m_station->isOpen(), qPrintable(m_station->errorString()));
    m_data = &m_station->data();
}

void TestCards::cleanup()
{
    // Cleared before the station is reset because it points at data the station owns.
    m_data = nullptr;
    m_station.reset();
}

void TestCards::parsesCardNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << QStringLiteral("12345") << 12345;
    QTest::newRow("largest") << QStringLiteral("2147483647") << 2147483647;
    QTest::newRow("negative") << QStringLiteral("-7") << -7;
    // -1 marks text that is no whole int: 2147483648 is one past the largest int and is refused
    // like letters or empty text, while a leading minus is accepted.
    QTest::newRow("too large") << QStringLiteral("2147483648") << -1;
    QTest::newRow("letters") << QStringLiteral("12a") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestCards::parsesCardNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(ParseCardNumber(text), expected);
}

void TestCards::trimsNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks around") << QStringLiteral("  Ann Lee \t") << QStringLiteral("Ann Lee");
    QTest::newRow("inner blanks kept") << QStringLiteral("Ann  Lee") << QStringLiteral("Ann  Lee");
    // A name of blanks only trims to empty, which ApplyCardEdit treats as a delete, so the write
    // check below is skipped for this row.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
}

void TestCards::trimsNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(TrimmedStaffName(typed), stored);
    if (stored.isEmpty())
        return;
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(5, typed)));
    QCOMPARE(StaffTable(m_data->src()).findByCard(5)->name, stored);
}

void TestCards::keepsOneRowPerCard()
{
    std::array<bool, 8> rights{};
    // rights is zero-based while mayPass counts ports from one, so rights[2] grants port 3 and
    // port 1 stays refused.
    rights[2] = true;
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(4711, QStringLiteral("Ann"), rights)));
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("staffs")), 1);
    const auto first = StaffTable(m_data->src()).findByCard(4711);
    QVERIFY(first);
    QVERIFY(first->mayPass(3));
    QVERIFY(!first->mayPass(1));
    // A new row written without a picture gets BlankPhoto.
    QCOMPARE(first->photo, BlankPhoto());

    rights = {};
    rights[0] = true;
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(4711, QStringLiteral("Ann Lee"), rights)));
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("staffs")), 1);
    const auto second = StaffTable(m_data->src()).findByCard(4711);
    // An unchanged seq shows that the second edit updated the existing row rather than inserting
    // another.
    QCOMPARE(second->seq, first->seq);
    QCOMPARE(second->name, QStringLiteral("Ann Lee"));
    QVERIFY(second->mayPass(1));
    QVERIFY(!second->mayPass(3));
}

void TestCards::keepsWhatTheEditorDoesNotOwn()
{
    StaffRow row;
    row.cardNo = 9;
    row.name = QStringLiteral("Bo");
    row.photo = QByteArray("stored photo bytes");
    row.timeGroup = 3;
    row.offline = true;
    // Saved straight through StaffTable to set fields that a CardEdit does not carry.
    QVERIFY(StaffTable(m_data->src()).save(row));

    // No picture loaded: the stored photo, workgroup and offline flag stay.
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(9, QStringLiteral("Bo Ek"))));
    auto after = StaffTable(m_data->src()).findByCard(9);
    QCOMPARE(after->photo, QByteArray("stored photo bytes"));
    QCOMPARE(after->timeGroup, 3);
    QVERIFY(after->offline);

    CardEdit withPhoto = Edit(9, QStringLiteral("Bo Ek"));
    // A photo that is set replaces the stored one.
    withPhoto.photo = BlankPhoto();
    QVERIFY(ApplyCardEdit(m_data->src(), withPhoto));
    QCOMPARE(StaffTable(m_data->src()).findByCard(9)->photo, BlankPhoto());
}

void TestCards::refusedWriteKeepsFormerRow()
{
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(12, QStringLiteral("Short"))));
    QString error;
    // Longer than the column holds: the database refuses it.
    QVERIFY(!ApplyCardEdit(m_data->src(), Edit(12, QString(29, QLatin1Char('x'))), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(StaffTable(m_data->src()).findByCard(12)->name, QStringLiteral("Short"));
    // The column accepts 28 characters, one fewer than the refused name.
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(12, QString(28, QLatin1Char('x')))));
}

void TestCards::deletesByEmptyName()
{
    // The swipe leaves card 77 in the recorder, so once its row is deleted it is listed as a blank
    // card again.
    QVERIFY(m_station->swipe(77));
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(77, QStringLiteral("Cy"))));
    QVERIFY(ListCards(m_data->att(), m_data->src())->blankCards.isEmpty());

    QVERIFY(ApplyCardEdit(m_data->src(), Edit(77, QString())));
    QVERIFY(!StaffTable(m_data->src()).findByCard(77));
    QCOMPARE(ListCards(m_data->att(), m_data->src())->blankCards, QList<int>{77});
    // Deleting a card without a row is quietly nothing.
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(78, QString())));
}

void TestCards::listsMembersAndBlankCards()
{
    auto empty = ListCards(m_data->att(), m_data->src());
    QVERIFY(empty);
    QVERIFY(empty->members.isEmpty());
    QVERIFY(empty->blankCards.isEmpty());

    // Duplicate swipes are folded: the blank cards come out once each and in ascending order, 5,
    // 300, 1000, although 300 was swiped first.
    for (int card : {300, 5, 300, 42, 5, 1000})
        QVERIFY(m_station->swipe(card));
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(42, QStringLiteral("Zed"))));  // swiped and registered
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(8, QStringLiteral("Abe"))));   // registered, never swiped
    const auto listing = ListCards(m_data->att(), m_data->src());
    QVERIFY(listing);
    const QList<std::pair<int, QString>> members{{8, QStringLiteral("Abe")}, {42, QStringLiteral("Zed")}};
    // Card 8 is listed ahead of card 42, even though card 42 was registered first.
    QCOMPARE(listing->members, members);
    QCOMPARE(listing->blankCards, (QList<int>{5, 300, 1000}));
}

void TestCards::eraseAllLeavesOtherTablesAlone()
{
    QVERIFY(m_station->swipe(1));
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(1, QStringLiteral("One"))));
    QVERIFY(ApplyCardEdit(m_data->src(), Edit(2, QStringLiteral("Two"))));
    WorkgroupStore groups(m_data->src());
    QCOMPARE(groups.add(QStringLiteral("Day shift")), WorkgroupRefusal::None);

    // removeAll empties only staffs: the swipe in att's recorder, the eight reader rows and the
    // idtbl row present after the workgroup was added all stay.
    QVERIFY(StaffTable(m_data->src()).removeAll());
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("staffs")), 0);
    QCOMPARE(CountRows(m_data->att(), QStringLiteral("recorder")), 1);
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("reader")), 8);
    QCOMPARE(CountRows(m_data->src(), QStringLiteral("idtbl")), 1);
}

QTEST_GUILESS_MAIN(TestCards)
#include "tst_cards.moc"
