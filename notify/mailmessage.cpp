/*
 * Builds a plain-text mail as bytes ready for SMTP and parses the server and recipient settings.
 * The subject stays plain when it can, or becomes UTF-8 base64 encoded words folded to 76 columns.
 * ComposePlainMessage writes the header lines from MailHeaderLines, the MIME headers, a blank line
 * and the body. The body's line ends are first normalized to CRLF, and then 7bit or
 * quoted-printable is chosen, so line lengths are measured as they will be sent.
 */
#include "mailmessage.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {

// A line of encoded words stays within 76 characters: each word is
// "=?UTF-8?B?" + base64 + "?=", a folded line begins with a blank.
constexpr int kMaxEncodedLine = 76;
// The frame is "=?UTF-8?B?" (10 characters) plus "?=" (2).
constexpr int kWordFrame = 12;
// Free text that fits on one header line stays as it is.
constexpr int kMaxPlainHeaderLine = 78;
// 7bit allows 998 octets per line; quoted-printable keeps to 76.
constexpr int kMax7bitLine = 998;
constexpr int kMaxQpLine = 76;

// "=?" is refused because a reader would take it as the start of an encoded word.
bool isPlainHeaderText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return !text.contains(QLatin1String("=?"));
}

// Bytes of UTF-8 whose base64 fits in `room` characters of a line.
int wordBytes(int room)
{
    // Base64 turns each 3 bytes into 4 characters. For a subject at column 9: (67 - 12) / 4 * 3 =
    // 39 bytes, which become 52 characters, and 9 + 12 + 52 = 73. The floor of 4 bytes always fits
    // one whole UTF-8 character.
    return std::max(4, (room - kWordFrame) / 4 * 3);
}

QByteArray encodedWords(const QString &text, int used)
{
    QByteArray out;
    QByteArray chunk;
    // Only the first word shares its line with the header name; later words sit on folded lines
    // that begin with one blank.
    int limit = wordBytes(kMaxEncodedLine - used);
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n "; // folded: every line keeps within the limit
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
        limit = wordBytes(kMaxEncodedLine - 1);
    };
    // Split between characters, never inside one, so each word decodes on its own.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken together so that it converts to one 4-byte UTF-8 sequence.
        qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray piece = text.mid(i, n).toUtf8();
        if (chunk.size() + piece.size() > limit)
            flush();
        chunk += piece;
        i += n - 1;
    }
    flush();
    return out;
}

} // namespace

int DefaultSmtpPort(SmtpSecurity security)
{
    return security == SmtpSecurity::Tls ? 465 : 25;
}

std::optional<SmtpEndpoint> ParseSmtpServer(const QString &server, int defaultPort)
{
    // "[::1]:587" gives host "::1" and port 587. "smtp.local" takes the default port. "a:99999"
    // matches the pattern but fails the range test.
    static const QRegularExpression re(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s:\\[\\]/@]+))(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch m = re.match(server.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    SmtpEndpoint endpoint;
    endpoint.port = defaultPort;
    endpoint.host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (m.hasCaptured(3)) {
        endpoint.port = m.captured(3).toInt();
        if (endpoint.port < 1 || endpoint.port > 65535)
            return std::nullopt;
    }
    return endpoint;
}

QStringList ParseRecipients(const QString &list)
{
    // Both ';' and ',' separate addresses; empty items from doubled separators are dropped.
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    QStringList out;
    for (const QString &item : list.split(separators)) {
        const QString address = item.trimmed();
        if (!address.isEmpty())
            out << address;
    }
    return out;
}

bool IsPlainAddress(const QString &address)
{
    if (address.isEmpty())
        return false;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        // Rejects blanks, controls, non-ASCII and characters that would split or quote a header
        // address.
        if (u <= 0x20 || u >= 0x7f || u == u'<' || u == u'>' || u == u',' || u == u';' || u == u'"')
            return false;
    }
    return true;
}

