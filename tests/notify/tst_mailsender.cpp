/*
 * Runs the mail sender from end to end against a local SMTP sink that reports each mail it took as
 * a JSON object. The data-driven rows first check the pure helpers that read server text and
 * recipient lists. The delivery tests then build a MailMessage from the shared template and give
 * it to a fresh MailSender whose account points at the sink. They compare the MailResult with the
 * sink's recorded messages and events. Each delivery test creates its own sink, so recorded mail
 * never carries over between rows, while the temporary folder and site authority set up in
 * initTestCase are shared by all rows.
 */
#include "mailsender.h"
#include "smtpsink.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include <sys/stat.h>

using namespace std::chrono_literals;

// The SMTP sender against a real server on loopback.
class TestMailSender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs initTestCase first, then each slot in declaration order, feeding every row of a
    // slot's _data function to that slot.
    void initTestCase();
    void serverText_data();
    void serverText();
    void recipientList_data();
    void recipientList();
    void deliveredMail_data();
    void deliveredMail();
    void twoRecipientsGetOneEnvelopeEachAndShareTheToHeader();
    void refusedMail_data();
    void refusedMail();
    void stallingServerGivesUp();
    void slowServer_data();
    void slowServer();
    void secureDelivery_data();
    void secureDelivery();
    void attachmentOnlyFromThePhotosFolder_data();
    void attachmentOnlyFromThePhotosFolder();

private:
    // Only the server text is set, so security, user, password and authority file keep
    // SmtpAccount's defaults.
    static SmtpAccount plainAccount(const QString &server)
    {
        SmtpAccount a;
        a.server = server;
        return a;
    }
    // The default subject, a bracketed time followed by the name, is also what most rows expect
    // the mail reader to see unchanged.
    static MailMessage message(const QString &subject = QStringLiteral("[2026/12/08 PM02:05:09] Guard 1"));

    // Shared attachment folder for deliveredMail and slowServer. Both set it as the sender's
    // attachment folder so their snapshot files pass the folder check.
    QTemporaryDir m_dir;
    // Supplies both the sink's certificate options and the authority file the sender trusts in
    // secureDelivery.
    SiteAuthority m_authority;
};

void TestMailSender::initTestCase()
{
    // Runs once, before any MailSender is built in the slots below.
    MailSender::initialize();
    // A failed check in initTestCase makes QtTest skip every other slot, so later tests can rely
    // on both being valid.
    QVERIFY(m_dir.isValid());
    QVERIFY(m_authority.isValid());
}

MailMessage TestMailSender::message(const QString &subject)
{
    MailMessage m;
    m.sender = QStringLiteral("station@site.test");
    m.recipients = {QStringLiteral("boss@site.test")};
    m.subject = subject;
    // CRLF line ends; the sink reports the decoded text with plain LF, hence the conversion in
    // deliveredMail_data.
    m.body = QStringLiteral("Guard 1 [777]\r\nDecember 8, 2026 Tuesday  PM02:05:09\r\nIN\r\nFront door\r\nDoor relay\r\n");
    return m;
}

void TestMailSender::serverText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    // With no colon, the port defaults to 25.
    QTest::newRow("name alone uses 25") << "mail.site.test" << "mail.site.test" << 25;
    // Surrounding blanks are trimmed before the host and port are split.
    QTest::newRow("with port") << " 127.0.0.1:2525 " << "127.0.0.1" << 2525;
    // The brackets are removed from the host; the port follows the closing bracket.
    QTest::newRow("bracketed v6 with port") << "[::1]:587" << "::1" << 587;
    QTest::newRow("bracketed v6 alone") << "[::1]" << "::1" << 25;
    // Rows with an empty host expect no endpoint at all, so their port value is never compared.
    QTest::newRow("port zero") << "host:0" << "" << 0;
    // 65536 is one past the largest 16-bit port, 65535.
    QTest::newRow("port too big") << "host:65536" << "" << 0;
    QTest::newRow("port not a number") << "host:smtp" << "" << 0;
    QTest::newRow("empty") << "  " << "" << 0;
    // The text after the first colon is "//host", which is not a port number.
    QTest::newRow("url, not a host") << "smtp://host" << "" << 0;
    QTest::newRow("blank inside") << "mail host" << "" << 0;
}

