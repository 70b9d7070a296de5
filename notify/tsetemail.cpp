/*
 * Builds the email settings dialog and moves values between its controls and the stored settings.
 * The constructor lays out and wires the controls, then FormCreate fills them from Setting and
 * MailSettings::read. On Confirm, Button1Click runs checkEntries, which trims fields and checks
 * the server, the recipients, the sender, the login's security and the certificate file in that
 * order, stopping at the first failure; only after all pass is anything written and the dialog
 * accepted. Cancel writes nothing. MinutesSpinBox lets any text stand while typing and settles it
 * when the box interprets it.
 */
#include "tsetemail.h"

#include "mailsettings.h"
#include "messageboxes.h"
#include "settingvalues.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

// Never answers Invalid, so no keystroke is rejected; only an integer inside the range is
// Acceptable, so with range 5..240 a typed "3" stays Intermediate until fixup settles it.
QValidator::State MinutesSpinBox::validate(QString &text, int &) const
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Anything may be typed; it is settled when the box is left.
    return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void MinutesSpinBox::fixup(QString &text) const
{
    // A signed run of digits, to tell a number too long for qlonglong from text that is no number
    // at all.
    static const QRegularExpression digits(QStringLiteral("^\\s*[-+]?\\d+\\s*$"));
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    // Text that is no number settles on the minimum: "abc" becomes 5.
    int settled = minimum();
    // A parsed number is clamped to the range, so 300 becomes 240 and -7 becomes 5; digits that
    // overflow keep their sign's side, "99999999999999999999" giving 240 and
    // "-99999999999999999999" giving 5.
    if (ok)
        settled = int(qBound(qlonglong(minimum()), v, qlonglong(maximum())));
    else if (digits.match(text).hasMatch()) // too many digits for any integer
        settled = text.trimmed().startsWith(QLatin1Char('-')) ? minimum() : maximum();
    text = QString::number(settled);
}

QString TSetEmail::TwoAddresses()
{
    return QStringLiteral("supervisor@company.example; night.guard@company.example");
}

