#pragma once

#include <QDialog>

#include <array>

class QMenu;
class QPushButton;
class QTableView;
class ReaderArray;
class ReaderGridModel;
class Tdsrc;

// "Setup": the eight readers in a grid; each row is edited in the reader editor.
// Edited rows are stored at once and reach their drivers when the grid closes.
class TSetReader final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetReader)
public:
    TSetReader(Tdsrc &ds, ReaderArray &readers, QWidget *parent = nullptr);
    ~TSetReader() override;

    // Ports confirmed in the editor while the grid was open.
    const std::array<bool, 9> &changed() const { return m_changed; }
    // Opens the editor on a port's row (what "Edit" does on the current row).
    void editPort(int port);
    void xeditClick();

    ReaderGridModel *model() const { return m_model; }
    QTableView *ports = nullptr;

private:
    void reload();
    // Status at least as wide as its longest text.
    void widenStatus();
    void restoreLayout();
    void saveLayout();
    int fittingWidth() const;

    Tdsrc &m_ds;
    ReaderArray &m_readers;
    ReaderGridModel *m_model = nullptr;
    std::array<bool, 9> m_changed{};
    QPushButton *xedit = nullptr;
    QPushButton *xconfirm = nullptr;
};

// Closes and reloads every port that the grid dialog changed.
void ApplyChangedReaders(ReaderArray &readers, Tdsrc &ds, const std::array<bool, 9> &changed);