void TestMailSender::serverText()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<SmtpEndpoint> e = ParseSmtpServer(text);
    // An endpoint must exist exactly when a host is expected; the refused rows check nothing more.
    QCOMPARE(e.has_value(), !host.isEmpty());
    if (e) {
        QCOMPARE(e->host, host);
        QCOMPARE(e->port, port);
    }
}

void TestMailSender::recipientList_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("semicolons") << "a@x.test;b@x.test" << QStringList{QStringLiteral("a@x.test"), QStringLiteral("b@x.test")};
    // Both semicolons and commas separate items, blanks are trimmed, and empty items between
    // separators are dropped.
    QTest::newRow("commas, blanks, empty items") << " a@x.test , ;; b@x.test ;" << QStringList{QStringLiteral("a@x.test"), QStringLiteral("b@x.test")};
    // Nothing survives, giving an empty list; refusedMail's "no recipient" row relies on this.
    QTest::newRow("nothing but separators") << " ; , " << QStringList{};
}

void TestMailSender::recipientList()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, addresses);
    // Order is kept as written, so the comparison is also positional.
    QCOMPARE(ParseRecipients(setting), addresses);
}

// What a mail reader sees of a mail with and without a snapshot, in ASCII and not.
void TestMailSender::deliveredMail_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("attachment"); // "" none, "missing" a path without a file, else bytes written
    QTest::addColumn<QString>("shownSubject");
    QTest::addColumn<QString>("shownBody");

    const QString body = message().body;
    // The reader-side body: for example "IN\r\n" becomes "IN\n".
    const QString shownBody = QString(body).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Mixes letters inside Latin-1, one beyond it, CJK and an emoji that takes four UTF-8 bytes,
    // so the subject must be encoded.
    const QString latin = QStringLiteral("[2026/12/08 PM02:05:09] Zoë Ångström-Łukasiewicz 山田太郎 😀");
    const QString latinBody = QStringLiteral("Zoë Ångström [777]\r\nDécembre\r\nIN\r\nPorte d'entrée\r\nDENIED\r\n");
    const QString latinShown = QString(latinBody).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The marker value for which the test writes real attachment bytes.
    const QString jpeg = QStringLiteral("jpeg");

    QTest::newRow("plain text") << message().subject << body << QString() << message().subject << shownBody;
    QTest::newRow("snapshot attached") << message().subject << body << jpeg << message().subject << shownBody;
    QTest::newRow("snapshot gone") << message().subject << body << QStringLiteral("missing") << message().subject
                                   << shownBody;
    QTest::newRow("unicode") << latin << latinBody << QString() << latin << latinShown;
    QTest::newRow("unicode with snapshot") << latin << latinBody << jpeg << latin << latinShown;
    // A long subject spreads over several encoded words, each a whole character.
    const QString longName = QString(QStringLiteral("Ω日")).repeated(40);
    // 80 characters taking 200 UTF-8 bytes (2 for each Ω, 3 for each 日), far more than one
    // 76-character encoded word holds, so several words are needed and none may split a character.
    QTest::newRow("long unicode subject") << longName << body << QString() << longName << shownBody;
    // Each CR and LF in the subject reaches the reader as a space, so "Eve\r\nBcc" shows as "Eve
    // Bcc" with two spaces and "\r\n\r\n" as four; no Bcc header may appear. The body keeps its
    // lines.
    QTest::newRow("line breaks in the name")
        << QStringLiteral("[2026/12/08 PM02:05:09] Eve\r\nBcc: victim@evil.test\r\n\r\nbody")
        << QStringLiteral("Eve\r\nBcc: victim@evil.test [777]\r\n") << QString()
        << QStringLiteral("[2026/12/08 PM02:05:09] Eve  Bcc: victim@evil.test    body")
        << QStringLiteral("Eve\nBcc: victim@evil.test [777]\n");
    // Bare LF and bare CR both count as line ends, and the line holding only a dot must reach the
    // reader as a dot, not end the data.
    QTest::newRow("bare line feeds and a dot line") << message().subject << QStringLiteral("one\ntwo\r.\rthree\n")
                                                   << QString() << message().subject << QStringLiteral("one\ntwo\n.\nthree\n");
    // The literal is split after \x01 so that 'b' is not read as another hex digit; the control
    // character and the 1200-character line force quoted-printable.
    QTest::newRow("control characters and a long line")
        << message().subject << QStringLiteral("a\x01" "b\tc\r\n") + QString(1200, QLatin1Char('x')) + QStringLiteral("\r\n")
        << QString() << message().subject << QStringLiteral("a\x01" "b\tc\n") + QString(1200, QLatin1Char('x')) + QStringLiteral("\n");
}

