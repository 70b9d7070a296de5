#include "mailqueue.h"
#include "mailrun.h"
#include "settings.h"
#include "smtpsink.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

using namespace std::chrono_literals;

// A fresh station folder, its databases open and mails queued, oldest first.
struct QueuedStation
{
    explicit QueuedStation(std::initializer_list<const char *> titles, const QString &attachment = QString())
    {
        ready = bool(ds.open());
        for (const char *title : titles)
            ready = ready && queue().append(QLatin1String(title), QStringLiteral("body\r\n"), attachment);
    }
    MailQueue queue() { return MailQueue(ds.src()); }
    StationFolder folder;
    Tdsrc ds{folder.folder()};
    bool ready = false;
};

// The back-off's clock, moved by the test.
struct HandClock
{
    explicit HandClock(MailRun &run) { run.setClock([this] { return now; }); }
    MailBackoff::Clock::time_point now = MailBackoff::Clock::time_point{} + std::chrono::hours(1);
};

// Passes over the queue of a real sysdat.mdb against a real SMTP server.
class TestMailRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void threeRowsGoOutInOrderAndEmptyTheQueue();
    void refusedRowStaysAtTheHeadAndIsRetriedFirst();
    void failedPass_data();
    void failedPass();
    void lateAnswerToTheMessageDeliversOnce();
    void snapshotAttachedAsTheSettingsSay_data();
    void snapshotAttachedAsTheSettingsSay();
    void backoffWaits_data();
    void backoffWaits();
    void refusedLoginBacksOffUntilTheSettingsChange();
    void lostConnectionKeepsThePace();

private:
    static QStringList queuedTitles(Tdsrc &ds);
    static QStringList subjects(const SmtpSink &sink);
    static void setServer(const QString &server);
    static QStringList texts(const QSignalSpy &spy);
};

QStringList TestMailRun::texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

void TestMailRun::init()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep")).clear();
    WriteStrSetting(QStringLiteral("EmailSender"), QStringLiteral("station@site.test"));
    WriteStrSetting(QStringLiteral("EmailRecipant"), QStringLiteral("boss@site.test"));
}

void TestMailRun::setServer(const QString &server)
{
    WriteStrSetting(QStringLiteral("EmailSmtpServer"), server);
}

