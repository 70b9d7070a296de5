#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A throw-away program folder holding the built blank copies, as a fresh install has.
class StationFolder
{
public:
    StationFolder()
    {
        const QDir bin(QString::fromLocal8Bit(qgetenv("PUNCHKEEP_BIN_DIR")));
        for (const char *name : {"attend-b.mdb", "sysdat-b.mdb"})
            QFile::copy(bin.filePath(QLatin1String(name)), path(QLatin1String(name)));
    }
    bool isValid() const { return m_dir.isValid() && QFile::exists(path(QStringLiteral("attend-b.mdb"))); }
    QString folder() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
