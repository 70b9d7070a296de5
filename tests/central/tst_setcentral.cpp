// The Central Server setup dialog, offscreen: what it refuses, what it saves,
// its connection test against a throw-away cluster and its status area.
#include "cardserver.h"
#include "modalanswerer.h"
#include "settingvalues.h"
#include "testmain.h"
#include "tsetcentral.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>
#include <QTest>

// Registering CentralStatus as a metatype lets it serve as a QTest data column and be read back
// with QFETCH in showsTheLinksStatus.
Q_DECLARE_METATYPE(CentralStatus)

namespace {

// A status source that always reports a default-constructed CentralStatus, for tests that do not
// look at the status area.
CentralStatus noStatus()
{
    return {};
}

// Sets only the four fields most rows vary, so database, password, SSL mode and service file keep
// whatever the dialog already shows.
void fill(TSetCentral &d, const QString &host, const QString &port, const QString &user, const QString &station)
{
    d.edhost->setText(host);
    d.edport->setText(port);
    d.eduser->setText(user);
    d.edstation->setText(station);
}

} // namespace

class TestSetCentral : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void refusesWhatCannotWork_data();
    void refusesWhatCannotWork();
    void savesAndLoadsTheSettings();
    void clearingEveryFieldMeansNoServer();
    void testsTheConnectionAsTyped();
    void showsTheLinksStatus_data();
    void showsTheLinksStatus();
};

// Runs after each test function and saves an empty connection and a blank station id, so the
// "nothing was saved" checks in later tests start from an unconfigured state.
void TestSetCentral::cleanup()
{
    CentralConnInfo none;
    none.save();
    Setting::CentralStationId.set(QString());
}

// The message column is matched as a prefix, so some rows give only the start of the box text;
// focus names a key in the widget map built in the test.
void TestSetCentral::refusesWhatCannotWork_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("serviceFile");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString host = QStringLiteral("db.example");
    // 0 and 65536 sit just outside the accepted range of 1 to 65535, so both bounds are checked.
    QTest::newRow("port 0") << host << QStringLiteral("0") << QString() << QString() << QString()
                            << QStringLiteral("The port \"0\" is invalid: give a number from 1 to 65535.") << QStringLiteral("edport");
    QTest::newRow("port 65536") << host << QStringLiteral("65536") << QString() << QString() << QString()
                                << QStringLiteral("The port \"65536\" is invalid") << QStringLiteral("edport");
    QTest::newRow("port text") << host << QStringLiteral("pg") << QString() << QString() << QString()
                               << QStringLiteral("The port \"pg\" is invalid") << QStringLiteral("edport");
    // The tab lies inside the station id, where it cannot be trimmed away.
    QTest::newRow("station with a tab") << host << QStringLiteral("5432") << QString() << QStringLiteral("gate\t2")
                                        << QString() << QStringLiteral("The station id cannot be used: the station id holds a control character.")
                                        << QStringLiteral("edstation");
    // A user is given with no host and no service file, which the dialog refuses as a server it
    // cannot find.
    QTest::newRow("user without a server")
        << QString() << QStringLiteral("5432") << QStringLiteral("punchkeep") << QString() << QString()
        << QStringLiteral("Give the server's host or a service name") << QStringLiteral("edhost");
    QTest::newRow("service file missing") << host << QStringLiteral("5432") << QString() << QString()
                                          << QStringLiteral("/nonexistent/pg_service.conf")
                                          << QStringLiteral("The service file \"/nonexistent/pg_service.conf\" cannot be read.")
                                          << QStringLiteral("edservicefile");
}

