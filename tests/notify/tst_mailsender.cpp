#include "mailsender.h"
#include "smtpsink.h"
#include "testmain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

// The SMTP sender against a real server on loopback.
class TestMailSender : public QObject
{
    Q_OBJECT
private Q_SLOTS:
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
    void startTls_data();
    void startTls();

private:
    static SmtpAccount plainAccount(const QString &server)
    {
        SmtpAccount a;
        a.server = server;
        return a;
    }
    static MailMessage message(const QString &subject = QStringLiteral("[2026/12/08 PM02:05:09] Guard 1"));

    QTemporaryDir m_dir;
};

void TestMailSender::initTestCase()
{
    MailSender::initialize();
    QVERIFY(m_dir.isValid());
}

MailMessage TestMailSender::message(const QString &subject)
{
    MailMessage m;
    m.sender = QStringLiteral("station@site.test");
    m.recipients = {QStringLiteral("boss@site.test")};
    m.subject = subject;
    m.body = QStringLiteral("Guard 1 [777]\r\nDecember 8, 2026 Tuesday  PM02:05:09\r\nIN\r\nFront door\r\nDoor relay\r\n");
    return m;
}

void TestMailSender::serverText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::newRow("name alone uses 25") << "mail.site.test" << "mail.site.test" << 25;
    QTest::newRow("with port") << " 127.0.0.1:2525 " << "127.0.0.1" << 2525;
    QTest::newRow("bracketed v6 with port") << "[::1]:587" << "::1" << 587;
    QTest::newRow("bracketed v6 alone") << "[::1]" << "::1" << 25;
    QTest::newRow("port zero") << "host:0" << "" << 0;
    QTest::newRow("port too big") << "host:65536" << "" << 0;
    QTest::newRow("port not a number") << "host:smtp" << "" << 0;
    QTest::newRow("empty") << "  " << "" << 0;
    QTest::newRow("url, not a host") << "smtp://host" << "" << 0;
    QTest::newRow("blank inside") << "mail host" << "" << 0;
}

void TestMailSender::serverText()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<SmtpEndpoint> e = ParseSmtpServer(text);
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
    QTest::newRow("commas, blanks, empty items") << " a@x.test , ;; b@x.test ;" << QStringList{QStringLiteral("a@x.test"), QStringLiteral("b@x.test")};
    QTest::newRow("nothing but separators") << " ; , " << QStringList{};
}

