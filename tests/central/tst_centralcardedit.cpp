/*
 * Tests card editing at a station joined to a central PostgreSQL server. Each test gets a freshly
 * started CardServer with its schema and a LocalStation with its files open. Cleanup clears the
 * saved connection settings and the station id, then tears both down. Direct CardChanges calls
 * check that changes reach the central cards and rights tables and this station's staff row, and
 * that a stopped or frozen server refuses every change and leaves the station untouched. Other
 * tests drive the Tnadd editor through WhenModal and ModalAnswerer, checking the station chooser,
 * the per-station rights and the messages shown.
 */
#include "cardchanges.h"
#include "cardediting.h"
#include "cardserver.h"
#include "localstation.h"
#include "modalanswerer.h"
#include "names.h"
#include "settingvalues.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "stationrights.h"
#include "tdsrc.h"
#include "testmain.h"
#include "tnadd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>

namespace {

// Each CardChanges built in these tests gets this same deadline, including those run against a
// frozen server.
constexpr int Deadline = 2000;

// Only card, name and rights are set. An empty name is how these tests ask for a delete, as in
// edit(21, QString(), {}).
CardEdit edit(int card, const QString &name, std::array<bool, 8> rights)
{
    CardEdit e;
    e.cardNo = card;
    e.name = name;
    e.rights = rights;
    return e;
}

// Turns a one-based port into a rights array with just that entry set: Port(1) sets index 0 and
// Port(8) sets index 7. The port must be 1 to 8.
constexpr std::array<bool, 8> Port(int port)
{
    std::array<bool, 8> rights{};
    rights[port - 1] = true;
    return rights;
}

} // namespace

class TestCentralCardEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void stationRightsKeepWhatWasLeft();
    void changesGoCentralThenLocal();
    void aCardKeptOnlyHereGoesUpWhole();
    void refusedChangesLeaveThisStationAlone_data();
    void refusedChangesLeaveThisStationAlone();
    void editorGrantsAtAnotherStation();
    void editorComesBackWhenTheServerIsAway();
    void withoutAServerOnlyThisStation();

private:
    std::unique_ptr<CardServer> m_f;
    std::unique_ptr<LocalStation> m_station;
};

// Skips the whole class when PostgreSQL is missing, since every init starts a cluster.
void TestCentralCardEdit::initTestCase()
{
    if (!PgCluster::available())
        QSKIP("PostgreSQL is not installed");
}

void TestCentralCardEdit::init()
{
    m_f = std::make_unique<CardServer>();
    // A failed start reports the server's own error text.
    QVERIFY2(m_f->start(), qPrintable(m_f->errorString()));
    m_station = std::make_unique<LocalStation>();
    QVERIFY(m_station->isOpen());
}

void TestCentralCardEdit::cleanup()
{
    // Saving an empty CentralConnInfo and clearing the station id undo what the editor tests write
    // to settings. This way the next test, withoutAServerOnlyThisStation above all, starts with no
    // configured server.
    CentralConnInfo none;
    none.save();
    Setting::CentralStationId.set(QString());
    m_station.reset();
    m_f.reset();
}

void TestCentralCardEdit::stationRightsKeepWhatWasLeft()
{
    QStringList reads;
    StationRights rights;
    rights.setStations({QStringLiteral("here"), QStringLiteral("b"), QStringLiteral("c")},
                       [&reads](const QString &station, QString *error) -> std::optional<std::array<bool, 8>> {
                           reads << station;
                           if (station == QLatin1String("c")) {
                               *error = QStringLiteral("no answer within 5 s");
                               return std::nullopt;
                           }
                           return Port(8);
                       });
    // The first station listed is the one shown at the start.
    QCOMPARE(rights.shown(), QStringLiteral("here"));
    QString error;
    // choose takes the boxes of the station being left and returns those of the station chosen.
    // Here, leaving "here" with Port(1) stores that, and b's Port(8) is read through the callback.
    QCOMPARE(rights.choose(QStringLiteral("b"), Port(1), &error), std::optional(Port(8)));
    // Leaving b with Port(2) stores that for b, and "here" comes back as the stored Port(1)
    // without a read.
    QCOMPARE(rights.choose(QStringLiteral("here"), Port(2), &error), std::optional(Port(1)));
    // A station shown before is not read again: its boxes come back as they were left.
    QCOMPARE(rights.choose(QStringLiteral("b"), Port(1), &error), std::optional(Port(2)));
    // Only b was ever read; "here" was shown first and never read.
    QCOMPARE(reads, QStringList{QStringLiteral("b")});
    // A failed read returns nullopt, passes the callback's error text through and leaves b shown.
    QCOMPARE(rights.choose(QStringLiteral("c"), Port(3), &error), std::nullopt);
    QCOMPARE(error, QStringLiteral("no answer within 5 s"));
    QCOMPARE(rights.shown(), QStringLiteral("b"));

    CardEdit e;
    // fill takes the boxes on screen, Port(4), as b's rights and the stored Port(1) as this
    // station's. It lists other stations in otherStations, and c, whose read failed, is not among
    // them.
    rights.fill(e, Port(4));
    QCOMPARE(e.rights, Port(1));
    QCOMPARE(e.otherStations.keys(), QStringList{QStringLiteral("b")});
    QCOMPARE(e.otherStations.value(QStringLiteral("b")), Port(4));
}

