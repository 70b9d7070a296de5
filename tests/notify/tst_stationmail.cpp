/*
 * Runs the main window TPunchkeep over a Station on a temporary station folder to check the mail
 * side. It checks that the email timer follows the stored settings and the settings command
 * Action7, and that the status label fits a sending title. A card sent through a ReaderPeer line
 * must be mailed to an SmtpSink and leave the mail queue empty, and a stalled server must not stop
 * further swipes being answered. prepare seeds one reader row and one staff row; mailTo points the
 * settings at the sink, and init clears the store before each test function.
 */
#include "mailqueue.h"
#include "mailrun.h"
#include "modalanswerer.h"
#include "readerpeer.h"
#include "readertable.h"
#include "settings.h"
#include "smtpsink.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"
#include "station.h"
#include "tpunchkeep.h"
#include "tsetemail.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

// Mail from the running station: the timer, the settings command, and swipes
// mailed to a real SMTP server while a real reader line keeps being answered.
class TestStationMail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void timerFollowsTheSettings_data();
    void timerFollowsTheSettings();
    void confirmedSettingsArmTheTimer();
    void mailPanelHoldsAWholeTitle();
    void swipeIsMailedToTheSupervisors();
    void readersAreAnsweredWhileTheServerStalls();

private:
    // A station folder with a ZT reader on port 3 ("Front door", IN, its own
    // lock) and card 777 of Guard 1 allowed there.
    struct Site
    {
        StationFolder folder;
        // Initialised from folder, so folder must stay declared above it, because members are
        // built in declaration order.
        Tdsrc ds{folder.folder()};
        ReaderPeer peer{ReaderPeer::Line::Zt};
        // Stays false unless prepare opens both and saves both rows; each test checks it before
        // going on.
        bool ready = false;
    };
    static void prepare(Site &site);
    static void mailTo(const SmtpSink &sink);
};

void TestStationMail::init()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
    s.clear();
    s.sync();
}

void TestStationMail::prepare(Site &site)
{
    if (!site.ds.open() || !site.peer.open())
        return;
    ReaderRow row;
    row.port = 3;
    row.enabled = true;
    row.desc = QStringLiteral("Front door");
    row.mode = 1;
    row.outPort = 3;
    row.model = 1;
    row.device = site.peer.devicePath();
    StaffRow staff;
    staff.cardNo = 777;
    staff.name = QStringLiteral("Guard 1");
    staff.rights[2] = true;
    // Both saves must succeed; because of &&, the staff row is not saved if the reader row fails.
    site.ready = ReaderTable(site.ds.src()).save(row) && StaffTable(site.ds.src()).save(staff);
}

void TestStationMail::mailTo(const SmtpSink &sink)
{
    WriteBoolSetting(QStringLiteral("EmailEnabled"), true);
    // Interval 0 selects each-record mode, which timerFollowsTheSettings shows running at 1000 ms,
    // so a swipe does not wait for a long interval.
    WriteIntSetting(QStringLiteral("EmailIntervals"), 0);
    WriteStrSetting(QStringLiteral("EmailSmtpServer"), sink.server());
    WriteStrSetting(QStringLiteral("EmailSender"), QStringLiteral("station@site.test"));
    // The two recipients, separated by a semicolon and a blank, must arrive as the two envelope
    // recipients in this order.
    WriteStrSetting(QStringLiteral("EmailRecipant"), QStringLiteral("boss@site.test; guard@site.test"));
}

void TestStationMail::timerFollowsTheSettings_data()
{
    QTest::addColumn<QString>("enabled"); // "" absent
    QTest::addColumn<QString>("intervals");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("interval");
    // The interval is the stored minutes times 60000 ms: 30 gives 1800000 and 240 gives 14400000.
    // An empty store, a zero interval or an absent interval gives 1000. 99999999 minutes would be
    // about 6.0e12 ms, beyond an int, so the timer takes INT_MAX. With sending off the interval is
    // still set, but the timer stays stopped.
    QTest::newRow("nothing stored") << "" << "" << false << 1000;
    QTest::newRow("each record") << "1" << "0" << true << 1000;
    QTest::newRow("interval absent") << "1" << "" << true << 1000;
    QTest::newRow("30 minutes") << "1" << "30" << true << 1800000;
    QTest::newRow("240 minutes") << "1" << "240" << true << 14400000;
    QTest::newRow("disabled, 30 minutes") << "0" << "30" << false << 1800000;
    QTest::newRow("too many minutes for a timer") << "1" << "99999999" << true << INT_MAX;
}

void TestStationMail::timerFollowsTheSettings()
{
    QFETCH(QString, enabled);
    QFETCH(QString, intervals);
    QFETCH(bool, active);
    QFETCH(int, interval);
    // Values are written as strings, and only for rows that give one; an empty column leaves the
    // key absent.
    if (!enabled.isEmpty())
        WriteStrSetting(QStringLiteral("EmailEnabled"), enabled);
    if (!intervals.isEmpty())
        WriteStrSetting(QStringLiteral("EmailIntervals"), intervals);
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    QCOMPARE(w.station().emailTimerActive(), active);
    QCOMPARE(w.station().emailTimerInterval(), interval);
}