void TestMailSender::recipientList()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, addresses);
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
    const QString shownBody = QString(body).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString latin = QStringLiteral("[2026/12/08 PM02:05:09] Zoë Ångström-Łukasiewicz 山田太郎 😀");
    const QString latinBody = QStringLiteral("Zoë Ångström [777]\r\nDécembre\r\nIN\r\nPorte d'entrée\r\nDENIED\r\n");
    const QString latinShown = QString(latinBody).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString jpeg = QStringLiteral("jpeg");

    QTest::newRow("plain text") << message().subject << body << QString() << message().subject << shownBody;
    QTest::newRow("snapshot attached") << message().subject << body << jpeg << message().subject << shownBody;
    QTest::newRow("snapshot gone") << message().subject << body << QStringLiteral("missing") << message().subject
                                   << shownBody;
    QTest::newRow("unicode") << latin << latinBody << QString() << latin << latinShown;
    QTest::newRow("unicode with snapshot") << latin << latinBody << jpeg << latin << latinShown;
    // A long subject spreads over several encoded words, each a whole character.
    const QString longName = QString(QStringLiteral("Ω日")).repeated(40);
    QTest::newRow("long unicode subject") << longName << body << QString() << longName << shownBody;
    QTest::newRow("line breaks in the name")
        << QStringLiteral("[2026/12/08 PM02:05:09] Eve\r\nBcc: victim@evil.test\r\n\r\nbody")
        << QStringLiteral("Eve\r\nBcc: victim@evil.test [777]\r\n") << QString()
        << QStringLiteral("[2026/12/08 PM02:05:09] Eve  Bcc: victim@evil.test    body")
        << QStringLiteral("Eve\nBcc: victim@evil.test [777]\n");
    QTest::newRow("bare line feeds and a dot line") << message().subject << QStringLiteral("one\ntwo\r.\rthree\n")
                                                   << QString() << message().subject << QStringLiteral("one\ntwo\n.\nthree\n");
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

    SmtpSink sink;
    QVERIFY(sink.isListening());
    MailMessage mail = message(subject);
    mail.body = body;
    QByteArray bytes;
    if (!attachment.isEmpty()) {
        mail.attachmentPath = m_dir.filePath(QStringLiteral("261208-140509-777.jpg"));
        QFile::remove(mail.attachmentPath);
    }
    if (attachment == QLatin1String("jpeg")) {
        for (int i = 0; i < 3000; ++i)
            bytes += char(i * 7 % 256);
        QFile f(mail.attachmentPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    const Status st = MailSender().send(plainAccount(sink.server()), mail);
    QVERIFY2(st.ok(), qPrintable(st.errorString()));
    const QList<QJsonObject> got = sink.messages();
    QCOMPARE(got.size(), 1);
    const QJsonObject m = got.first();
    QCOMPARE(m.value(QLatin1String("mail_from")).toString(), mail.sender);
    QCOMPARE(JsonStrings(m.value(QLatin1String("rcpt_tos"))), mail.recipients);
    QCOMPARE(m.value(QLatin1String("from")).toString(), mail.sender);
    QCOMPARE(JsonStrings(m.value(QLatin1String("to"))), mail.recipients);
    QCOMPARE(m.value(QLatin1String("subject")).toString(), shownSubject);
    QCOMPARE(m.value(QLatin1String("mime_version")).toString(), QStringLiteral("1.0"));
    QVERIFY(!m.value(QLatin1String("date")).toString().isEmpty());
    QCOMPARE(m.value(QLatin1String("text")).toString(), shownBody);
    // Every header is one the station wrote; none came out of a name.
    for (const QString &h : JsonStrings(m.value(QLatin1String("header_names"))))
        QVERIFY2(!h.contains(QLatin1String("Bcc"), Qt::CaseInsensitive), qPrintable(h));
    // Raw lines stay within what SMTP carries.
    for (const QString &line : m.value(QLatin1String("raw")).toString().split(QLatin1String("\r\n")))
        QVERIFY(line.size() <= 998);

    const QJsonArray parts = m.value(QLatin1String("attachments")).toArray();
    if (attachment == QLatin1String("jpeg")) {
        QVERIFY(m.value(QLatin1String("multipart")).toBool());
        QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("multipart/mixed"));
        QCOMPARE(parts.size(), 1);
        const QJsonObject part = parts.first().toObject();
        QCOMPARE(part.value(QLatin1String("filename")).toString(), QStringLiteral("261208-140509-777.jpg"));
        QCOMPARE(part.value(QLatin1String("content_type")).toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(part.value(QLatin1String("disposition")).toString(), QStringLiteral("attachment"));
        QCOMPARE(part.value(QLatin1String("cte")).toString(), QStringLiteral("base64"));
        QCOMPARE(QByteArray::fromHex(part.value(QLatin1String("data_hex")).toString().toLatin1()), bytes);
    } else {
        QVERIFY(!m.value(QLatin1String("multipart")).toBool());
        QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("text/plain"));
        QVERIFY(parts.isEmpty());
    }
    const bool ascii = QStringView(body).toLatin1() == body.toUtf8() && !body.contains(QLatin1Char('\x01'))
        && !body.contains(QString(1000, QLatin1Char('x')));
    QCOMPARE(m.value(QLatin1String("text_cte")).toString(), ascii ? QStringLiteral("7bit") : QStringLiteral("quoted-printable"));
}