void TestMailSender::deliveredMail()
{
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(QString, attachment);
    QFETCH(QString, shownSubject);
    QFETCH(QString, shownBody);

    // A new sink per row, so messages() holds only this row's mail.
    SmtpSink sink;
    QVERIFY(sink.isListening());
    MailMessage mail = message(subject);
    mail.body = body;
    QByteArray bytes;
    // Every row with an attachment uses the same file name, so any file left by an earlier row is
    // removed first; the "missing" row thus names a file that does not exist.
    if (!attachment.isEmpty()) {
        mail.attachmentPath = m_dir.filePath(QStringLiteral("261208-140509-777.jpg"));
        QFile::remove(mail.attachmentPath);
    }
    if (attachment == QLatin1String("jpeg")) {
        // 3000 bytes of i*7 mod 256; because 7 is odd, the first 256 values hit every byte value
        // once, for example i = 37 gives 259 mod 256 = 3.
        for (int i = 0; i < 3000; ++i)
            bytes += char(i * 7 % 256);
        QFile f(mail.attachmentPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    MailSender sender;
    // Without this folder the attachment would be refused; see attachmentOnlyFromThePhotosFolder.
    sender.setAttachmentFolder(m_dir.path());
    const MailResult st = sender.send(plainAccount(sink.server()), mail);
    // The sender's error text is printed if delivery fails.
    QVERIFY2(st.ok(), qPrintable(st.status.errorString()));
    const QList<QJsonObject> got = sink.messages();
    QCOMPARE(got.size(), 1);
    const QJsonObject m = got.first();
    QCOMPARE(m.value(QLatin1String("mail_from")).toString(), mail.sender);
    // Both the SMTP envelope (mail_from, rcpt_tos) and the From/To headers must match the message.
    QCOMPARE(JsonStrings(m.value(QLatin1String("rcpt_tos"))), mail.recipients);
    QCOMPARE(m.value(QLatin1String("from")).toString(), mail.sender);
    QCOMPARE(JsonStrings(m.value(QLatin1String("to"))), mail.recipients);
    QCOMPARE(m.value(QLatin1String("subject")).toString(), shownSubject);
    QCOMPARE(m.value(QLatin1String("mime_version")).toString(), QStringLiteral("1.0"));
    // The date varies per run, so only its presence is checked.
    QVERIFY(!m.value(QLatin1String("date")).toString().isEmpty());
    QCOMPARE(m.value(QLatin1String("text")).toString(), shownBody);
    // Every header is one the station wrote; none came out of a name.
    for (const QString &h : JsonStrings(m.value(QLatin1String("header_names"))))
        QVERIFY2(!h.contains(QLatin1String("Bcc"), Qt::CaseInsensitive), qPrintable(h));
    // Raw lines stay within what SMTP carries.
    // Encoded words are folded into lines of 76 at most.
    for (const QString &line : m.value(QLatin1String("raw")).toString().split(QLatin1String("\r\n"))) {
        QVERIFY(line.size() <= 998);
        // Lines are split on CRLF, so each folded continuation line of a header is measured on its
        // own.
        if (line.contains(QLatin1String("=?UTF-8?B?")))
            QVERIFY2(line.size() <= 76, qPrintable(line));
    }

    const QJsonArray parts = m.value(QLatin1String("attachments")).toArray();
    if (attachment == QLatin1String("jpeg")) {
        QVERIFY(m.value(QLatin1String("multipart")).toBool());
        QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(parts.size(), 1);
        const QJsonObject part = parts.first().toObject();
        // Only the base name of the attachment path is sent as the file name.
        QCOMPARE(part.value(QLatin1String("filename")).toString(), QStringLiteral("261208-140509-777.jpg"));
        QCOMPARE(part.value(QLatin1String("content_type")).toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(part.value(QLatin1String("disposition")).toString(), QStringLiteral("attachment"));
        QCOMPARE(part.value(QLatin1String("cte")).toString(), QStringLiteral("base64"));
        // The sink's hex copy is decoded and compared byte for byte, so the base64 part must carry
        // all 3000 bytes unchanged.
        QCOMPARE(QByteArray::fromHex(part.value(QLatin1String("data_hex")).toString().toLatin1()), bytes);
    } else {
        // The "missing" row lands here: the mail still goes out, single-part and without an
        // attachment.
        QVERIFY(!m.value(QLatin1String("multipart")).toBool());
        QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("text/plain"));
        QVERIFY(parts.isEmpty());
    }
    // toLatin1 matches toUtf8 only when every character is below 0x80; "Zoë" gives 3 Latin-1 bytes
    // but 4 UTF-8 bytes. The \x01 and any 1000-character run of x also demand quoted-printable.
    const bool ascii = QStringView(body).toLatin1() == body.toUtf8() && !body.contains(QLatin1Char('\x01'))
        && !body.contains(QString(1000, QLatin1Char('x')));
    QCOMPARE(m.value(QLatin1String("text_cte")).toString(), ascii ? QStringLiteral("7bit") : QStringLiteral("quoted-printable"));
}

void TestMailSender::twoRecipientsGetOneEnvelopeEachAndShareTheToHeader()
{
    SmtpSink sink;
    QVERIFY(sink.isListening());
    MailMessage mail = message();
    // The recipients pass through the same parser a setting would.
    mail.recipients = ParseRecipients(QStringLiteral("boss@site.test;guard@site.test"));
    // A temporary sender with no attachment folder is enough because the message has no
    // attachment.
    const MailResult st = MailSender().send(plainAccount(sink.server()), mail);
    QVERIFY2(st.ok(), qPrintable(st.status.errorString()));
    const QList<QJsonObject> got = sink.messages();
    // One delivered message whose envelope lists both recipients, in order, matching the To
    // header.
    QCOMPARE(got.size(), 1);
    const QStringList both{QStringLiteral("boss@site.test"), QStringLiteral("guard@site.test")};
    QCOMPARE(JsonStrings(got.first().value(QLatin1String("rcpt_tos"))), both);
    QCOMPARE(JsonStrings(got.first().value(QLatin1String("to"))), both);
}

// Every way a mail can fail: false, and nothing delivered.
void TestMailSender::refusedMail_data()
{
    QTest::addColumn<QString>("server"); // "sink", "closed" a port nobody listens on, else as given
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("failure"); // MailFailure
    QTest::addColumn<QString>("reason"); // part of the reason
    const QString from = QStringLiteral("station@site.test");
    const QString to = QStringLiteral("boss@site.test");
    // Failures are stored as int because the column is int; refusedMail casts the result the same
    // way to compare.
    const int temporary = int(MailFailure::Temporary);
    const int permanent = int(MailFailure::Permanent);
    // A refused TCP connection is classed as Temporary.
    QTest::newRow("nobody listening") << "closed" << from << to << false << false << temporary << "Connection refused";
    // The server's own words, not libcurl's "Weird server reply".
    QTest::newRow("server refuses the message")
        << "sink" << from << to << true << false << permanent << "The server refused the message: 554 Message refused";
    // 99999 is above 65535, so the server text fails to parse; the error quotes that text and is
    // classed Permanent.
    QTest::newRow("bad server text") << "127.0.0.1:99999" << from << to << false << false << permanent << "127.0.0.1:99999";
    // A CRLF inside an address would start a further SMTP command, so the recipient is rejected
    // before anything reaches the sink.
    QTest::newRow("line break in a recipient") << "sink" << from << "boss@site.test\r\nRCPT TO:<evil@x.test>" << false
                                               << false << permanent << "recipient";
    // A '>' would close the angle brackets of MAIL FROM early.
    QTest::newRow("angle bracket in the sender") << "sink" << "a>@x.test" << to << false << false << permanent << "sender";
    // " ; " parses to an empty list.
    QTest::newRow("no recipient") << "sink" << from << " ; " << false << false << permanent << "recipient";
    // The abort flag is already set before send starts, which yields a Temporary failure
    // mentioning that the station closes.
    QTest::newRow("station closing") << "sink" << from << to << false << true << temporary << "closes";
}

void TestMailSender::refusedMail()
{
    QFETCH(QString, server);
    QFETCH(QString, sender);
    QFETCH(QString, recipients);
    QFETCH(bool, refused);
    QFETCH(bool, aborted);
    QFETCH(int, failure);
    QFETCH(QString, reason);

    SmtpSink sink;
    QVERIFY(sink.isListening());
    if (refused)
        sink.refuse(QStringLiteral("Guard 1"));
    if (server == QLatin1String("sink")) {
        server = sink.server();
    } else if (server == QLatin1String("closed")) {
        // The probe takes a free loopback port and is destroyed when this block ends, so nothing
        // listens on that port when the sender connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        server = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    }
    MailMessage mail = message();
    mail.sender = sender;
    mail.recipients = ParseRecipients(recipients);
    // setAbortFlag takes a pointer, so the flag lives on the stack for the whole send call.
    const std::atomic<bool> abort{aborted};
    MailSender sender_;
    sender_.setAbortFlag(&abort);
    const MailResult st = sender_.send(plainAccount(server), mail);
    QVERIFY(!st.ok());
    // The reason is matched as a case-insensitive substring of the error text.
    QVERIFY2(st.status.errorString().contains(reason, Qt::CaseInsensitive), qPrintable(st.status.errorString()));
    QCOMPARE(int(st.failure), failure);
    // The sink must not hold a mail in any failure row.
    QVERIFY(sink.messages().isEmpty());
}

// A server that never answers the end of the message: the client gives up at
// its limit and hangs up, so the server never completes the mail.
void TestMailSender::stallingServerGivesUp()
{
    SmtpSink sink;
    QVERIFY(sink.isListening());
    // The stalled sink does not answer the end of the message.
    sink.stall();
    MailSender sender;
    SmtpLimits limits;
    // A 2-second reply limit makes the client give up long before the 20-second wait below.
    limits.reply = 2s;
    sender.setLimits(limits);
    const MailResult st = sender.send(plainAccount(sink.server()), message());
    QVERIFY(!st.ok());
    QCOMPARE(st.failure, MailFailure::Temporary);
    QVERIFY2(st.status.errorString().contains(QLatin1String("end of the message")), qPrintable(st.status.errorString()));
    // The client's hang-up reaches the sink asynchronously, so this waits up to 20 seconds for the
    // sink to record exactly one abandoned session.
    QTRY_COMPARE_WITH_TIMEOUT(sink.eventCount(QStringLiteral("abandoned")), 1, 20000);
    // The stall is ended before checking that no mail was completed.
    sink.endStall();
    QVERIFY(sink.messages().isEmpty());
}

// Servers that take their time where real ones do: the connection's own
// second does not cover what follows it, and the answer to the end of the
// message is waited for far longer than any other.
void TestMailSender::slowServer_data()
{
    // Delays are in seconds as doubles, while the limits below are in milliseconds.
    QTest::addColumn<double>("greetAfter");
    QTest::addColumn<double>("answerDataAfter");
    QTest::addColumn<double>("answerQuitAfter");
    QTest::addColumn<int>("greetingLimitMs");
    QTest::addColumn<int>("replyLimitMs");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<int>("copies"); // what the server holds afterwards
    QTest::addColumn<QString>("reason");
    // A 3-second greeting is well within a 300000 ms (300 s) greeting limit.
    QTest::newRow("greeting after 3 s") << 3.0 << 0.0 << 0.0 << 300000 << 600000 << true << 1 << "";
    // 3 s is later than the 1000 ms limit, so delivery fails, nothing is stored and the reason
    // mentions the greeting.
    QTest::newRow("greeting later than the greeting limit") << 3.0 << 0.0 << 0.0 << 1000 << 600000 << false << 0 << "greet";
    // The 3-second wait exceeds the 2-second data-block limit but not the 600-second reply limit,
    // so the reply limit governs the answer to the end of the message.
    QTest::newRow("end of message answered after 3 s") << 0.0 << 3.0 << 0.0 << 2000 << 600000 << true << 1 << "";
    // Here "snapshot" only tells the slot to attach a file; since the row is delivered, the reason
    // text is never compared.
    QTest::newRow("end of message with a snapshot answered after 3 s")
        << 0.0 << 3.0 << 0.0 << 2000 << 600000 << true << 1 << "snapshot";
    // The server kept it; a second copy may follow, a lost one may not.
    QTest::newRow("end of message answered after the reply limit")
        << 0.0 << 4.0 << 0.0 << 2000 << 2000 << false << 1 << "end of the message within 2 s";
    // The mail is taken; a server slow to say goodbye holds nothing up.
    QTest::newRow("goodbye never answered") << 0.0 << 0.0 << 600.0 << 2000 << 600000 << true << 1 << "";
}

void TestMailSender::slowServer()
{
    QFETCH(double, greetAfter);
    QFETCH(double, answerDataAfter);
    QFETCH(double, answerQuitAfter);
    QFETCH(int, greetingLimitMs);
    QFETCH(int, replyLimitMs);
    QFETCH(bool, delivered);
    QFETCH(int, copies);
    QFETCH(QString, reason);

    SmtpSink sink;
    QVERIFY(sink.isListening());
    sink.greetAfter(greetAfter);
    sink.answerDataAfter(answerDataAfter);
    sink.answerQuitAfter(answerQuitAfter);
    // The other steps get the short limit the whole mail once had.
    SmtpLimits limits;
    // These limits apply to every row; each row sets only the greeting and reply limits.
    limits.quit = 1s;
    limits.dataBlock = 2s;
    limits.greeting = std::chrono::milliseconds(greetingLimitMs);
    limits.reply = std::chrono::milliseconds(replyLimitMs);
    MailSender sender;
    sender.setLimits(limits);
    sender.setAttachmentFolder(m_dir.path());
    MailMessage mail = message();
    if (reason == QLatin1String("snapshot")) {
        mail.attachmentPath = m_dir.filePath(QStringLiteral("261208-140509-778.jpg"));
        QFile jpeg(mail.attachmentPath);
        QVERIFY(jpeg.open(QIODevice::WriteOnly));
        // 200000 bytes make the data phase much longer than in the plain rows before the delayed
        // answer.
        jpeg.write(QByteArray(200000, 'j'));
    }
    const MailResult st = sender.send(plainAccount(sink.server()), mail);
    // The result must match the expectation either way; the reason is checked only on failure
    // because the snapshot row reuses that column.
    QVERIFY2(st.ok() == delivered, qPrintable(st.status.errorString()));
    if (!delivered) {
        QCOMPARE(st.failure, MailFailure::Temporary);
        QVERIFY2(st.status.errorString().contains(reason), qPrintable(st.status.errorString()));
    }
    // Counts what the sink holds, which is 1 even when the client gave up waiting for the answer.
    QCOMPARE(sink.messages().size(), copies);
}

// Certificates of the site's own authority, both kinds of TLS, and the login.
void TestMailSender::secureDelivery_data()
{
    QTest::addColumn<QStringList>("serverOptions"); // besides the certificate
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<double>("authAfter");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("event"); // one the server must have seen, or must not when "!..."

    // The credentials the sink accepts; the rows pass them back as user and password, or
    // deliberately not.
    const QStringList login{QStringLiteral("--login"), QStringLiteral("clerk:s3cret")};
    const QStringList optional{QStringLiteral("--starttls-optional")};
    const QStringList implicit{QStringLiteral("--implicit-tls")};
    const int none = int(SmtpSecurity::None);
    const int startTls = int(SmtpSecurity::StartTls);
    const int tls = int(SmtpSecurity::Tls);
    const int ok = int(MailFailure::None);
    const int permanent = int(MailFailure::Permanent);
    QTest::newRow("STARTTLS, site authority trusted, login")
        << login << startTls << true << "clerk" << "s3cret" << 0.0 << true << ok << "" << "login-ok";
    QTest::newRow("STARTTLS, login answered after 3 s")
        << login << startTls << true << "clerk" << "s3cret" << 3.0 << true << ok << "" << "login-ok";
    QTest::newRow("implicit TLS, site authority trusted, login")
        << login + implicit << tls << true << "clerk" << "s3cret" << 0.0 << true << ok << "" << "login-ok";
    // With an empty authority file the sender relies on the system's authorities, so the handshake
    // fails, the failure is Permanent and no login succeeds.
    QTest::newRow("STARTTLS, site authority not trusted")
        << login << startTls << false << "clerk" << "s3cret" << 0.0 << false << permanent << "" << "!login-ok";
    QTest::newRow("implicit TLS, site authority not trusted")
        << login + implicit << tls << false << "clerk" << "s3cret" << 0.0 << false << permanent << "" << "!login-ok";
    // The wrong password makes the sink answer 535, which must appear in the error text.
    QTest::newRow("login refused")
        << login << startTls << true << "clerk" << "guess" << 0.0 << false << permanent
        << "The server refused the login: 535" << "login-refused";
    // AUTH comes only after STARTTLS: without it the server's own answer says why.
    QTest::newRow("no encryption, server wants a login first")
        << login + optional << none << true << "" << "" << 0.0 << false << permanent << "530" << "connect";
    // A user with no encryption is refused before any connection, so the sink records no connect
    // event.
    QTest::newRow("login with no encryption is never tried")
        << login + optional << none << true << "clerk" << "s3cret" << 0.0 << false << permanent << "encryption"
        << "!connect";
    // aiosmtpd offers AUTH only after STARTTLS, so never over implicit TLS.
    QTest::newRow("login wanted, server offers none")
        << implicit << tls << true << "clerk" << "s3cret" << 0.0 << false << permanent << "offered no login"
        << "!accepted";
}

void TestMailSender::secureDelivery()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(int, security);
    QFETCH(bool, trusted);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(double, authAfter);
    QFETCH(bool, delivered);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    QFETCH(QString, event);

    // The authority's certificate options come first, followed by the row's own options.
    SmtpSink sink(m_authority.sinkOptions() + serverOptions);
    QVERIFY(sink.isListening());
    sink.answerAuthAfter(authAfter);
    // Untrusted: the system's authorities, which have never heard of this one.
    const SmtpAccount account{sink.server(), SmtpSecurity(security), user, password,
                              trusted ? m_authority.caFile() : QString()};
    const MailResult st = MailSender().send(account, message());
    QVERIFY2(st.ok() == delivered, qPrintable(st.status.errorString()));
    // Successful rows must report MailFailure::None.
    QCOMPARE(int(st.failure), failure);
    // An empty reason is contained in every string, so rows without one pass this check.
    QVERIFY2(st.status.errorString().contains(reason), qPrintable(st.status.errorString()));
    const QList<QJsonObject> got = sink.messages();
    QCOMPARE(got.size(), delivered ? 1 : 0);
    if (delivered) {
        // Delivered mail must have arrived over TLS and after a successful login.
        QVERIFY(got.first().value(QLatin1String("tls")).toBool());
        QVERIFY(got.first().value(QLatin1String("authenticated")).toBool());
    }
    // A leading '!' means the event must never have happened; otherwise it must have happened at
    // least once, and all events are printed if it did not.
    if (event.startsWith(QLatin1Char('!')))
        QCOMPARE(sink.eventCount(event.mid(1)), 0);
    else
        QVERIFY2(sink.eventCount(event) > 0, qPrintable(sink.events().join(QLatin1Char(' '))));
}

// A queued row names its attachment; only a snapshot file of the photos
// folder goes out, never another file of the machine such as the settings.
void TestMailSender::attachmentOnlyFromThePhotosFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("attached");
    QTest::newRow("snapshot in the folder") << "snapshot" << true;
    // The link's target lies inside the folder, so the file goes out.
    QTest::newRow("link inside to a snapshot inside") << "link-inside" << true;
    QTest::newRow("file outside the folder") << "outside" << false;
    // The link itself is inside the folder and named like a snapshot, but its target is the
    // settings file.
    QTest::newRow("link inside to a file outside") << "link-outside" << false;
    // The path starts with the folder, yet ".." leads to the settings file beside it.
    QTest::newRow("climbing out with ..") << "dotdot" << false;
    // A directory, even with a .jpg name, is never attached.
    QTest::newRow("a folder") << "folder" << false;
    // Opening a FIFO for reading blocks until a writer appears, so it must be refused.
    QTest::newRow("a pipe") << "pipe" << false;
    // Without a folder set, even the real snapshot is refused.
    QTest::newRow("no photos folder set") << "unset" << false;
}

void TestMailSender::attachmentOnlyFromThePhotosFolder()
{
    QFETCH(QString, kind);
    QFETCH(bool, attached);

    // A fresh root per row, so links, FIFOs and folders from earlier rows are gone.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("photos")));
    const QString photos = dir.filePath(QStringLiteral("photos"));
    // Returns true only if the file opened and every byte was written.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString snapshot = photos + QStringLiteral("/261208-140509-777.jpg");
    // A settings file beside the folder, holding a password that must never appear in any mail.
    const QString secret = dir.filePath(QStringLiteral("Punchkeep.conf"));
    QVERIFY(write(snapshot, "\xff\xd8jpeg"));
    QVERIFY(write(secret, "EmailPassword=s3cret"));

    QString path = snapshot;
    if (kind == QLatin1String("link-inside")) {
        path = photos + QStringLiteral("/link.jpg");
        // Creates a symbolic link at path that points to the snapshot.
        QVERIFY(QFile::link(snapshot, path));
    } else if (kind == QLatin1String("outside")) {
        path = secret;
    } else if (kind == QLatin1String("link-outside")) {
        path = photos + QStringLiteral("/261208-140510-777.jpg");
        QVERIFY(QFile::link(secret, path));
    } else if (kind == QLatin1String("dotdot")) {
        path = photos + QStringLiteral("/../Punchkeep.conf");
    } else if (kind == QLatin1String("folder")) {
        path = photos + QStringLiteral("/sub.jpg");
        // Makes a directory at the path itself.
        QVERIFY(dir.mkpath(path));
    } else if (kind == QLatin1String("pipe")) {
        path = photos + QStringLiteral("/fifo.jpg");
        // mkfifo returns 0 on success; encodeName gives the path in the file system's encoding.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }

    SmtpSink sink;
    QVERIFY(sink.isListening());
    MailMessage mail = message();
    mail.attachmentPath = path;
    MailSender sender;
    // Only the "unset" row leaves the sender without an attachment folder.
    if (kind != QLatin1String("unset"))
        sender.setAttachmentFolder(photos);
    const MailResult st = sender.send(plainAccount(sink.server()), mail);
    // A refused attachment drops only the attachment; the mail itself must still be delivered.
    QVERIFY2(st.ok(), qPrintable(st.status.errorString()));
    const QList<QJsonObject> got = sink.messages();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().value(QLatin1String("attachments")).toArray().size(), attached ? 1 : 0);
    // The password text from the settings file must not appear anywhere in the raw mail.
    QVERIFY(!got.first().value(QLatin1String("raw")).toString().contains(QLatin1String("s3cret")));
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
PUNCHKEEP_TEST_MAIN(TestMailSender, QCoreApplication)
#include "tst_mailsender.moc"
