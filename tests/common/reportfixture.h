#pragma once

#include "databasefile.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

// Database files made from the schema scripts for the report and export tests.

inline QString sourcePath(const QString &relative)
{
    return qEnvironmentVariable("PUNCHKEEP_SOURCE_DIR") + QLatin1Char('/') + relative;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates a database file from its schema script and runs `statements` on it.
inline void createDatabase(const QString &path, const QString &schema, const QStringList &statements)
{
    QVERIFY(DatabaseFile::CreateFromScript(path, QString::fromUtf8(readAll(sourcePath(schema)))).ok());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &sql : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
}

// An INSERT of swipes (card, SYSTIME text, mode) on reader 1.
inline QString swipes(const QList<std::tuple<int, const char *, int>> &rows)
{
    QStringList values;
    for (const auto &[card, time, mode] : rows)
        values << QStringLiteral("('%1', 255, %2, %3, 1)").arg(QString::fromLatin1(time)).arg(card).arg(mode);
    return QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, CARDNO, MODE, READER) VALUES ") + values.join(QLatin1Char(','));
}
