/*
 * Drives the TSetEmail dialog under QtTest through five checks: the defaults it shows with nothing
 * stored, stored keys loaded into its widgets, confirm (Button1) refusing empty or unusable
 * entries, accepted values written trimmed, and cancel (Button2) writing nothing. It also checks
 * that the minutes box settles typed text once focus leaves it. Refusals are checked through the
 * message-box texts gathered by a ModalAnswerer and through which widget holds focus afterwards.
 * init clears the settings store before every test function, and several checks read that store
 * directly through store().
 */
#include "mailsettings.h"
#include "modalanswerer.h"
#include "settings.h"
#include "testmain.h"
#include "tsetemail.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

// The e-mail settings dialog: what it shows, what it refuses, what it stores.
class TestSetEmail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void firstRunShowsTheDefaults();
    void storedSettingsAreShown_data();
    void storedSettingsAreShown();
    void emptyEntryIsRefused_data();
    void emptyEntryIsRefused();
    void entryThatCannotWorkIsRefused_data();
    void entryThatCannotWorkIsRefused();
    void storedTlsChoiceOfAnOlderBuild_data();
    void storedTlsChoiceOfAnOlderBuild();
    void sendingOffAcceptsNoServer();
    void confirmStoresTrimmedValues_data();
    void confirmStoresTrimmedValues();
    void cancelStoresNothing();
    void minutesSettleWhenLeft_data();
    void minutesSettleWhenLeft();

private:
    // Opens the native user-scope store under the program's organisation and application names.
    // QSettings cannot be copied, so returning it by value, and the copy-initialisation in init,
    // compile only through C++17 guaranteed elision of the returned prvalue.
    static QSettings store()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"),
                         QStringLiteral("Punchkeep"));
    }
};

// QtTest calls init before each test function, so a key left by one test cannot change the
// defaults or the "nothing stored" checks of the next.
void TestSetEmail::init()
{
    QSettings s = store();
    s.clear();
    s.sync();
}

void TestSetEmail::firstRunShowsTheDefaults()
{
    TSetEmail d;
    QCOMPARE(d.windowTitle(), QStringLiteral("Email Settings"));
    QVERIFY(!d.cbenable->isChecked());
    QVERIFY(d.cbstaff->isChecked());
    QVERIFY(d.smtpserver->text().isEmpty());
    QVERIFY(d.rxemail->text().isEmpty());
    QVERIFY(d.txemail->text().isEmpty());
    // The combo index is compared with int(SmtpSecurity) values here and in later tests, so the
    // item order must follow the enum's order; of the three items, index 2 is the port-465 TLS
    // choice.
    QCOMPARE(d.cbsecurity->currentIndex(), int(SmtpSecurity::None));
    QCOMPARE(d.cbsecurity->count(), 3);
    QCOMPARE(d.cbsecurity->itemText(2), QStringLiteral("TLS (port 465)"));
    QVERIFY(d.smtpcafile->text().isEmpty());
    QVERIFY(d.smtpuser->text().isEmpty());
    QVERIFY(d.smtppassword->text().isEmpty());
    QCOMPARE(d.smtppassword->echoMode(), QLineEdit::Password);
    QVERIFY(d.cbint->isChecked());
    QVERIFY(!d.cbeach->isChecked());
    QVERIFY(d.setime->isEnabled());
    // The box starts at 30 within 5 to 240 in steps of 5; minutesSettleWhenLeft relies on these
    // bounds when it expects 300 to settle at 240 and 2 at 5.
    QCOMPARE(d.setime->value(), 30);
    QCOMPARE(d.setime->minimum(), 5);
    QCOMPARE(d.setime->maximum(), 240);
    QCOMPARE(d.setime->singleStep(), 5);
    QVERIFY(!d.cbsendcap->isChecked());

    // Two recipients show whole, under a caption in the operator's words.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.rxemail->setText(TSetEmail::TwoAddresses());
    // With the cursor at 0 the edit shows the text from its start; the field must then be wider
    // than the pixel advance of both sample addresses, so neither is cut off.
    d.rxemail->setCursorPosition(0);
    QVERIFY(d.rxemail->width() > d.rxemail->fontMetrics().horizontalAdvance(TSetEmail::TwoAddresses()));
    // The caption is reached through the QFormLayout of the field's parent; in any other kind of
    // layout the cast gives null and this check fails.
    const auto *form = qobject_cast<QFormLayout *>(d.rxemail->parentWidget()->layout());
    QVERIFY(form);
    QCOMPARE(qobject_cast<QLabel *>(form->labelForField(d.rxemail))->text(), QStringLiteral("Recipient Email"));
    QCOMPARE(d.rxemail->toolTip(), QStringLiteral("The attendance email recipients (separated by semicolon)."));

    // The radio buttons switch the minutes box.
    d.cbeach->click();
    // Each-record mode (cbeach) disables the minutes box and interval mode (cbint) enables it
    // again; click() emits clicked as well as toggled, as a mouse press does.
    QVERIFY(!d.setime->isEnabled());
    d.cbint->click();
    QVERIFY(d.setime->isEnabled());
}