TSetEmail::TSetEmail(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Email Settings"));

    cbenable = new QCheckBox(QStringLiteral("Enable automatic email sending"), this);
    cbenable->setToolTip(QStringLiteral("Enable the attendance email system."));
    cbstaff = new QCheckBox(QStringLiteral("Staff Only"), this);
    cbstaff->setToolTip(QStringLiteral("Send email only when the card is registered."));

    auto *server = new QGroupBox(QStringLiteral("Email Server Information"), this);
    auto *serverForm = new QFormLayout(server);
    smtpserver = new QLineEdit(server);
    smtpserver->setToolTip(QStringLiteral("SMTP mail server."));
    // Item indexes are cast straight to and from SmtpSecurity, in FormCreate, checkEntries and
    // Button1Click, so the items must stay in that enum's order.
    cbsecurity = new QComboBox(server);
    // In the order of SmtpSecurity.
    cbsecurity->addItems({QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("TLS (port 465)")});
    cbsecurity->setToolTip(QStringLiteral("Encrypt the connection and check the server's certificate."));
    smtpcafile = new QLineEdit(server);
    smtpcafile->setToolTip(
        QStringLiteral("Certificate of the authority that signed the mail server's certificate (PEM); "
                       "leave empty to trust the system's authorities."));
    xcafile = new QPushButton(QStringLiteral("Browse..."), server);
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(smtpcafile);
    caRow->addWidget(xcafile);
    smtpuser = new QLineEdit(server);
    smtpuser->setToolTip(QStringLiteral("Log in to the mail server with this name; leave empty to send without login."));
    smtppassword = new QLineEdit(server);
    smtppassword->setEchoMode(QLineEdit::Password);
    smtppassword->setToolTip(QStringLiteral("Password of the mail server login."));
    rxemail = new QLineEdit(server);
    rxemail->setToolTip(QStringLiteral("The attendance email recipients (separated by semicolon)."));
    txemail = new QLineEdit(server);
    txemail->setToolTip(QStringLiteral("Your email address."));
    // Two addresses show whole in the recipients' box, and the caption in the title bar.
    const QFontMetrics text(rxemail->font());
    // The measured width of the sample text plus a 16-pixel allowance becomes the box's minimum,
    // and the fixed-size layout carries it into the dialog's width.
    rxemail->setMinimumWidth(text.horizontalAdvance(TwoAddresses()) + 16);
    serverForm->addRow(QStringLiteral("SMTP server"), smtpserver);
    serverForm->addRow(QStringLiteral("Security"), cbsecurity);
    serverForm->addRow(QStringLiteral("Trusted certificate file"), caRow);
    serverForm->addRow(QStringLiteral("User name"), smtpuser);
    serverForm->addRow(QStringLiteral("Password"), smtppassword);
    serverForm->addRow(QStringLiteral("Recipient Email"), rxemail);
    serverForm->addRow(QStringLiteral("Sender's Email"), txemail);

    auto *interval = new QGroupBox(QStringLiteral("Email Sending Interval"), this);
    auto *intervalLayout = new QVBoxLayout(interval);
    cbeach = new QRadioButton(QStringLiteral("Each record"), interval);
    cbeach->setToolTip(QStringLiteral("Send email immediately."));
    cbint = new QRadioButton(QStringLiteral("Regular intervals"), interval);
    cbint->setToolTip(QStringLiteral("Send email on a regular intervals."));
    setime = new MinutesSpinBox(interval);
    setime->setRange(5, 240);
    setime->setSingleStep(5);
    setime->setValue(30);
    // Text left unsettled when the box is left is corrected toward a valid value rather than
    // reverted to the previous one.
    setime->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    auto *minutesRow = new QHBoxLayout;
    minutesRow->addWidget(cbint);
    minutesRow->addWidget(setime);
    minutesRow->addWidget(new QLabel(QStringLiteral("Minutes"), interval));
    minutesRow->addStretch();
    intervalLayout->addWidget(cbeach);
    intervalLayout->addLayout(minutesRow);

    auto *options = new QGroupBox(QStringLiteral("Options"), this);
    auto *optionsLayout = new QVBoxLayout(options);
    cbsendcap = new QCheckBox(QStringLiteral("Send captured photo"), options);
    optionsLayout->addWidget(cbsendcap);

    Button1 = new QPushButton(QStringLiteral("Confirm"), this);
    Button1->setToolTip(QStringLiteral("Confirm the settings and exit."));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setToolTip(QStringLiteral("Cancel operation and quit."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cbenable);
    layout->addWidget(cbstaff);
    layout->addWidget(server);
    layout->addWidget(interval);
    layout->addWidget(options);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Both radio buttons lead to cbeachClick, so the minutes box is enabled whichever choice the
    // user clicks.
    connect(cbeach, &QRadioButton::clicked, this, &TSetEmail::cbeachClick);
    connect(cbint, &QRadioButton::clicked, this, &TSetEmail::cbeachClick);
    connect(xcafile, &QPushButton::clicked, this, &TSetEmail::xcafileClick);
    connect(Button1, &QPushButton::clicked, this, &TSetEmail::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSetEmail::Button2Click);

    // Controls are filled before adjustSize so the size and the centring on the screen's available
    // area use the loaded texts; with no screen the dialog keeps its default position.
    FormCreate();
    adjustSize();
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TSetEmail::FormCreate()
{
    cbenable->setChecked(Setting::EmailEnabled.get());
    cbstaff->setChecked(Setting::EmailStaffOnly.get());
    const MailSettings mail = MailSettings::read();
    smtpserver->setText(mail.server);
    cbsecurity->setCurrentIndex(int(mail.security));
    smtpcafile->setText(mail.caFile);
    smtpuser->setText(mail.user);
    smtppassword->setText(mail.password);
    rxemail->setText(mail.recipients);
    txemail->setText(mail.sender);
    const int minutes = Setting::EmailIntervalsInDialog.get();
    // A stored 0 means each record; any other value selects the interval, and setValue clamps it
    // to 5..240, so a stored 300 shows as 240.
    if (minutes != 0) {
        cbint->setChecked(true);
        setime->setValue(minutes);
    } else {
        cbeach->setChecked(true);
    }
    // Called by hand because setChecked does not emit clicked, and the minutes box must follow the
    // loaded choice.
    cbeachClick();
    cbsendcap->setChecked(mail.sendCapture);
}

void TSetEmail::xcafileClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Trusted certificate file"), smtpcafile->text(),
                                                      QStringLiteral("Certificates (*.pem *.crt *.cer);;All files (*)"));
    // A cancelled file dialog returns an empty name, which leaves the field as it was.
    if (!file.isEmpty())
        smtpcafile->setText(file);
}

void TSetEmail::cbeachClick()
{
    setime->setEnabled(cbint->isChecked());
}

