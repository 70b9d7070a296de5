/*
 * Checks that SingleInstance lets one holder at a time own a lock file. A second acquire on the
 * same path fails while the first holds it, and the lock is free again once its holder is
 * destroyed or its process dies.
 */
#include "singleinstance.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondHolderIsRefused();
    void lockOfADeadProcessIsFree();
};

void TestSingleInstance::secondHolderIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("punchkeep.lock"));
    {
        SingleInstance first(path);
        QVERIFY(first.acquire());
        SingleInstance second(path);
        QVERIFY(!second.acquire());
    }
    // Released with its holder.
    SingleInstance third(path);
    QVERIFY(third.acquire());
}

void TestSingleInstance::lockOfADeadProcessIsFree()
{
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        QSKIP("flock(1) is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("punchkeep.lock"));
    QProcess holder;
    // With -o, flock closes the lock descriptor before running sleep, so killing the flock process
    // alone drops the lock.
    holder.start(flock, {QStringLiteral("-x"), QStringLiteral("-o"), path, QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(holder.waitForStarted());
    // Retried because flock may not hold the lock yet when it has only just started.
    QTRY_VERIFY_WITH_TIMEOUT(!SingleInstance(path).acquire(), 10000);
    // A station that crashed: the system drops its lock, the next start goes ahead.
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    SingleInstance next(path);
    QTRY_VERIFY_WITH_TIMEOUT(next.acquire(), 10000);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
