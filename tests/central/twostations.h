#pragma once

#include "localstation.h"
#include "pgcluster.h"
#include "readerpeer.h"
#include "readertable.h"
#include "stationfolder.h"
#include "tdsrc.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// One station of a site, run as its own headless process on its own program
// folder, settings and runtime folders, with a simulated ZT reader on COM1
// (mode IN) and a central server to forward to.
class SiteStation
{
public:
    SiteStation(QString id, const PgCluster &cluster) : m_id(std::move(id))
    {
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setCentral(&cluster);
    }
    // The settings the next start() reads; no cluster: no central server.
    void setCentral(const PgCluster *cluster)
    {
        QSettings settings(m_config.filePath(QStringLiteral("Kelvoran/Punchkeep.conf")), QSettings::IniFormat);
        if (!cluster) {
            settings.remove(QStringLiteral("CentralHost"));
            return;
        }
        settings.setValue(QStringLiteral("CentralHost"), cluster->socketDir());
        settings.setValue(QStringLiteral("CentralPort"), QString::number(cluster->port()));
        settings.setValue(QStringLiteral("CentralDatabase"), QStringLiteral("punchkeep"));
        settings.setValue(QStringLiteral("CentralUser"), QStringLiteral("postgres"));
        settings.setValue(QStringLiteral("CentralSslMode"), QStringLiteral("disable"));
        settings.setValue(QStringLiteral("CentralStationId"), m_id);
    }
    ~SiteStation()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    SiteStation(const SiteStation &) = delete;
    SiteStation &operator=(const SiteStation &) = delete;

    // The folder's files with COM1 on the peer, then the station process.
    bool start()
    {
        if (!m_peer.isOpen() && !m_peer.open())
            return false;
        {
            Tdsrc ds(m_folder.folder());
            if (!ds.open())
                return false;
            ReaderRow row;
            row.port = 1;
            row.enabled = true;
            row.desc = m_id + QStringLiteral(" gate");
            row.mode = 1;
            row.outPort = 1; // the gate's own lock
            row.model = 1;
            row.device = m_peer.devicePath();
            if (!ReaderTable(ds.src()).save(row))
                return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A restarted station's log holds the lines of its earlier run.
        m_logFrom = log(0).toUtf8().size();
        m_process.start(QString::fromLocal8Bit(qgetenv("PUNCHKEEP_BIN_DIR")) + QStringLiteral("/punchkeep-station"),
                        {QStringLiteral("--folder"), m_folder.folder()});
        return m_process.waitForStarted() && waitForLog(QStringLiteral("COM1 open on"), 20000);
    }
    bool stop()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(30000) && m_process.exitCode() == 0;
    }

    // The log of the current run; from `from` on when given.
    QString log(qsizetype from = -1) const
    {
        QFile file(m_folder.path(QStringLiteral("punchkeep.log")));
        const QByteArray all = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return QString::fromUtf8(all.mid(from < 0 ? m_logFrom : from));
    }
    bool waitForLog(const QString &text, int ms) const
    {
        QElapsedTimer clock;
        clock.start();
        while (!log().contains(text)) {
            if (clock.elapsed() > ms)
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Sends a card and waits for the door's verdict: the lock released ("~Y"),
    // denied ("~N") or an unknown card ("~-"); the time it took, or -1 when
    // none came within `ms`.
    qint64 swipe(int card, int ms = 10000)
    {
        const qsizetype before = answers();
        QElapsedTimer clock;
        clock.start();
        if (!m_peer.sendCard(card))
            return -1;
        while (answers() == before) {
            if (clock.elapsed() > ms)
                return -1;
            QTest::qWait(1);
        }
        return clock.elapsed();
    }
    QByteArray lastAnswer() const
    {
        const QList<QByteArray> texts = m_peer.commandTexts();
        for (qsizetype i = texts.size() - 1; i >= 0; --i)
            if (isAnswer(texts.at(i)))
                return texts.at(i);
        return {};
    }

    // The station's rows as they are on disk: seq, time, card, mode, reader, lock.
    QStringList localRows() const
    {
        Tdsrc ds(m_folder.folder());
        QStringList rows;
        if (!ds.open())
            return rows;
        QSqlQuery q(ds.att());
        q.exec(QStringLiteral("SELECT SEQ, SYSTIME, CARDNO, MODE, READER, LOCK FROM recorder ORDER BY SEQ"));
        while (q.next())
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString(), q.value(5).toString());
        return rows;
    }
    qint64 outboxWaiting() const
    {
        Tdsrc ds(m_folder.folder());
        if (!ds.open())
            return -1;
        QSqlQuery q(ds.att());
        return q.exec(QStringLiteral("SELECT count(*) FROM outbox")) && q.next() ? q.value(0).toLongLong() : -1;
    }
    QString epoch() const
    {
        Tdsrc ds(m_folder.folder());
        if (!ds.open())
            return {};
        QSqlQuery q(ds.att());
        return q.exec(QStringLiteral("SELECT EPOCH FROM central_link")) && q.next() ? q.value(0).toString() : QString();
    }
    // Rows of a query on sysdat.mdb, as QueryLines gives them.
    QString systemRows(const QString &sql) const
    {
        Tdsrc ds(m_folder.folder());
        return ds.open() ? QueryLines(ds.src(), sql) : QStringLiteral("cannot open sysdat.mdb");
    }
    // The right on COM1 as the door reads it.
    int localRight(int card) const
    {
        Tdsrc ds(m_folder.folder());
        if (!ds.open())
            return -2;
        QSqlQuery q(ds.src());
        q.prepare(QStringLiteral("SELECT COM1 FROM staffs WHERE CARDNO = ?"));
        q.addBindValue(card);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }

    const QString &id() const { return m_id; }
    const QString folder() const { return m_folder.folder(); }
    QProcess &process() { return m_process; }

private:
    static bool isAnswer(const QByteArray &text)
    {
        return text.startsWith("~Y") || text == "~N" || text == "~-";
    }
    qsizetype answers() const
    {
        qsizetype n = 0;
        for (const QByteArray &t : m_peer.commandTexts())
            n += isAnswer(t) ? 1 : 0;
        return n;
    }

    QString m_id;
    StationFolder m_folder;
    QTemporaryDir m_config;
    QTemporaryDir m_runtime;
    ReaderPeer m_peer{ReaderPeer::Line::Zt};
    QProcess m_process;
    qsizetype m_logFrom = 0;
};

// The central rows of one station's current epoch, in the form of localRows().
inline QStringList centralRows(PgCluster &cluster, const QString &station, const QString &epoch)
{
    const QString out = cluster.query(
        QStringLiteral("SELECT seq || '|' || to_char(systime, 'YYYY-MM-DD HH24:MI:SS.MS') || '|' || cardno || '|' || mode "
                       "|| '|' || reader || '|' || lock FROM recorder WHERE station_id = '%1' AND epoch = '%2' "
                       "AND NOT deleted ORDER BY seq")
            .arg(station, epoch));
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}
