#include "tsetemail.h"

#include "messageboxes.h"
#include "settings.h"

#include <QCheckBox>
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

QValidator::State MinutesSpinBox::validate(QString &text, int &) const
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Anything may be typed; it is settled when the box is left.
    return ok && v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void MinutesSpinBox::fixup(QString &text) const
{
    static const QRegularExpression digits(QStringLiteral("^\\s*[-+]?\\d+\\s*$"));
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    int settled = minimum();
    if (ok)
        settled = int(qBound(qlonglong(minimum()), v, qlonglong(maximum())));
    else if (digits.match(text).hasMatch()) // too many digits for any integer
        settled = text.trimmed().startsWith(QLatin1Char('-')) ? minimum() : maximum();
    text = QString::number(settled);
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
    cbtls = new QCheckBox(QStringLiteral("Use TLS (STARTTLS)"), server);
    cbtls->setToolTip(QStringLiteral("Encrypt the connection and check the server's certificate."));
    smtpuser = new QLineEdit(server);
    smtpuser->setToolTip(QStringLiteral("Log in to the mail server with this name; leave empty to send without login."));
    smtppassword = new QLineEdit(server);
    smtppassword->setEchoMode(QLineEdit::Password);
    smtppassword->setToolTip(QStringLiteral("Password of the mail server login."));
    rxemail = new QLineEdit(server);
    rxemail->setToolTip(QStringLiteral("The attendance email recipants (separated by semicolon)."));
    txemail = new QLineEdit(server);
    txemail->setToolTip(QStringLiteral("Your email address."));
    serverForm->addRow(QStringLiteral("SMTP server"), smtpserver);
    serverForm->addRow(QString(), cbtls);
    serverForm->addRow(QStringLiteral("User name"), smtpuser);
    serverForm->addRow(QStringLiteral("Password"), smtppassword);
    serverForm->addRow(QStringLiteral("Recipant Email"), rxemail);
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
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cbeach, &QRadioButton::clicked, this, &TSetEmail::cbeachClick);
    connect(cbint, &QRadioButton::clicked, this, &TSetEmail::cbeachClick);
    connect(Button1, &QPushButton::clicked, this, &TSetEmail::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSetEmail::Button2Click);

    FormCreate();
    adjustSize();
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TSetEmail::FormCreate()
{
    cbenable->setChecked(ReadBoolSetting(QStringLiteral("EmailEnabled"), false));
    cbstaff->setChecked(ReadBoolSetting(QStringLiteral("EmailStaffOnly"), true));
    smtpserver->setText(ReadStrSetting(QStringLiteral("EmailSmtpServer"), QString()));
    cbtls->setChecked(ReadBoolSetting(QStringLiteral("EmailUseTls"), false));
    smtpuser->setText(ReadStrSetting(QStringLiteral("EmailUser"), QString()));
    smtppassword->setText(ReadStrSetting(QStringLiteral("EmailPassword"), QString()));
    rxemail->setText(ReadStrSetting(QStringLiteral("EmailRecipant"), QString()));
    txemail->setText(ReadStrSetting(QStringLiteral("EmailSender"), QString()));
    const int minutes = ReadIntSetting(QStringLiteral("EmailIntervals"), 30);
    if (minutes != 0) {
        cbint->setChecked(true);
        setime->setValue(minutes);
    } else {
        cbeach->setChecked(true);
    }
    cbeachClick();
    cbsendcap->setChecked(ReadBoolSetting(QStringLiteral("EmailSendCapture"), false));
}

void TSetEmail::cbeachClick()
{
    setime->setEnabled(cbint->isChecked());
}

bool TSetEmail::checkFilled(QLineEdit *field, const QString &message)
{
    field->setText(field->text().trimmed());
    if (!field->text().isEmpty())
        return true;
    MessageBoxes::Error(this, message);
    field->setFocus();
    return false;
}

void TSetEmail::Button1Click()
{
    if (!checkFilled(smtpserver, QStringLiteral("The SMTP server entry is invalid. Please re-enter."))
        || !checkFilled(rxemail, QStringLiteral("The recipant email entry is invalid. Please re-enter."))
        || !checkFilled(txemail, QStringLiteral("The sender email entry is invalid. Please re-enter.")))
        return;
    // A value still being typed counts as the box will settle it.
    setime->interpretText();
    WriteBoolSetting(QStringLiteral("EmailEnabled"), cbenable->isChecked());
    WriteBoolSetting(QStringLiteral("EmailStaffOnly"), cbstaff->isChecked());
    WriteStrSetting(QStringLiteral("EmailSmtpServer"), smtpserver->text());
    WriteBoolSetting(QStringLiteral("EmailUseTls"), cbtls->isChecked());
    WriteStrSetting(QStringLiteral("EmailUser"), smtpuser->text().trimmed());
    WriteStrSetting(QStringLiteral("EmailPassword"), smtppassword->text());
    WriteStrSetting(QStringLiteral("EmailRecipant"), rxemail->text());
    WriteStrSetting(QStringLiteral("EmailSender"), txemail->text());
    WriteIntSetting(QStringLiteral("EmailIntervals"), cbeach->isChecked() ? 0 : setime->value());
    WriteBoolSetting(QStringLiteral("EmailSendCapture"), cbsendcap->isChecked());
    accept();
}

void TSetEmail::Button2Click()
{
    reject();
}