// A stored interval of 0 means each record: cbeach is checked and the disabled box keeps its
// default 30. Any other value, such as 45, checks cbint and shows that many minutes.
void TestSetEmail::storedSettingsAreShown_data()
{
    QTest::addColumn<int>("intervals");
    QTest::addColumn<bool>("each");
    QTest::addColumn<int>("minutes");
    QTest::newRow("each record") << 0 << true << 30;
    QTest::newRow("every 45 minutes") << 45 << false << 45;
}

void TestSetEmail::storedSettingsAreShown()
{
    QFETCH(int, intervals);
    QFETCH(bool, each);
    QFETCH(int, minutes);
    WriteBoolSetting(QStringLiteral("EmailEnabled"), true);
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), false);
    WriteStrSetting(QStringLiteral("EmailSmtpServer"), QStringLiteral("mail.site.test:587"));
    WriteStrSetting(QStringLiteral("EmailRecipant"), QStringLiteral("a@site.test;b@site.test"));
    WriteStrSetting(QStringLiteral("EmailSender"), QStringLiteral("station@site.test"));
    WriteIntSetting(QStringLiteral("EmailIntervals"), intervals);
    WriteBoolSetting(QStringLiteral("EmailSendCapture"), true);
    WriteIntSetting(QStringLiteral("EmailSecurity"), int(SmtpSecurity::Tls));
    WriteStrSetting(QStringLiteral("EmailCaFile"), QStringLiteral("/etc/site-ca.pem"));
    WriteStrSetting(QStringLiteral("EmailUser"), QStringLiteral("clerk"));

    TSetEmail d;
    QVERIFY(d.cbenable->isChecked());
    QVERIFY(!d.cbstaff->isChecked());
    QCOMPARE(d.smtpserver->text(), QStringLiteral("mail.site.test:587"));
    QCOMPARE(d.rxemail->text(), QStringLiteral("a@site.test;b@site.test"));
    QCOMPARE(d.txemail->text(), QStringLiteral("station@site.test"));
    QCOMPARE(d.cbeach->isChecked(), each);
    QCOMPARE(d.cbint->isChecked(), !each);
    QCOMPARE(d.setime->isEnabled(), !each);
    QCOMPARE(d.setime->value(), minutes);
    QVERIFY(d.cbsendcap->isChecked());
    QCOMPARE(d.cbsecurity->currentIndex(), int(SmtpSecurity::Tls));
    QCOMPARE(d.smtpcafile->text(), QStringLiteral("/etc/site-ca.pem"));
    QCOMPARE(d.smtpuser->text(), QStringLiteral("clerk"));
}

// All three addresses are required, checked in this order, even with sending off.
void TestSetEmail::emptyEntryIsRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    // Blank-only text counts as empty: three spaces here, and the blanks and tab of the sender
    // row, get the same message as an empty field.
    QTest::newRow("server blank") << "   " << "a@site.test" << "s@site.test"
                                  << "The SMTP server entry is invalid. Please re-enter." << "smtpserver";
    // With every field empty only the server message appears, so checking stops at the first
    // failure and the server is checked before the recipients and the sender.
    QTest::newRow("all empty: server first") << "" << "" << "" << "The SMTP server entry is invalid. Please re-enter."
                                             << "smtpserver";
    QTest::newRow("recipients empty") << "mail.site.test" << "" << "s@site.test"
                                      << "The recipient email entry is invalid. Please re-enter." << "rxemail";
    QTest::newRow("sender blank") << "mail.site.test" << "a@site.test" << " \t "
                                  << "The sender email entry is invalid. Please re-enter." << "txemail";
}

