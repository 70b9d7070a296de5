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
    // DATA stays unanswered while stalled.
    void stall() { write(QStringLiteral("stall"), QString()); }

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