bool TSetEmail::checkFilled(QLineEdit *field, const QString &message)
{
    // The trimmed text is written back into the field, so what is later saved is the trimmed
    // value.
    field->setText(field->text().trimmed());
    if (!field->text().isEmpty())
        return true;
    MessageBoxes::Error(this, message);
    field->setFocus();
    return false;
}

bool TSetEmail::refuse(QWidget *field, const QString &message)
{
    MessageBoxes::Error(this, message);
    field->setFocus();
    return false;
}

// Each check that fails shows its message and focuses its control, so the user is sent to the
// first entry that stops the save.
bool TSetEmail::checkEntries()
{
    const SmtpSecurity security = SmtpSecurity(cbsecurity->currentIndex());
    smtpserver->setText(smtpserver->text().trimmed());
    // With sending off there is nothing to send to yet.
    if (!(smtpserver->text().isEmpty() && !cbenable->isChecked())) {
        if (!checkFilled(smtpserver, QStringLiteral("The SMTP server entry is invalid. Please re-enter.")))
            return false;
        if (!ParseSmtpServer(smtpserver->text(), DefaultSmtpPort(security)))
            return refuse(smtpserver,
                          QStringLiteral("The SMTP server entry \"") + smtpserver->text()
                              + QStringLiteral("\" is invalid: give a host name, or host:port with a port from 1 to "
                                               "65535. Please re-enter."));
    }
    // The recipients must be non-empty, must parse to at least one address, and each parsed
    // address must be plain; the first one that is not is quoted in the message.
    if (!checkFilled(rxemail, QStringLiteral("The recipient email entry is invalid. Please re-enter.")))
        return false;
    const QStringList recipients = ParseRecipients(rxemail->text());
    if (recipients.isEmpty())
        return refuse(rxemail, QStringLiteral("The recipient email entry is invalid. Please re-enter."));
    for (const QString &address : recipients) {
        if (!IsPlainAddress(address))
            return refuse(rxemail, QStringLiteral("The recipient email entry \"") + address
                                       + QStringLiteral("\" is invalid: give plain addresses such as boss@example.com, "
                                                        "separated by semicolons. Please re-enter."));
    }
    if (!checkFilled(txemail, QStringLiteral("The sender email entry is invalid. Please re-enter.")))
        return false;
    if (!IsPlainAddress(txemail->text()))
        return refuse(txemail, QStringLiteral("The sender email entry \"") + txemail->text()
                                   + QStringLiteral("\" is invalid: give a plain address such as station@example.com, "
                                                    "without a name. Please re-enter."));
    smtpuser->setText(smtpuser->text().trimmed());
    // A user name with no encryption is refused, and focus goes to the security choice rather than
    // to the name.
    if (!smtpuser->text().isEmpty() && security == SmtpSecurity::None)
        return refuse(cbsecurity, QStringLiteral("A login needs STARTTLS or TLS: without them the password would "
                                                 "travel unencrypted. Please choose the security, or clear the user "
                                                 "name."));
    smtpcafile->setText(smtpcafile->text().trimmed());
    // The file is checked only when one is given: it must exist as a regular file that can be
    // read, so a directory is refused.
    if (!smtpcafile->text().isEmpty()) {
        const QFileInfo ca(smtpcafile->text());
        if (!ca.isFile() || !ca.isReadable())
            return refuse(smtpcafile, QStringLiteral("The trusted certificate file \"") + smtpcafile->text()
                                          + QStringLiteral("\" cannot be read. Please re-enter."));
    }
    return true;
}

void TSetEmail::Button1Click()
{
    if (!checkEntries())
        return;
    // A value still being typed counts as the box will settle it.
    setime->interpretText();
    // Reached only after every check passes, so a refused entry writes no setting at all; enabling
    // and staff-only are stored apart from MailSettings.
    Setting::EmailEnabled.set(cbenable->isChecked());
    Setting::EmailStaffOnly.set(cbstaff->isChecked());
    MailSettings mail;
    mail.server = smtpserver->text();
    mail.security = SmtpSecurity(cbsecurity->currentIndex());
    mail.user = smtpuser->text();
    mail.password = smtppassword->text();
    mail.caFile = smtpcafile->text();
    mail.recipients = rxemail->text();
    mail.sender = txemail->text();
    mail.sendCapture = cbsendcap->isChecked();
    mail.write();
    // Each record is stored as 0, the value FormCreate reads back as that choice.
    Setting::EmailIntervalsInDialog.set(cbeach->isChecked() ? 0 : setime->value());
    accept();
}

void TSetEmail::Button2Click()
{
    // Nothing is written, so the stored settings stay as they were.
    reject();
}