void TestCentralCardEdit::changesGoCentralThenLocal()
{
    // The arguments are the station's system database, the server's connection settings and this
    // station's id, door-a.
    CardChanges changes(m_station->sysdat(), m_f->server(), QStringLiteral("door-a"), Deadline);
    QVERIFY(changes.isCentral());

    // The padded name checks that both the central and the local copy store it trimmed.
    CardEdit e = edit(21, QStringLiteral(" Ann "), Port(2));
    e.otherStations.insert(QStringLiteral("door-b"), Port(7));
    QCOMPARE(changes.applyEdit(e).outcome, CardChangeResult::Outcome::Done);
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT name, deleted FROM cards WHERE cardno = 21")),
             QStringLiteral("Ann|f"));
    // Allowed rights rows join to "door-a2,door-b7": this station's Port(2) plus door-b's Port(7).
    QCOMPARE(m_f->cluster().query(QStringLiteral(
                 "SELECT string_agg(station_id || port, ',' ORDER BY station_id, port) FROM rights WHERE allowed")),
             QStringLiteral("door-a2,door-b7"));
    // This station's row holds only this station's rights.
    QCOMPARE(m_station->row(21)->name, QStringLiteral("Ann"));
    QCOMPARE(m_station->row(21)->rights, Port(2));
    // Another station's rights are read back from the server, not from the local row.
    QCOMPARE(changes.rightsAt(21, QStringLiteral("door-b"), nullptr), std::optional(Port(7)));

    QCOMPARE(changes.setOffline(21, true).outcome, CardChangeResult::Outcome::Done);
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT offline FROM cards")), QStringLiteral("t"));
    QVERIFY(m_station->row(21)->offline);

    // Delete: a tombstone centrally, no row here.
    QCOMPARE(changes.applyEdit(edit(21, QString(), {})).outcome, CardChangeResult::Outcome::Done);
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT deleted FROM cards WHERE cardno = 21")), QStringLiteral("t"));
    QVERIFY(!m_station->row(21));

    QCOMPARE(changes.applyEdit(edit(22, QStringLiteral("Ben"), Port(1))).outcome, CardChangeResult::Outcome::Done);
    // Afterwards no live card remains centrally, and the local staff table is empty.
    QCOMPARE(changes.removeAll().outcome, CardChangeResult::Outcome::Done);
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT count(*) FROM cards WHERE NOT deleted")), QStringLiteral("0"));
    QVERIFY(StaffTable(m_station->sysdat()).names().isEmpty());
}

void TestCentralCardEdit::aCardKeptOnlyHereGoesUpWhole()
{
    // Registered before the station had a server: the editor's change takes its photo and offline flag along.
    m_station->put(30, QStringLiteral("Cy"), Port(1), true, QByteArrayLiteral("BMcy"));
    CardChanges changes(m_station->sysdat(), m_f->server(), QStringLiteral("door-a"), Deadline);
    QCOMPARE(changes.applyEdit(edit(30, QStringLiteral("Cy"), Port(3))).outcome, CardChangeResult::Outcome::Done);
    // encode turns the bytea photo into text so it can be compared with the local bytes. The photo
    // and the offline flag come from the local row, though the edit itself carried only a name and
    // rights.
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT encode(photo, 'escape'), offline FROM cards")),
             QStringLiteral("BMcy|t"));
    QCOMPARE(m_station->row(30)->photo, QByteArrayLiteral("BMcy"));
    QVERIFY(m_station->row(30)->offline);
}

