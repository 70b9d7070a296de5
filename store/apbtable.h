#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

// Table apb of sysdat.mdb: the mode of each card's last accepted passage.
class ApbTable
{
public:
    explicit ApbTable(QSqlDatabase db) : m_db(std::move(db)) {}

    std::optional<int> state(int cardNo) const;
    bool setState(int cardNo, int mode);

    const QString &errorString() const { return m_error; }

private:
    QSqlDatabase m_db;
    mutable QString m_error;
};
