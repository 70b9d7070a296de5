#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the connection to the mail server is protected. Both kinds of TLS check
// the server's certificate.
enum class SmtpSecurity
{
    None,
    StartTls, // plain connection turned to TLS before anything else is said
    Tls,      // TLS from the first byte, port 465 unless given
};

// Where one mail is handed over: the server as the operator typed it ("host" or
// "host:port") and how to talk to it.
struct SmtpAccount
{
    QString server;
    SmtpSecurity security = SmtpSecurity::None;
    QString user;        // empty: no login
    QString password;
    QString caFile;      // certificates to trust instead of the system's; empty: the system's
};

// One mail to the supervisors.
struct MailMessage
{
    QString sender;
    QStringList recipients;
    QString subject;
    QString body;
    QString attachmentPath; // attached only when the file can be read
};

struct SmtpEndpoint
{
    QString host;
    int port = 25;
};

// "host", "host:port", "[v6]" or "[v6]:port"; empty host or a port outside
// 1..65535 gives nullopt. Without a port, `defaultPort`.
std::optional<SmtpEndpoint> ParseSmtpServer(const QString &server, int defaultPort = 25);

// The port a security choice uses when the server text names none.
int DefaultSmtpPort(SmtpSecurity security);

// Addresses separated by semicolons or commas, trimmed, empty items left out.
QStringList ParseRecipients(const QString &list);

// An address that can go into an SMTP command and a header as it is: printable
// ASCII without blanks or angle brackets, so it can never end a command line.
bool IsPlainAddress(const QString &address);

// A header value of free text: line breaks and other control characters become
// blanks, so a name can never start a header of its own; RFC 2047 words, folded
// into lines of at most 76 characters, when the text is not plain ASCII or too
// long for one line. `used`: characters of the line before the value ("Subject: ").
QByteArray EncodeHeaderText(const QString &text, int used = 0);

// The text with every line break made CR LF.
QString WithCrlfLines(const QString &text);

// The body's UTF-8 bytes and whether they must be quoted-printable to travel
// (not plain ASCII, control characters, or lines too long for 7bit).
bool NeedsQuotedPrintable(const QByteArray &crlfText);
QByteArray EncodeQuotedPrintable(const QByteArray &crlfText);

// The top-level header lines (without CR LF): From, To, Subject, Date, Message-ID.
QList<QByteArray> MailHeaderLines(const MailMessage &mail, const QDateTime &now, const QString &hostName);

// The whole message of a mail without attachment, ready for DATA.
QByteArray ComposePlainMessage(const MailMessage &mail, const QDateTime &now, const QString &hostName);

// Date header value: "Sat, 12 Dec 2026 20:10:24 +0100".
QByteArray Rfc5322Date(const QDateTime &time);
