#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Replaces table reader by a copy without its one-row-per-port guard, as a
// file from elsewhere may hold it, then runs the statements that bend it.
inline bool LoosenReaderTable(QSqlDatabase src, std::initializer_list<const char *> statements)
{
    QSqlQuery q(src);
    bool ok = q.exec(QStringLiteral("CREATE TABLE reader2 AS SELECT * FROM reader"))
        && q.exec(QStringLiteral("DROP TABLE reader")) && q.exec(QStringLiteral("ALTER TABLE reader2 RENAME TO reader"));
    for (const char *sql : statements)
        ok = ok && q.exec(QString::fromLatin1(sql));
    return ok;
}
