#include "hasnorecords.h"

#include "logcategories.h"
#include "messageboxes.h"
#include "recordlistmodel.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

bool refuse(QWidget *parent)
{
    MessageBoxes::Error(parent, QStringLiteral("No record."));
    return true;
}

} // namespace

bool HasNoRecords(const RecordListModel &records, QWidget *parent)
{
    return records.recordCount() == 0 ? refuse(parent) : false;
}

bool HasNoRecords(QSqlDatabase att, QWidget *parent)
{
    QSqlQuery q(QStringLiteral("SELECT EXISTS (SELECT 1 FROM recorder)"), att);
    const bool any = q.next() && q.value(0).toBool();
    // The operator sees "No record."; why the table could not be read goes to the log.
    if (q.lastError().isValid())
        qCWarning(lcStore).noquote() << "the attendance records cannot be read:" << q.lastError().text();
    return any ? false : refuse(parent);
}
