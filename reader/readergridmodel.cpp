/*
 * Table model that shows each reader row as one table row, with one column per Column value; the
 * Status cell of a failed port is drawn bold in red. setRows() replaces everything in one model
 * reset. statuses and failed are indexed by port minus one, not by table row, so they stay matched
 * to their ports whatever order the rows come in. The Card Action and Bypass Action cells show
 * port labels from PortLabels instead of raw port numbers.
 */
#include "readergridmodel.h"

#include <QFont>

ReaderGridModel::ReaderGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void ReaderGridModel::setRows(const QList<ReaderRow> &rows, const PortLabels &labels, const QStringList &statuses,
                              const QList<bool> &failed)
{
    // A full reset, because the row count and every cell may change.
    beginResetModel();
    m_rows = rows;
    m_labels = labels;
    m_statuses = statuses;
    m_failed = failed;
    endResetModel();
}

QColor ReaderGridModel::failureColour()
{
    return QColor(0xC0, 0x00, 0x00);
}

int ReaderGridModel::rowOfPort(int port) const
{
    // Linear search through the rows; returns -1 when no row carries the port.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].port == port)
            return i;
    return -1;
}

int ReaderGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReaderGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// A negative value gives "DISABLED", 0 gives "SINGLE", and any other value gives seconds, for
// example 5 gives "5 SEC".
QString ReaderGridModel::motionText(int motion)
{
    if (motion < 0)
        return QStringLiteral("DISABLED");
    if (motion == 0)
        return QStringLiteral("SINGLE");
    return QString::number(motion) + QStringLiteral(" SEC");
}

QString ReaderGridModel::yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

QVariant ReaderGridModel::data(const QModelIndex &index, int role) const
{
    // A row past the end yields an empty value; alignment is returned for every valid cell before
    // the row is looked up.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    const ReaderRow &r = m_rows[index.row()];
    // A port that would not open must catch the eye, not just sit in a column.
    if (index.column() == Status && m_failed.value(r.port - 1)) {
        if (role == Qt::ForegroundRole)
            return failureColour();
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
    }
    // The whole reason, however narrow the column.
    if (role == Qt::ToolTipRole && index.column() == Status && !m_statuses.value(r.port - 1).isEmpty())
        return m_statuses.value(r.port - 1);
    // Past this point only the display text is served.
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case PortNo: return QStringLiteral("COM%1").arg(r.port);
    case Enable: return yesNo(r.enabled);
    case Desc: return r.desc;
    case Mode: return ModeName(r.mode);
    case Lock: return m_labels.label(r.outPort);
    case Bypass: return m_labels.label(r.bypassPort);
    case Release: return QString::number(r.lockTime);
    case Apb: return yesNo(r.antiPassback);
    case Model: return ModelName(r.model);
    case Capture: return yesNo(r.capture);
    case Motion: return motionText(r.motion);
    case Device: return r.devicePath();
    case Status: return m_statuses.value(r.port - 1);
    default: return {};
    }
}

QVariant ReaderGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must match the Column enum; a section outside 0 to ColumnCount-1 gets no title.
    static const char *const titles[ColumnCount] = {
        "Reader On", "Enabled", "Description", "Mode", "Card Action", "Bypass Action", "Release Time",
        "Anti Passback", "Model", "Capture", "Motion", "Device", "Status",
    };
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}