void TestStationMail::confirmedSettingsArmTheTimer()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station wStation(ds);
    TPunchkeep w(wStation);
    QVERIFY(!w.station().emailTimerActive());
    QVERIFY(w.Action7->isEnabled());

    // The handler presses Button2 when the settings dialog opens modally from the trigger below; a
    // cancelled dialog must leave the timer stopped.
    WhenModal<TSetEmail>([](TSetEmail *d) {
        d->Button2->click();
    });
    w.Action7->trigger();
    QVERIFY(!w.station().emailTimerActive());

    WhenModal<TSetEmail>([](TSetEmail *d) {
        d->cbenable->setChecked(true);
        // The address only has to pass the dialog's checks; the test reads just the timer, which
        // is armed for 15 minutes.
        d->smtpserver->setText(QStringLiteral("127.0.0.1:1"));
        d->rxemail->setText(QStringLiteral("boss@site.test"));
        d->txemail->setText(QStringLiteral("station@site.test"));
        d->cbint->click();
        d->setime->setValue(15);
        d->Button1->click();
    });
    w.Action7->trigger();
    QVERIFY(w.station().emailTimerActive());
    QCOMPARE(w.station().emailTimerInterval(), 15 * 60000);
}

void TestStationMail::mailPanelHoldsAWholeTitle()
{
    StationFolder folder;
    Tdsrc ds(folder.folder());
    QVERIFY(ds.open());
    Station station(ds);
    TPunchkeep w(station);
    // A long sender name in the status text must fit the label's contents rect when measured with
    // the label's own font.
    const QString text = MailRun::sendingText(QStringLiteral("[2026/12/08 PM02:05:09] Maximilian Wolfgang Schröder"));
    QVERIFY(w.statusMail->fontMetrics().horizontalAdvance(text) <= w.statusMail->contentsRect().width());
}

void TestStationMail::swipeIsMailedToTheSupervisors()
{
    Site site;
    prepare(site);
    QVERIFY(site.ready);
    SmtpSink sink;
    QVERIFY(sink.isListening());
    mailTo(sink);
    Station wStation(site.ds);
    TPunchkeep w(wStation);

    QVERIFY(site.peer.sendCard(777));
    // Up to 30 s is allowed for the message to reach the sink, then up to 10 s for the station's
    // mail queue to drop back to zero.
    QTRY_COMPARE_WITH_TIMEOUT(sink.messages().size(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(MailQueue(site.ds.src()).count(), qint64(0), 10000);
    const QJsonObject m = sink.messages().first();
    static const QRegularExpression subject(QStringLiteral("^\\[\\d{4}/\\d{2}/\\d{2} [AP]M\\d{2}:\\d{2}:\\d{2}\\] Guard 1$"));
    QVERIFY2(subject.match(m.value(QLatin1String("subject")).toString()).hasMatch(),
             qPrintable(m.value(QLatin1String("subject")).toString()));
    const QStringList lines = m.value(QLatin1String("text")).toString().split(QLatin1Char('\n'));
    // Six lines: the name with its card, the date line, IN, the reader description twice, and an
    // empty last element that splitting a text ending in '\n' yields.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QStringLiteral("Guard 1 [777]"));
    // The date line holds two blanks between the weekday and the AM/PM time.
    static const QRegularExpression date(QStringLiteral("^[A-Z][a-z]+ \\d{1,2}, \\d{4} [A-Z][a-z]+  [AP]M\\d{2}:\\d{2}:\\d{2}$"));
    QVERIFY2(date.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
    QCOMPARE(lines.mid(2), Texts({"IN", "Front door", "Front door", ""}));
    const QStringList both{QStringLiteral("boss@site.test"), QStringLiteral("guard@site.test")};
    QCOMPARE(JsonStrings(m.value(QLatin1String("rcpt_tos"))), both);
    QTRY_COMPARE(w.statusMail->text(), QString());
}

void TestStationMail::readersAreAnsweredWhileTheServerStalls()
{
    Site site;
    prepare(site);
    QVERIFY(site.ready);
    SmtpSink sink;
    QVERIFY(sink.isListening());
    // The sink stalls, and a reply limit of 15 s makes the stalled attempt fail well inside the 60
    // s wait below.
    sink.stall();
    mailTo(sink);
    Station wStation(site.ds);
    TPunchkeep w(wStation);
    SmtpLimits limits;
    limits.reply = std::chrono::seconds(15);
    w.station().mail().setLimits(limits);

    QVERIFY(site.peer.sendCard(777));
    QTRY_VERIFY_WITH_TIMEOUT(w.statusMail->text().startsWith(QStringLiteral("Email sending: [")), 20000);
    QVERIFY(w.station().mail().isRunning());

    // The first mail hangs in DATA; a second swipe is still answered at once.
    site.peer.clearCommands();
    // Commands are cleared first, so any command now seen answers this second swipe, and the mail
    // must still be running when it arrives.
    QVERIFY(site.peer.sendCard(777));
    QTRY_VERIFY_WITH_TIMEOUT(!site.peer.commandTexts().isEmpty(), 10000);
    QVERIFY2(w.station().mail().isRunning(), "the answer should have come while the mail was in flight");

    QTRY_COMPARE_WITH_TIMEOUT(w.statusMail->text(), QStringLiteral("Email sent failure."), 60000);
    QCOMPARE(MailQueue(site.ds.src()).count(), qint64(2));
    // After the failure both swipes stay queued, the sink records the dropped session as
    // abandoned, and no whole message was received.
    QTRY_VERIFY_WITH_TIMEOUT(sink.eventCount(QStringLiteral("abandoned")) > 0, 20000);
    QVERIFY(sink.messages().isEmpty());
    // The reason stays readable while the next try is under way.
    const QString reason = w.statusMail->toolTip();
    QVERIFY2(reason.contains(QLatin1String("end of the message")), qPrintable(reason));
    QTRY_VERIFY_WITH_TIMEOUT(w.statusMail->text().startsWith(QStringLiteral("Email sending: [")), 20000);
    QCOMPARE(w.statusMail->toolTip(), reason);
}

PUNCHKEEP_TEST_MAIN(TestStationMail, QApplication)
#include "tst_stationmail.moc"
