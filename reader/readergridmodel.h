#pragma once

#include "names.h"
#include "readertable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

// The eight reader rows as the readers grid shows them.
class ReaderGridModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReaderGridModel)
public:
    enum Column {
        PortNo, Enable, Desc, Mode, Lock, Bypass, Release, Apb, Model, Capture, Motion, Device, Status,
        ColumnCount
    };

    explicit ReaderGridModel(QObject *parent = nullptr);

    // statuses and failed: per port 1..8, the Status text and whether it tells of a failure.
    void setRows(const QList<ReaderRow> &rows, const PortLabels &labels, const QStringList &statuses,
                 const QList<bool> &failed = {});
    // The colour a failed port's Status is drawn in.
    static QColor failureColour();
    const ReaderRow &rowAt(int row) const { return m_rows.at(row); }
    int rowOfPort(int port) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Cell texts, also used where a reader's settings are printed.
    static QString motionText(int motion);
    static QString yesNo(bool value);

private:
    QList<ReaderRow> m_rows;
    PortLabels m_labels;
    QStringList m_statuses;
    QList<bool> m_failed;
};
