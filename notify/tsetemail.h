#pragma once

#include <QDialog>
#include <QSpinBox>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A minutes box that takes whatever is typed and settles on leaving: a number
// outside the range becomes the nearest bound, anything else the minimum.
class MinutesSpinBox final : public QSpinBox
{
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
};

// "Email Settings": where the station's mail goes and how often the queue is sent.
class TSetEmail final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetEmail)
public:
    explicit TSetEmail(QWidget *parent = nullptr);
    // Two typical addresses, which the recipients' box shows whole.
    static QString TwoAddresses();

    void cbeachClick();
    void Button1Click();
    void Button2Click();

private:
    void FormCreate();
    void xcafileClick();
    // Trims the field; on empty shows `message`, focuses the field and says false.
    bool checkFilled(QLineEdit *field, const QString &message);
    // Shows `message` as an error and focuses `field`; always false.
    bool refuse(QWidget *field, const QString &message);
    // The server, addresses, login and certificate file as the mail sender will
    // take them; the first that cannot work is named and focused.
    bool checkEntries();

public:
    // Controls, named as the station knows them.
    QCheckBox *cbenable = nullptr;
    QCheckBox *cbstaff = nullptr;
    QLineEdit *smtpserver = nullptr;
    QComboBox *cbsecurity = nullptr; // None, STARTTLS, TLS (port 465)
    QLineEdit *smtpcafile = nullptr;
    QPushButton *xcafile = nullptr;
    QLineEdit *smtpuser = nullptr;
    QLineEdit *smtppassword = nullptr;
    QLineEdit *rxemail = nullptr;
    QLineEdit *txemail = nullptr;
    QRadioButton *cbeach = nullptr;
    QRadioButton *cbint = nullptr;
    MinutesSpinBox *setime = nullptr;
    QCheckBox *cbsendcap = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
};
