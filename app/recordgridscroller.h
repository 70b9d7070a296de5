#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QScrollBar;
class QTableView;
class QTimer;
class RecordWindowModel;

// Drives a grid that shows the record list through a RecordWindowModel: keeps
// the current line as a list row, moves the window when keys, the mouse wheel
// or the outer scroll bar reach beyond it, and keeps that scroll bar's range
// over the whole list (the grid's own one is switched off).
class RecordGridScroller final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordGridScroller)
public:
    // The grid must already show `window`.
    RecordGridScroller(QTableView *grid, QScrollBar *bar, RecordWindowModel *window, QObject *parent = nullptr);

    // The current line as a list row; -1 when there is none.
    int currentRecord() const;
    // Makes a list row the current line and scrolls it into view.
    void setCurrentRecord(int record);
    // The list row on the first line in view.
    int topRecord() const;
    // Scrolls so that a list row is the first line in view, as far as the list allows.
    void scrollToRecord(int top);
    // Lines that fit the grid's viewport whole (at least one).
    int visibleRows() const;

Q_SIGNALS:
    // The operator or the code moved the current line.
    void currentRecordChanged(int record);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int recordCount() const;
    bool windowFits(int top) const;
    void reveal(int record);
    void syncSelection();
    void updateBar();
    void announce();
    void viewCurrentChanged();
    void viewScrolled();
    void recentre();
    void recordsInserted(int first, int last);
    void recordsRemoved(int first, int last);

    // The grid goes before its owner deletes this; its viewport's filter still
    // sees events while the grid is half destroyed, so they are recognised by
    // plain identity and never by calling into the grid.
    QPointer<QTableView> m_grid;
    const QObject *m_gridObject;
    const QObject *m_viewport;
    QPointer<QScrollBar> m_bar;
    RecordWindowModel *m_window;
    QList<QMetaObject::Connection> m_modelLinks;
    QTimer *m_recentre;
    int m_current = -1;
    int m_announced = -1;
    bool m_syncing = false;
};