QStringList TestMailRun::queuedTitles(Tdsrc &ds)
{
    QStringList out;
    QSqlQuery q(ds.src());
    q.exec(QStringLiteral("SELECT TITLE FROM emails ORDER BY SEQ"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList TestMailRun::subjects(const SmtpSink &sink)
{
    QStringList out;
    for (const QJsonObject &m : sink.messages())
        out << m.value(QLatin1String("subject")).toString();
    return out;
}

void TestMailRun::threeRowsGoOutInOrderAndEmptyTheQueue()
{
    StationFolder folder;
    QueuedStation station({"first", "second", "third"}, folder.path(QStringLiteral("none.jpg")));
    QVERIFY(station.ready);
    MailQueue queue = station.queue();
    SmtpSink sink;
    QVERIFY(sink.isListening());
    setServer(sink.server());

    MailRun run(station.ds);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(subjects(sink), Texts({"first", "second", "third"}));
    QCOMPARE(queue.count(), 0);
    QCOMPARE(texts(status), Texts({"Email sending: first", "", "Email sending: second", "", "Email sending: third", ""}));
    QVERIFY(!run.isRunning());
}

void TestMailRun::refusedRowStaysAtTheHeadAndIsRetriedFirst()
{
    QueuedStation station({"first", "second", "third"});
    QVERIFY(station.ready);
    Tdsrc &ds = station.ds;
    MailQueue queue = station.queue();
    SmtpSink sink;
    QVERIFY(sink.isListening());
    setServer(sink.server());

    sink.refuse(QStringLiteral("Subject: second"));
    MailRun run(ds);
    HandClock clock(run);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(subjects(sink), Texts({"first"}));
    QCOMPARE(queuedTitles(ds), Texts({"second", "third"}));
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Email sent failure."));
    QVERIFY(!run.lastError().isEmpty());

    sink.stopRefusing();
    QVERIFY(queue.append(QStringLiteral("fourth"), QStringLiteral("body\r\n"), QString()));
    // A refused message is tried again after a minute.
    clock.now += MailBackoff::kPermanentFirst;
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(subjects(sink), Texts({"first", "second", "third", "fourth"}));
    QCOMPARE(queue.count(), 0);
    QCOMPARE(status.last().at(0).toString(), QString());
}

// A pass that cannot deliver keeps every row, says so, and never blocks the
// thread that owns it.
void TestMailRun::failedPass_data()
{
    QTest::addColumn<QString>("server"); // "closed", "stalling", or as given
    QTest::newRow("nobody listening") << "closed";
    QTest::newRow("server stalls in the dialogue") << "stalling";
    QTest::newRow("no server set") << "";
    QTest::newRow("server text with a bad port") << "127.0.0.1:0";
}

void TestMailRun::failedPass()
{
    QFETCH(QString, server);
    QueuedStation station({"first", "second"});
    QVERIFY(station.ready);
    Tdsrc &ds = station.ds;
    SmtpSink sink;
    QVERIFY(sink.isListening());
    if (server == QLatin1String("closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        server = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    } else if (server == QLatin1String("stalling")) {
        sink.stall();
        server = sink.server();
    }
    setServer(server);

    MailRun run(ds);
    SmtpLimits limits;
    limits.reply = 3s;
    run.setLimits(limits);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(10);
    QVERIFY(run.start());
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Email sending: first"));
    // While the mail is out the owner's event loop keeps turning, and a second
    // pass is refused rather than overlapping.
    QVERIFY(!run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Email sent failure."));
    QCOMPARE(queuedTitles(ds), Texts({"first", "second"}));
    if (server == sink.server()) {
        QVERIFY2(ticks > 0, "the event loop stood still while the server stalled");
        // The station hung up, so the server never completed the mail.
        QTRY_COMPARE_WITH_TIMEOUT(sink.eventCount(QStringLiteral("abandoned")), 1, 20000);
        sink.endStall();
    }
    QVERIFY(sink.messages().isEmpty());
}

// The server takes the message and answers its end only after a while, longer
// than any other step may take: one copy, and the row goes.
void TestMailRun::lateAnswerToTheMessageDeliversOnce()
{
    QueuedStation station({"first"});
    QVERIFY(station.ready);
    SmtpSink sink;
    QVERIFY(sink.isListening());
    setServer(sink.server());
    sink.answerDataAfter(3);

    MailRun run(station.ds);
    SmtpLimits limits;
    limits.greeting = 2s;
    limits.dataBlock = 2s;
    run.setLimits(limits);
    QSignalSpy finished(&run, &MailRun::finished);
    // A second pass would send the row again, were it still queued.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(run.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), pass + 1, 60000);
    }
    QCOMPARE(subjects(sink), Texts({"first"}));
    QCOMPARE(station.queue().count(), 0);
    QVERIFY(run.lastError().isEmpty());
}

// The snapshot goes with the mail only when "Send captured photo" is set, and
// only from the station's photos folder, whatever the row names.
void TestMailRun::snapshotAttachedAsTheSettingsSay_data()
{
    QTest::addColumn<bool>("sendCapture");
    QTest::addColumn<QString>("file"); // "snapshot" in the photos folder, "settings" the settings file
    QTest::addColumn<bool>("attached");
    QTest::newRow("option set, snapshot") << true << "snapshot" << true;
    QTest::newRow("option clear, snapshot") << false << "snapshot" << false;
    QTest::newRow("option set, row names the settings file") << true << "settings" << false;
}

void TestMailRun::snapshotAttachedAsTheSettingsSay()
{
    QFETCH(bool, sendCapture);
    QFETCH(QString, file);
    QFETCH(bool, attached);

    QueuedStation station({});
    QVERIFY(station.ready);
    Tdsrc &ds = station.ds;
    QVERIFY(QDir().mkpath(ds.photosFolder()));
    SmtpSink sink;
    QVERIFY(sink.isListening());
    setServer(sink.server());
    WriteStrSetting(QStringLiteral("EmailPassword"), QStringLiteral("s3cret"));
    WriteBoolSetting(QStringLiteral("EmailSendCapture"), sendCapture);
    const QString snapshot = ds.photosFolder() + QStringLiteral("/261208-140509-777.jpg");
    QFile jpeg(snapshot);
    QVERIFY(jpeg.open(QIODevice::WriteOnly));
    jpeg.write("\xff\xd8snapshot");
    jpeg.close();
    const QString settingsFile =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"))
            .fileName();
    QVERIFY(QFile::exists(settingsFile));
    MailQueue queue = station.queue();
    QVERIFY(queue.append(QStringLiteral("first"), QStringLiteral("body\r\n"),
                         file == QLatin1String("snapshot") ? snapshot : settingsFile));

    MailRun run(ds);
    QSignalSpy finished(&run, &MailRun::finished);
    if (file == QLatin1String("settings"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not in the photos folder")));
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    const QList<QJsonObject> got = sink.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value(QLatin1String("attachments")).toArray().size(), attached ? 1 : 0);
    QVERIFY(!got.first().value(QLatin1String("raw")).toString().contains(QLatin1String("s3cret")));
    QCOMPARE(queue.count(), 0);
}

void TestMailRun::backoffWaits_data()
{
    QTest::addColumn<QString>("failures"); // T temporary, P permanent, in a row
    QTest::addColumn<QList<int>>("waits"); // seconds after each
    QTest::newRow("refused logins") << "PPPPPPP" << QList<int>{60, 120, 240, 480, 900, 900, 900};
    QTest::newRow("no connection") << "TTTTTTTTT" << QList<int>{1, 2, 4, 8, 16, 32, 60, 60, 60};
    // Each kind keeps its own count: a refusal after an outage starts at a minute.
    QTest::newRow("outage, then refusals") << "TTTTPP" << QList<int>{1, 2, 4, 8, 60, 120};
}

void TestMailRun::backoffWaits()
{
    QFETCH(QString, failures);
    QFETCH(QList<int>, waits);
    MailBackoff backoff;
    const MailBackoff::Clock::time_point start{};
    QVERIFY(!backoff.holdsBack(start));
    for (qsizetype i = 0; i < failures.size(); ++i) {
        const auto now = start + std::chrono::hours(i);
        backoff.failed(failures.at(i) == QLatin1Char('P') ? MailFailure::Permanent : MailFailure::Temporary, now);
        QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(backoff.wait()).count(), waits.at(i));
        QVERIFY(backoff.holdsBack(now + backoff.wait() - 1ms));
        QVERIFY(!backoff.holdsBack(now + backoff.wait()));
    }
    backoff.clear();
    QVERIFY(!backoff.holdsBack(start + std::chrono::hours(failures.size())));
}

// A refused login is not tried again every second: the server would ban the
// station. A held-back pass ends at once without a connection; the next try
// comes when the wait is over or when the settings change.
void TestMailRun::refusedLoginBacksOffUntilTheSettingsChange()
{
    QueuedStation station({"first"});
    QVERIFY(station.ready);
    SiteAuthority authority;
    QVERIFY(authority.isValid());
    SmtpSink sink(authority.sinkOptions() + QStringList{QStringLiteral("--login"), QStringLiteral("clerk:s3cret")});
    QVERIFY(sink.isListening());
    setServer(sink.server());
    WriteIntSetting(QStringLiteral("EmailSecurity"), int(SmtpSecurity::StartTls));
    WriteStrSetting(QStringLiteral("EmailCaFile"), authority.caFile());
    WriteStrSetting(QStringLiteral("EmailUser"), QStringLiteral("clerk"));
    WriteStrSetting(QStringLiteral("EmailPassword"), QStringLiteral("guess"));

    MailRun run(station.ds);
    HandClock clock(run);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    const auto pass = [&] { return run.start() && finished.wait(60000); };

    QVERIFY(pass());
    QCOMPARE(sink.eventCount(QStringLiteral("login-refused")), 1);
    QVERIFY2(run.lastError().contains(QLatin1String("535")), qPrintable(run.lastError()));
    QVERIFY(run.isHeldBack());
    status.clear();
    // Held back: the pass ends with no connection and the panel keeps its text.
    for (int i = 0; i < 5; ++i) {
        clock.now += 10s;
        QVERIFY(pass());
    }
    QCOMPARE(sink.eventCount(QStringLiteral("connect")), 1);
    QVERIFY(status.isEmpty());
    QVERIFY(run.lastError().contains(QLatin1String("535")));
    // A minute on: tried once more, and then it waits two.
    clock.now += 10s;
    QVERIFY(pass());
    QCOMPARE(sink.eventCount(QStringLiteral("login-refused")), 2);
    QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(run.backoff().wait()).count(), 120);
    clock.now += 60s;
    QVERIFY(pass());
    QCOMPARE(sink.eventCount(QStringLiteral("connect")), 2);

    // Confirming the settings ends the wait, even unchanged.
    run.settingsConfirmed();
    QVERIFY(pass());
    QCOMPARE(sink.eventCount(QStringLiteral("login-refused")), 3);
    QVERIFY(run.isHeldBack());

    // So does any change: the mended password goes out at once.
    WriteStrSetting(QStringLiteral("EmailPassword"), QStringLiteral("s3cret"));
    QVERIFY(pass());
    QCOMPARE(sink.eventCount(QStringLiteral("login-ok")), 1);
    QCOMPARE(subjects(sink), Texts({"first"}));
    QCOMPARE(station.queue().count(), 0);
    QVERIFY(!run.isHeldBack());
    QVERIFY(run.lastError().isEmpty());
}

// A server that is away is tried again at the usual pace at first.
void TestMailRun::lostConnectionKeepsThePace()
{
    QueuedStation station({"first"});
    QVERIFY(station.ready);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    setServer(QStringLiteral("127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();

    MailRun run(station.ds);
    HandClock clock(run);
    QSignalSpy status(&run, &MailRun::statusChanged);
    QSignalSpy finished(&run, &MailRun::finished);
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    QCOMPARE(run.backoff().wait(), MailBackoff::kTemporaryFirst);
    clock.now += 1s;
    status.clear();
    QVERIFY(run.start());
    QVERIFY(finished.wait(60000));
    // Tried again: the panel said it was sending.
    QCOMPARE(texts(status), Texts({"Email sending: first", "Email sent failure."}));
    QCOMPARE(station.queue().count(), 1);
}

PUNCHKEEP_TEST_MAIN(TestMailRun, QCoreApplication)
#include "tst_mailrun.moc"