void TestCentralCardEdit::refusedChangesLeaveThisStationAlone_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("change");
    // Two ways of losing the server times four kinds of change gives eight rows, such as "frozen
    // erase".
    for (const char *how : {"stopped", "frozen"})
        for (const char *change : {"edit", "delete", "offline", "erase"})
            QTest::addRow("%s %s", how, change) << QString::fromLatin1(how) << QString::fromLatin1(change);
}

void TestCentralCardEdit::refusedChangesLeaveThisStationAlone()
{
    QFETCH(QString, how);
    QFETCH(QString, change);
    CardChanges changes(m_station->sysdat(), m_f->server(), QStringLiteral("door-a"), Deadline);
    QCOMPARE(changes.applyEdit(edit(40, QStringLiteral("Dee"), Port(1))).outcome, CardChangeResult::Outcome::Done);
    const StaffRow before = *m_station->row(40);

    // stopServer is checked; freeze is not.
    if (how == QLatin1String("stopped"))
        QVERIFY(m_f->cluster().stopServer(QStringLiteral("immediate")));
    else
        m_f->cluster().freeze();

    CardChangeResult result;
    if (change == QLatin1String("edit"))
        result = changes.applyEdit(edit(40, QStringLiteral("Renamed"), Port(5)));
    else if (change == QLatin1String("delete"))
        result = changes.applyEdit(edit(40, QString(), {}));
    else if (change == QLatin1String("offline"))
        result = changes.setOffline(40, true);
    else
        result = changes.removeAll();
    // The cluster is thawed before any check, so a failing QCOMPARE that returns early cannot
    // leave it frozen for cleanup.
    if (how == QLatin1String("frozen"))
        m_f->cluster().thaw();

    // Every refusal must open and close with the wording the editor shows to the user.
    QCOMPARE(result.outcome, CardChangeResult::Outcome::Refused);
    QVERIFY2(result.message.startsWith(QStringLiteral("The central server cannot be reached: ")), qPrintable(result.message));
    QVERIFY2(result.message.endsWith(QStringLiteral(". Nothing was changed.")), qPrintable(result.message));
    // The row is compared field by field with the copy taken before the server went away.
    const std::optional<StaffRow> after = m_station->row(40);
    QVERIFY(after);
    QCOMPARE(after->name, before.name);
    QCOMPARE(after->rights, before.rights);
    QCOMPARE(after->offline, before.offline);
}

void TestCentralCardEdit::editorGrantsAtAnotherStation()
{
    ModalAnswerer boxes;
    // EditCard is given no server details, so the connection and station id go into settings;
    // cleanup clears both again.
    m_f->server().save();
    Setting::CentralStationId.set(QStringLiteral("door-a"));
    CentralCards central(m_f->server());
    CentralCardChange seed;
    seed.cardNo = 50;
    seed.name = QStringLiteral("Eve");
    // door-a starts with port 1 allowed and door-b with port 2, as shownAtB confirms later.
    seed.rights.insert(QStringLiteral("door-a"), PortRights{true});
    seed.rights.insert(QStringLiteral("door-b"), PortRights{std::nullopt, true});
    QVERIFY(central.saveCard(seed).ok());
    m_station->put(50, QStringLiteral("Eve"), Port(1));

    PortLabels ports;
    ports.setDescription(1, QStringLiteral("Front door"));
    QStringList stations, captionsAtB, captionsBack;
    std::array<bool, 8> shownAtB{};
    // The handler is registered before EditCard opens the modal editor, and it runs while that
    // editor is up.
    WhenModal<Tnadd>([&](Tnadd *editor) {
        for (int i = 0; i < editor->cbstation->count(); ++i)
            stations << editor->cbstation->itemText(i);
        editor->cbstation->setCurrentIndex(1);
        for (int i = 0; i < 8; ++i) {
            captionsAtB << editor->cbcom[i]->text();
            shownAtB[i] = editor->cbcom[i]->isChecked();
        }
        editor->cbcom[1]->setChecked(false); // revoked at door-b
        editor->cbcom[5]->setChecked(true);  // granted at door-b
        editor->cbstation->setCurrentIndex(0);
        captionsBack << editor->cbcom[0]->text();
        editor->cbcom[2]->setChecked(true); // and here
        editor->xconfirm->click();
    });
    QVERIFY(EditCard(nullptr, m_station->data(), 50, ports));

    QCOMPARE(stations, (QStringList{QStringLiteral("door-a"), QStringLiteral("door-b")}));
    // Port labels apply only to this station's boxes. At door-b the first box shows plain COM1,
    // and back at door-a it shows the "Front door" description set for port 1.
    QCOMPARE(captionsAtB.first(), QStringLiteral("COM1"));
    QCOMPARE(shownAtB, Port(2));
    QCOMPARE(captionsBack, QStringList{QStringLiteral("Front door")});
    // door-a keeps port 1 and gains port 3. door-b loses port 2 and gains port 6.
    QCOMPARE(m_f->cluster().query(QStringLiteral(
                 "SELECT string_agg(station_id || port, ',' ORDER BY station_id, port) FROM rights WHERE allowed")),
             QStringLiteral("door-a1,door-a3,door-b6"));
    const std::array<bool, 8> here{true, false, true, false, false, false, false, false};
    QCOMPARE(m_station->row(50)->rights, here);
    // A successful central save shows no message box.
    QVERIFY(boxes.texts().isEmpty());
}

