#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A real SMTP server (aiosmtpd) on a free loopback port, started for one test
// and stopped with it. Accepted messages come back parsed as JSON objects.
class SmtpSink
{
public:
    explicit SmtpSink(const QStringList &options = {})
    {
        const QString script = QString::fromLocal8Bit(qgetenv("PUNCHKEEP_SOURCE_DIR"))
            + QStringLiteral("/tests/notify/smtpsink.py");
        // The system interpreter is the one that has aiosmtpd from the Debian package.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, QStringList{script, m_spool.path()} + options);
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(20000))
            out += m_process.readAll();
        if (out.startsWith("READY "))
            m_port = out.mid(6).trimmed().toInt();
    }
    ~SmtpSink()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Messages whose raw text contains `text` are answered 554 until cleared.
    void refuse(const QString &text) { write(QStringLiteral("refuse"), text); }
    void stopRefusing() { QFile::remove(m_spool.filePath(QStringLiteral("refuse"))); }
    // The end of data stays unanswered while stalled; once the stall ends the
    // message is taken, if the client still waits for it.
    void stall() { write(QStringLiteral("stall"), QString()); }
    void endStall() { QFile::remove(m_spool.filePath(QStringLiteral("stall"))); }
    // The message is taken at once and the end of data answered this much later.
    void answerDataAfter(double seconds) { write(QStringLiteral("late"), QString::number(seconds)); }
    void greetAfter(double seconds) { write(QStringLiteral("greet-after"), QString::number(seconds)); }
    void answerAuthAfter(double seconds) { write(QStringLiteral("auth-after"), QString::number(seconds)); }
    void answerQuitAfter(double seconds) { write(QStringLiteral("quit-after"), QString::number(seconds)); }

    // What happened on the line so far: connect, login-ok, login-refused,
    // accepted, abandoned.
    QStringList events() const
    {
        QFile f(m_spool.filePath(QStringLiteral("events")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    qsizetype eventCount(const QString &word) const { return events().count(word); }

    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        const QDir dir(m_spool.path());
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly))
                out << QJsonDocument::fromJson(f.readAll()).object();
        }
        return out;
    }

private:
    void write(const QString &name, const QString &text)
    {
        QFile f(m_spool.filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.toUtf8());
    }

    QTemporaryDir m_spool;
    QProcess m_process;
    int m_port = 0;
};

// A throw-away certificate authority of a site and a server certificate it
// issued for 127.0.0.1, made with openssl for one test run.
class SiteAuthority
{
public:
    SiteAuthority()
    {
        const auto run = [](const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        const QString ext = path(QStringLiteral("server.ext"));
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
        f.close();
        m_ok = run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Site Test Authority"), QStringLiteral("-keyout"), path(QStringLiteral("ca.key")),
                    QStringLiteral("-out"), caFile()})
            && run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), keyFile(),
                    QStringLiteral("-out"), path(QStringLiteral("server.csr"))})
            && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path(QStringLiteral("server.csr")),
                    QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), ext, QStringLiteral("-out"), certFile()});
    }
    bool isValid() const { return m_ok; }
    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    QString certFile() const { return path(QStringLiteral("server.pem")); }
    QString keyFile() const { return path(QStringLiteral("server.key")); }
    // The sink's options for serving this certificate.
    QStringList sinkOptions() const
    {
        return {QStringLiteral("--cert"), certFile(), QStringLiteral("--key"), keyFile()};
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    bool m_ok = false;
};

inline QStringList Texts(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

inline QStringList JsonStrings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &item : v.toArray())
        out << item.toString();
    return out;
}