void TestSetCentral::refusesWhatCannotWork()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, station);
    QFETCH(QString, serviceFile);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // After one confirm, boxes.texts() must hold exactly one entry, and that entry must start with
    // the row's message.
    ModalAnswerer boxes;
    TSetCentral d(noStatus);
    // The dialog is shown so that its staying visible after the refusal is a real check.
    d.show();
    fill(d, host, port, user, station);
    d.edservicefile->setText(serviceFile);
    d.xconfirm->click();
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith(message), qPrintable(boxes.texts().first()));
    // A refusal leaves the dialog open with its result still Rejected, rather than closing it.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(d.isVisible());
    const std::map<QString, QWidget *> fields{{QStringLiteral("edport"), d.edport},
                                              {QStringLiteral("edstation"), d.edstation},
                                              {QStringLiteral("edhost"), d.edhost},
                                              {QStringLiteral("edservicefile"), d.edservicefile}};
    // Focus must land on the field that caused the refusal.
    QCOMPARE(d.focusWidget(), fields.at(focus));
    // Nothing was saved.
    QVERIFY(!CentralConnInfo::fromSettings().isConfigured());
    QVERIFY(Setting::CentralStationId.get().isEmpty());
}

void TestSetCentral::savesAndLoadsTheSettings()
{
    {
        // The block ends the first dialog before the settings are read back and a second dialog
        // loads them.
        TSetCentral d(noStatus);
        // Defaults on a fresh dialog: the machine's host name as placeholder station, port 5432
        // and SSL mode prefer.
        QCOMPARE(d.edstation->placeholderText(), QSysInfo::machineHostName());
        QCOMPARE(d.edport->text(), QStringLiteral("5432"));
        QCOMPARE(d.cbsslmode->currentText(), QStringLiteral("prefer"));
        // Host and station are padded with spaces; the saved values come back trimmed, while the
        // padded password at the next lines is kept byte for byte.
        fill(d, QStringLiteral(" db.example "), QStringLiteral("6543"), QStringLiteral("pk"), QStringLiteral(" gate-2 "));
        d.eddatabase->setText(QStringLiteral("site"));
        d.edpassword->setText(QStringLiteral(" s3cret "));
        d.cbsslmode->setCurrentText(QStringLiteral("verify-full"));
        d.xconfirm->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }
    const CentralConnInfo saved = CentralConnInfo::fromSettings();
    QCOMPARE(saved.host, QStringLiteral("db.example"));
    QCOMPARE(saved.port, 6543);
    QCOMPARE(saved.database, QStringLiteral("site"));
    QCOMPARE(saved.user, QStringLiteral("pk"));
    QCOMPARE(saved.password, QStringLiteral(" s3cret ")); // a password is taken as typed
    QCOMPARE(saved.sslMode, QStringLiteral("verify-full"));
    QCOMPARE(CentralStationId(), QStringLiteral("gate-2"));
    // The password lies in a file only its owner reads.
    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"),
                                   QStringLiteral("Punchkeep"))
                             .fileName();
    // Masking out group and other read and write bits must leave nothing, so the settings file
    // stays private to its owner.
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // A new dialog must show every saved value, password included, without further input.
    TSetCentral again(noStatus);
    QCOMPARE(again.edhost->text(), QStringLiteral("db.example"));
    QCOMPARE(again.edport->text(), QStringLiteral("6543"));
    QCOMPARE(again.edpassword->text(), QStringLiteral(" s3cret "));
    QCOMPARE(again.cbsslmode->currentText(), QStringLiteral("verify-full"));
    QCOMPARE(again.edstation->text(), QStringLiteral("gate-2"));
}

// With a server saved beforehand, emptying host, user and station (port left at its default 5432)
// and confirming removes the server, and the station id falls back to the machine's host name.
void TestSetCentral::clearingEveryFieldMeansNoServer()
{
    CentralConnInfo before;
    before.host = QStringLiteral("db.example");
    before.user = QStringLiteral("pk");
    before.save();
    TSetCentral d(noStatus);
    fill(d, QString(), QStringLiteral("5432"), QString(), QString());
    d.xconfirm->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!CentralConnInfo::fromSettings().isConfigured());
    QCOMPARE(CentralStationId(), QSysInfo::machineHostName());
}