void TestCentralCardEdit::editorComesBackWhenTheServerIsAway()
{
    ModalAnswerer boxes;
    m_f->server().save();
    Setting::CentralStationId.set(QStringLiteral("door-a"));
    m_station->put(60, QStringLiteral("Fay"), Port(1));
    QVERIFY(m_f->cluster().stopServer());

    PortLabels ports;
    QString nameShownAgain;
    int stationChoices = 0;
    WhenModal<Tnadd>([&](Tnadd *editor) {
        // With the server stopped, the chooser offers only one station.
        stationChoices = editor->cbstation->count();
        editor->xdelete->click();
        // The refused delete brings the editor back with the card as it was.
        WhenModal<Tnadd>([&](Tnadd *again) {
            nameShownAgain = again->xname->text();
            again->xcancel->click();
        });
    });
    QVERIFY(!EditCard(nullptr, m_station->data(), 60, ports));
    QCOMPARE(stationChoices, 1);
    QCOMPARE(nameShownAgain, QStringLiteral("Fay"));
    // The boxes are the delete confirmation, then the refusal with its reason.
    QCOMPARE(boxes.texts().size(), 2);
    QCOMPARE(boxes.texts().at(0), QStringLiteral("Delete the card information of Fay [60]?"));
    QVERIFY2(boxes.texts().at(1).startsWith(QStringLiteral("The central server cannot be reached: ")),
             qPrintable(boxes.texts().at(1)));
    QCOMPARE(m_station->row(60)->name, QStringLiteral("Fay"));

    // The card list's erase refuses too, and says why.
    boxes.clear();
    QVERIFY(!EraseCardInformation(nullptr, m_station->data()));
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY(boxes.texts().at(0).endsWith(QStringLiteral("Nothing was changed.")));
    QVERIFY(m_station->row(60));
}

void TestCentralCardEdit::withoutAServerOnlyThisStation()
{
    ModalAnswerer boxes;
    QVERIFY(!CentralConnInfo::fromSettings().isConfigured());
    PortLabels ports;
    bool choiceShown = true;
    WhenModal<Tnadd>([&](Tnadd *editor) {
        // isVisibleTo is checked against the editor itself, so the answer holds while the dialog
        // is still being shown.
        choiceShown = editor->cbstation->isVisibleTo(editor);
        editor->xname->setText(QStringLiteral("Gus"));
        editor->cbcom[3]->setChecked(true);
        editor->xconfirm->click();
    });
    QVERIFY(EditCard(nullptr, m_station->data(), 70, ports));
    QVERIFY(!choiceShown);
    QCOMPARE(m_station->row(70)->rights, Port(4));
    // The server started in init is still running, yet no card reached it.
    QCOMPARE(m_f->cluster().query(QStringLiteral("SELECT count(*) FROM cards")), QStringLiteral("0"));
}

// A QApplication is needed because the tests build Tnadd widgets.
PUNCHKEEP_TEST_MAIN(TestCentralCardEdit, QApplication)
#include "tst_centralcardedit.moc"