void TestSetEmail::emptyEntryIsRefused()
{
    QFETCH(QString, server);
    QFETCH(QString, recipients);
    QFETCH(QString, sender);
    QFETCH(QString, message);
    QFETCH(QString, focused);

    TSetEmail d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.smtpserver->setText(server);
    d.rxemail->setText(recipients);
    d.txemail->setText(sender);
    d.cbenable->setChecked(true);
    // The answerer exists before the click because the refusal box opens modally inside click();
    // its texts must then be exactly the one message.
    ModalAnswerer answerer;
    d.Button1->click();
    QCOMPARE(answerer.texts(), QStringList{message});
    QVERIFY(d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // Maps each row's field name to its line edit, so a data column can say which field must end
    // up with the focus.
    const QMap<QString, QLineEdit *> fields{
        {QStringLiteral("smtpserver"), d.smtpserver}, {QStringLiteral("rxemail"), d.rxemail}, {QStringLiteral("txemail"), d.txemail}};
    QCOMPARE(d.focusWidget(), fields.value(focused));
    // The refused field shows its trimmed text; nothing is stored.
    QVERIFY(fields.value(focused)->text().isEmpty());
    // A refused confirm writes no key at all, not even for the fields that passed.
    QVERIFY(store().allKeys().isEmpty());
}

// What the mail sender would refuse is refused here, naming the field.
void TestSetEmail::entryThatCannotWorkIsRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("message"); // its beginning
    QTest::addColumn<QString>("focused");
    const QString to = QStringLiteral("a@site.test");
    const QString from = QStringLiteral("s@site.test");
    const QString host = QStringLiteral("mail.site.test");
    const int none = int(SmtpSecurity::None);
    const int startTls = int(SmtpSecurity::StartTls);
    QTest::newRow("blank inside the server") << "mail host" << to << from << none << "" << ""
                                             << "The SMTP server entry \"mail host\" is invalid" << "smtpserver";
    // 99999 is above 65535, the largest TCP port, and port 0 in the next row is refused as well;
    // the message quotes the entry as typed.
    QTest::newRow("port out of range") << "host:99999" << to << from << none << "" << ""
                                       << "The SMTP server entry \"host:99999\" is invalid" << "smtpserver";
    QTest::newRow("port zero") << "host:0" << to << from << none << "" << "" << "The SMTP server entry" << "smtpserver";
    // Semicolons, commas and blanks with no address between them leave no recipient, so the plain
    // message appears with no entry quoted.
    QTest::newRow("recipients only separators") << host << " ; , " << from << none << "" << ""
                                                << "The recipient email entry is invalid. Please re-enter." << "rxemail";
    // The list is split and each part trimmed: the first address passes, and only the part with a
    // display name is quoted, without its leading blank.
    QTest::newRow("a recipient with a name") << host << "a@site.test; Boss <b@site.test>" << from << none << "" << ""
                                             << "The recipient email entry \"Boss <b@site.test>\" is invalid" << "rxemail";
    QTest::newRow("sender with a name") << host << to << "Name <a@b>" << none << "" << ""
                                        << "The sender email entry \"Name <a@b>\" is invalid" << "txemail";
    // A user name with no encryption chosen is refused, and the focus goes to the security combo
    // rather than to the user field.
    QTest::newRow("login without encryption") << host << to << from << none << "clerk" << ""
                                              << "A login needs STARTTLS or TLS" << "cbsecurity";
    QTest::newRow("certificate file missing") << host << to << from << startTls << "" << "/nonexistent/ca.pem"
                                              << "The trusted certificate file \"/nonexistent/ca.pem\" cannot be read"
                                              << "smtpcafile";
    // A folder that exists is refused too, so existence alone does not pass the certificate check.
    QTest::newRow("certificate file is a folder") << host << to << from << startTls << "" << "/tmp"
                                                  << "The trusted certificate file" << "smtpcafile";
}