void TestSetCentral::testsTheConnectionAsTyped()
{
    // The test needs a local PostgreSQL install and is skipped where none is found.
    if (!PgCluster::available())
        QSKIP("PostgreSQL is not installed");
    CardServer s;
    QVERIFY2(s.start(), qPrintable(s.errorString()));
    TSetCentral d(noStatus);
    // The cluster's socket directory is typed as the host, so the test connects through a local
    // socket with SSL disabled.
    fill(d, s.cluster().socketDir(), QString::number(s.cluster().port()), QStringLiteral("postgres"), QString());
    d.cbsslmode->setCurrentText(QStringLiteral("disable"));
    d.xtest->click();
    // The label must name PostgreSQL 15, the current schema version and a clock offset, so the
    // test reaches the schema as well as the server.
    QVERIFY2(d.lbtest->text().startsWith(QStringLiteral("Connected: PostgreSQL 15")), qPrintable(d.lbtest->text()));
    QVERIFY(d.lbtest->text().contains(QStringLiteral("schema version %1").arg(CentralSchema::kCurrent)));
    QVERIFY(d.lbtest->text().contains(QStringLiteral("Clock offset: ")));
    // Testing saves nothing.
    QVERIFY(!CentralConnInfo::fromSettings().isConfigured());

    // With the server stopped, the same test reports "Cannot connect: " and leaves the button
    // enabled for another try.
    QVERIFY(s.cluster().stopServer());
    d.xtest->click();
    QVERIFY2(d.lbtest->text().startsWith(QStringLiteral("Cannot connect: ")), qPrintable(d.lbtest->text()));
    QVERIFY(d.xtest->isEnabled());
}

void TestSetCentral::showsTheLinksStatus_data()
{
    QTest::addColumn<CentralStatus>("status");
    QTest::addColumn<QString>("text");
    // An unconfigured status yields the standalone-station sentence and nothing else.
    QTest::newRow("none") << CentralStatus{}
                          << QStringLiteral("No central server: this station keeps its cards and history on its own.");
    // 2400 ms shows as +2.400 s and draws the warning, being more than 2 s; three waiting changes
    // are listed as 3.
    CentralStatus up;
    up.configured = true;
    up.connected = true;
    up.stationId = QStringLiteral("gate");
    up.waiting = 3;
    up.lastSync = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5));
    up.clockOffsetMs = 2400;
    QTest::newRow("connected, clock off")
        << up
        << QStringLiteral("Connected as station gate.\nSwipe changes waiting to be sent: 3\nLast sync: 2026-12-13 09:30:05\n"
                          "Clock offset to the server: +2.400 s (more than 2 s: set this PC's clock or the server's)");
    // Not connected and with no last sync, so that line reads "never"; -150 ms shows as -0.150 s
    // with no warning.
    CentralStatus down;
    down.configured = true;
    down.stationId = QStringLiteral("gate");
    down.reason = QStringLiteral("no answer within 5 s");
    down.clockOffsetMs = -150;
    QTest::newRow("not connected")
        << down
        << QStringLiteral("Not connected (station gate): no answer within 5 s\nSwipe changes waiting to be sent: 0\n"
                          "Last sync: never\nClock offset to the server: -0.150 s");
}

void TestSetCentral::showsTheLinksStatus()
{
    QFETCH(CentralStatus, status);
    QFETCH(QString, text);
    // The lambda captures live by reference and returns a copy on each call, so changing live
    // changes what the dialog's next read sees.
    CentralStatus live;
    TSetCentral d([&live] { return live; });
    // The first text must match StatusText for a default status, the value live holds at
    // construction.
    QCOMPARE(d.mmstatus->toPlainText(), TSetCentral::StatusText(CentralStatus{}));
    // The area follows the link while the dialog is open.
    live = status;
    // Polls for up to 5000 ms, so the dialog must re-read its status source by itself while open,
    // with no call from the test.
    QTRY_COMPARE_WITH_TIMEOUT(d.mmstatus->toPlainText(), text, 5000);
}

// Widgets need a QApplication, not just a core application, to run offscreen.
PUNCHKEEP_TEST_MAIN(TestSetCentral, QApplication)
#include "tst_setcentral.moc"
