#pragma once

#include <QDialog>
#include <QSqlDatabase>

class QGroupBox;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class ReaderArray;
class UploadProgress;

// "Offline access table (ZT readers ONLY)": cards are moved between the member
// and non-member lists (stored at once in the staff rows), and "Upload" writes
// the members into every enabled ZT series reader.
class TOfflineAcc final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOfflineAcc)
public:
    TOfflineAcc(QSqlDatabase sysdat, ReaderArray &readers, UploadProgress &progress, QWidget *parent = nullptr);
    ~TOfflineAcc() override;

    void baddClick();
    void bremoveClick();
    void xuploadClick();

    QGroupBox *GroupBox1 = nullptr; // members
    QGroupBox *GroupBox2 = nullptr; // non-members
    QTableView *dbgmember = nullptr;
    QTableView *dbgnonmember = nullptr;
    QPushButton *badd = nullptr;
    QPushButton *bremove = nullptr;
    QPushButton *xupload = nullptr;
    QPushButton *xexit = nullptr;
    QSpinBox *setime = nullptr;

private:
    void RefreshLists();
    void move(QTableView *from, bool toMembers);
    void fill(QStandardItemModel *model, QTableView *view, bool members, int keepRow);

    QSqlDatabase m_sysdat;
    ReaderArray &m_readers;
    UploadProgress &m_progress;
    QStandardItemModel *m_members = nullptr;
    QStandardItemModel *m_nonMembers = nullptr;
};