void TestSetEmail::entryThatCannotWorkIsRefused()
{
    QFETCH(QString, server);
    QFETCH(QString, recipients);
    QFETCH(QString, sender);
    QFETCH(int, security);
    QFETCH(QString, user);
    QFETCH(QString, caFile);
    QFETCH(QString, message);
    QFETCH(QString, focused);

    TSetEmail d;
    d.show();
    d.activateWindow();
    // Only widgets of an active window receive focus, so the dialog must be active before any
    // field's focus can be checked.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.cbenable->setChecked(true);
    d.smtpserver->setText(server);
    d.rxemail->setText(recipients);
    d.txemail->setText(sender);
    d.cbsecurity->setCurrentIndex(security);
    d.smtpuser->setText(user);
    d.smtpcafile->setText(caFile);
    ModalAnswerer answerer;
    d.Button1->click();
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().startsWith(message), qPrintable(answerer.texts().first()));
    QVERIFY(d.isVisible());
    const QMap<QString, QWidget *> fields{{QStringLiteral("smtpserver"), d.smtpserver},
                                          {QStringLiteral("rxemail"), d.rxemail},
                                          {QStringLiteral("txemail"), d.txemail},
                                          {QStringLiteral("cbsecurity"), d.cbsecurity},
                                          {QStringLiteral("smtpcafile"), d.smtpcafile}};
    // QTRY_COMPARE keeps processing events until the focus change arrives or the timeout passes,
    // since focus may settle after click() returns.
    QTRY_COMPARE(d.focusWidget(), fields.value(focused));
    QVERIFY(store().allKeys().isEmpty());
}

// A store written before the security choice existed keeps its meaning.
void TestSetEmail::storedTlsChoiceOfAnOlderBuild_data()
{
    QTest::addColumn<QString>("useTls"); // "" absent
    QTest::addColumn<int>("shown");
    QTest::newRow("STARTTLS") << "1" << int(SmtpSecurity::StartTls);
    QTest::newRow("none") << "0" << int(SmtpSecurity::None);
    QTest::newRow("absent") << "" << int(SmtpSecurity::None);
}

void TestSetEmail::storedTlsChoiceOfAnOlderBuild()
{
    QFETCH(QString, useTls);
    QFETCH(int, shown);
    if (!useTls.isEmpty())
        WriteStrSetting(QStringLiteral("EmailUseTls"), useTls);
    TSetEmail d;
    QCOMPARE(d.cbsecurity->currentIndex(), shown);
    // MailSettings::read must map the older key the same way the dialog does, so what is shown and
    // what is used for sending agree.
    QCOMPARE(int(MailSettings::read().security), shown);
}

void TestSetEmail::sendingOffAcceptsNoServer()
{
    TSetEmail d;
    d.cbenable->setChecked(false);
    d.smtpserver->setText(QStringLiteral("  "));
    d.rxemail->setText(QStringLiteral("a@site.test"));
    d.txemail->setText(QStringLiteral("s@site.test"));
    d.Button1->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // The default "x" would come back for a missing key, so an empty result proves that the two
    // blanks were trimmed and an empty server was stored.
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailSmtpServer"), QStringLiteral("x")), QString());
    // Likewise, true would come back for a missing key, so false proves that false was written.
    QVERIFY(!ReadBoolSetting(QStringLiteral("EmailEnabled"), true));
}

void TestSetEmail::confirmStoresTrimmedValues_data()
{
    QTest::addColumn<bool>("each");
    QTest::addColumn<int>("intervals");
    // Each-record mode stores 0 even though the minutes box is set to 60 in both rows; only
    // interval mode stores the 60.
    QTest::newRow("each record") << true << 0;
    QTest::newRow("every hour") << false << 60;
}