void TestMailSender::twoRecipientsGetOneEnvelopeEachAndShareTheToHeader()
{
    SmtpSink sink;
    QVERIFY(sink.isListening());
    MailMessage mail = message();
    mail.recipients = ParseRecipients(QStringLiteral("boss@site.test;guard@site.test"));
    const Status st = MailSender().send(plainAccount(sink.server()), mail);
    QVERIFY2(st.ok(), qPrintable(st.errorString()));
    const QList<QJsonObject> got = sink.messages();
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
    const QString from = QStringLiteral("station@site.test");
    const QString to = QStringLiteral("boss@site.test");
    QTest::newRow("nobody listening") << "closed" << from << to << false << false;
    QTest::newRow("server refuses the message") << "sink" << from << to << true << false;
    QTest::newRow("bad server text") << "127.0.0.1:99999" << from << to << false << false;
    QTest::newRow("line break in a recipient") << "sink" << from << "boss@site.test\r\nRCPT TO:<evil@x.test>" << false
                                               << false;
    QTest::newRow("angle bracket in the sender") << "sink" << "a>@x.test" << to << false << false;
    QTest::newRow("no recipient") << "sink" << from << " ; " << false << false;
    QTest::newRow("station closing") << "sink" << from << to << false << true;
}

void TestMailSender::refusedMail()
{
    QFETCH(QString, server);
    QFETCH(QString, sender);
    QFETCH(QString, recipients);
    QFETCH(bool, refused);
    QFETCH(bool, aborted);

    SmtpSink sink;
    QVERIFY(sink.isListening());
    if (refused)
        sink.refuse(QStringLiteral("Guard 1"));
    if (server == QLatin1String("sink")) {
        server = sink.server();
    } else if (server == QLatin1String("closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        server = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
    }
    MailMessage mail = message();
    mail.sender = sender;
    mail.recipients = ParseRecipients(recipients);
    const std::atomic<bool> abort{aborted};
    MailSender sender_;
    sender_.setAbortFlag(&abort);
    const Status st = sender_.send(plainAccount(server), mail);
    QVERIFY(!st.ok());
    QVERIFY(!st.errorString().isEmpty());
    QVERIFY(sink.messages().isEmpty());
}

void TestMailSender::stallingServerGivesUp()
{
    SmtpSink sink;
    QVERIFY(sink.isListening());
    sink.stall();
    MailSender sender;
    sender.setTransferTimeoutMs(1500);
    const Status st = sender.send(plainAccount(sink.server()), message());
    QVERIFY(!st.ok());
    QVERIFY(sink.messages().isEmpty());
}

void TestMailSender::startTls_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("trusted certificate and login") << true << "s3cret" << true;
    QTest::newRow("certificate not trusted") << false << "s3cret" << false;
    QTest::newRow("wrong password") << true << "guess" << false;
}

void TestMailSender::startTls()
{
    QFETCH(bool, trusted);
    QFETCH(QString, password);
    QFETCH(bool, delivered);

    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    if (!QFile::exists(cert)) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
    }
    SmtpSink sink({QStringLiteral("--cert"), cert, QStringLiteral("--key"), key, QStringLiteral("--login"),
                   QStringLiteral("clerk:s3cret")});
    QVERIFY(sink.isListening());
    // Untrusted: the system store, which has never heard of this certificate.
    const SmtpAccount account{sink.server(), true, QStringLiteral("clerk"), password, trusted ? cert : QString()};
    const Status st = MailSender().send(account, message());
    QCOMPARE(st.ok(), delivered);
    const QList<QJsonObject> got = sink.messages();
    QCOMPARE(got.size(), delivered ? 1 : 0);
    if (delivered) {
        QVERIFY(got.first().value(QLatin1String("tls")).toBool());
        QVERIFY(got.first().value(QLatin1String("authenticated")).toBool());
    }
}

PUNCHKEEP_TEST_MAIN(TestMailSender, QCoreApplication)
#include "tst_mailsender.moc"