QByteArray EncodeHeaderText(const QString &text, int used)
{
    QString flat = text;
    for (QChar &c : flat) {
        // Controls and Unicode line breaks become blanks, so the text cannot start a new header
        // line.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    if (isPlainHeaderText(flat) && used + flat.size() <= kMaxPlainHeaderLine)
        return flat.toLatin1();
    return encodedWords(flat, used);
}

QString WithCrlfLines(const QString &text)
{
    QString out = text;
    // CRLF is collapsed first so it is not doubled, then a lone CR becomes LF. Example:
    // "a\r\nb\rc\n" becomes "a\r\nb\r\nc\r\n".
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

bool NeedsQuotedPrintable(const QByteArray &crlfText)
{
    for (const QByteArray &line : crlfText.split('\n')) {
        if (line.size() > kMax7bitLine)
            return true;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line.at(i));
            // After the split on '\n', each line still ends in its '\r', which is allowed only as
            // the last byte.
            const bool lineEnd = b == '\r' && i + 1 == line.size();
            if (!lineEnd && b != '\t' && (b < 0x20 || b > 0x7e))
                return true;
        }
    }
    return false;
}

QByteArray EncodeQuotedPrintable(const QByteArray &crlfText)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QList<QByteArray> lines = crlfText.split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines.at(l);
        const bool hadBreak = l + 1 < lines.size();
        if (hadBreak && line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto b = static_cast<unsigned char>(line.at(i));
            const bool last = i + 1 == line.size();
            // A blank at the end of a line would be stripped in transit.
            const bool literal = (b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last);
            const int width = literal ? 1 : 3;
            // The limit is 75 so that the soft-break '=' still fits within 76 columns.
            if (column + width > kMaxQpLine - 1) {
                out += "=\r\n";
                column = 0;
            }
            if (literal) {
                out += char(b);
            } else {
                out += '=';
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            column += width;
        }
        if (hadBreak)
            out += "\r\n";
    }
    return out;
}

QByteArray Rfc5322Date(const QDateTime &time)
{
    // An offset of +3600 s gives 60 minutes and "+0100"; -19800 s gives "-0530".
    const int offset = time.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                             .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names in English, whatever the system language.
    return (QLocale::c().toString(time, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

QList<QByteArray> MailHeaderLines(const MailMessage &mail, const QDateTime &now, const QString &hostName)
{
    QByteArray to;
    for (const QString &r : mail.recipients) {
        if (!to.isEmpty())
            to += ", ";
        to += r.toLatin1();
    }
    QString host;
    for (const QChar c : hostName) {
        // Only ASCII letters, digits, '.' and '-' are kept; if nothing is left, a fixed name takes
        // their place.
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            host += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char('-'))
            host += c;
    }
    if (host.isEmpty())
        host = QStringLiteral("punchkeep");
    // The subject is encoded with 9 columns already used by "Subject: ".
    return {
        "From: " + mail.sender.toLatin1(),
        "To: " + to,
        "Subject: " + EncodeHeaderText(mail.subject, 9),
        "Date: " + Rfc5322Date(now),
        "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + host.toLatin1() + '>',
    };
}

QByteArray ComposePlainMessage(const MailMessage &mail, const QDateTime &now, const QString &hostName)
{
    QByteArray out;
    for (const QByteArray &line : MailHeaderLines(mail, now, hostName))
        out += line + "\r\n";
    QByteArray body = WithCrlfLines(mail.body).toUtf8();
    // The decision is made on the unencoded CRLF body; the body is encoded only after the header
    // names the chosen encoding.
    const bool qp = NeedsQuotedPrintable(body);
    out += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: ";
    out += qp ? "quoted-printable\r\n" : "7bit\r\n";
    out += "\r\n";
    if (qp)
        body = EncodeQuotedPrintable(body);
    out += body;
    // Guarantees the message ends in CRLF, even when the body is empty.
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}