void TestSetEmail::confirmStoresTrimmedValues()
{
    QFETCH(bool, each);
    QFETCH(int, intervals);

    TSetEmail d;
    d.cbenable->setChecked(true);
    d.cbstaff->setChecked(false);
    d.smtpserver->setText(QStringLiteral("  mail.site.test:587 "));
    d.cbsecurity->setCurrentIndex(int(SmtpSecurity::StartTls));
    // The store's own file serves as a certificate file that exists and can be read; the trailing
    // blank must be trimmed before it is checked and stored.
    d.smtpcafile->setText(QFileInfo(store().fileName()).absoluteFilePath() + QStringLiteral(" "));
    d.smtpuser->setText(QStringLiteral(" clerk "));
    d.smtppassword->setText(QStringLiteral(" pass word "));
    d.rxemail->setText(QStringLiteral(" a@site.test; b@site.test "));
    d.txemail->setText(QStringLiteral("\tstation@site.test "));
    (each ? d.cbeach : d.cbint)->click();
    d.setime->setValue(60);
    d.cbsendcap->setChecked(true);
    d.Button1->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.smtpserver->text(), QStringLiteral("mail.site.test:587"));

    QVERIFY(ReadBoolSetting(QStringLiteral("EmailEnabled"), false));
    QVERIFY(!ReadBoolSetting(QStringLiteral("EmailStaffOnly"), true));
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailSmtpServer"), QString()), QStringLiteral("mail.site.test:587"));
    // Only outer blanks are trimmed; the blank after the semicolon survives.
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailRecipant"), QString()), QStringLiteral("a@site.test; b@site.test"));
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailSender"), QString()), QStringLiteral("station@site.test"));
    QCOMPARE(ReadIntSetting(QStringLiteral("EmailIntervals"), -1), intervals);
    QVERIFY(ReadBoolSetting(QStringLiteral("EmailSendCapture"), false));
    QCOMPARE(ReadIntSetting(QStringLiteral("EmailSecurity"), -1), int(SmtpSecurity::StartTls));
    // With STARTTLS chosen, the older EmailUseTls key is also written as true beside
    // EmailSecurity.
    QVERIFY(ReadBoolSetting(QStringLiteral("EmailUseTls"), false));
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailCaFile"), QString()), QFileInfo(store().fileName()).absoluteFilePath());
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailUser"), QString()), QStringLiteral("clerk"));
    // A password may begin or end with a blank.
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailPassword"), QString()), QStringLiteral(" pass word "));

    // The file that holds the password is its owner's alone.
    const QFileInfo file(store().fileName());
    QVERIFY(file.exists());
    // ReadUser and WriteUser describe the current user and are masked off; what remains must be
    // exactly owner read and write, so a file with mode 0600 passes while 0644 fails on its group
    // and other read bits.
    QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

void TestSetEmail::cancelStoresNothing()
{
    // These entries would pass confirm, so an empty store after Button2 shows that cancelling
    // writes nothing.
    TSetEmail d;
    d.smtpserver->setText(QStringLiteral("mail.site.test"));
    d.rxemail->setText(QStringLiteral("a@site.test"));
    d.txemail->setText(QStringLiteral("s@site.test"));
    d.cbenable->setChecked(true);
    d.Button2->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(store().allKeys().isEmpty());
}

void TestSetEmail::minutesSettleWhenLeft_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("settled");
    // Typed text is clamped into 5..240 without snapping to the step. 47 stays, 300 becomes 240, 2
    // and -20 become 5, text with no number becomes 5, and a number too large for any integer
    // settles at 240.
    QTest::newRow("in range, off the step") << "47" << 47;
    QTest::newRow("above the range") << "300" << 240;
    QTest::newRow("below the range") << "2" << 5;
    QTest::newRow("negative") << "-20" << 5;
    QTest::newRow("not a number") << "abc" << 5;
    QTest::newRow("nothing") << "" << 5;
    QTest::newRow("more digits than any integer") << "99999999999999999999999" << 240;
}

void TestSetEmail::minutesSettleWhenLeft()
{
    QFETCH(QString, typed);
    QFETCH(int, settled);

    TSetEmail d;
    d.show();
    // Without a window manager (Xvfb) nothing activates a new window.
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.setime->setFocus();
    QTRY_VERIFY(d.setime->hasFocus());
    // Selecting all and deleting clears the initial 30, so the typed text stands alone.
    d.setime->selectAll();
    QTest::keyClick(d.setime, Qt::Key_Delete);
    QTest::keyClicks(d.setime, typed);
    // Moving the focus away is what makes the box settle; both its value and its shown text must
    // then read the settled number.
    d.smtpserver->setFocus();
    QTRY_VERIFY(d.smtpserver->hasFocus());
    QCOMPARE(d.setime->value(), settled);
    QCOMPARE(d.setime->text(), QString::number(settled));
}

PUNCHKEEP_TEST_MAIN(TestSetEmail, QApplication)
#include "tst_setemail.moc"
