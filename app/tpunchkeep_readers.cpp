// The readers of the main window: loading them from table reader, the readers
// setup command, and the swipe handling that answers them.
#include "tpunchkeep.h"

#include "messageboxes.h"
#include "readerarray.h"
#include "recordlistmodel.h"
#include "rfidreader.h"
#include "stationpanes.h"
#include "swipehandler.h"
#include "tdsrc.h"
#include "tofflineacc.h"
#include "tsetreader.h"
#include "uploadprogresswindow.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace {

// What a swipe shows, on this window.
class MainWindowPanes final : public StationPanes
{
public:
    explicit MainWindowPanes(TPunchkeep &window) : m_window(window) {}
    void recordStored(const SwipeRow &row) override { m_window.recordStored(row); }
    void UpdateRecordCount() override { m_window.UpdateRecordCount(); }
    void ShowStaffPhoto(int card) override { m_window.ShowStaffPhoto(card); }
    void ShowSnapshot(int card, const QDateTime &time) override { m_window.ShowSnapshot(card, time); }
    void alert() override { QApplication::beep(); }

private:
    TPunchkeep &m_window;
};

} // namespace

void TPunchkeep::setupReaders()
{
    m_readers = new ReaderArray(this);
    m_panes = std::make_unique<MainWindowPanes>(*this);
    m_swipes = new SwipeHandler(m_ds, *m_readers, *m_panes, this);
    // An adapter pulled out while open is told once, never in a loop of boxes.
    connect(m_readers, &ReaderArray::portFailed, this, [this](int port, const QString &reason) {
        if (TrayIcon1 && TrayIcon1->isVisible())
            TrayIcon1->showMessage(QStringLiteral("Punchkeep"), QStringLiteral("COM%1: %2").arg(port).arg(reason),
                                   QSystemTrayIcon::Warning);
    });
    connect(m_readers, &ReaderArray::portRecovered, this, [this](int port) {
        if (TrayIcon1 && TrayIcon1->isVisible())
            TrayIcon1->showMessage(QStringLiteral("Punchkeep"),
                                   QStringLiteral("COM%1: %2: open again").arg(port).arg(m_readers->reader(port)->DevicePath()),
                                   QSystemTrayIcon::Information);
    });
    Action1->setEnabled(true);
    connect(Action1, &QAction::triggered, this, &TPunchkeep::Action1Execute);
    Action5->setEnabled(true);
    connect(Action5, &QAction::triggered, this, &TPunchkeep::Action5Execute);
}

void TPunchkeep::LoadReaders()
{
    if (!m_readers->LoadReaders(m_ds.src()))
        MessageBoxes::Error(this, QStringLiteral("Database error. Please re-format the database."));
    refreshPortLabels();
}

void TPunchkeep::ApplyReaderRow(int port)
{
    m_readers->ApplyReaderRow(m_ds.src(), port);
    refreshPortLabels();
}

void TPunchkeep::CloseReader(int port)
{
    m_readers->CloseReader(port);
}

void TPunchkeep::CloseAllReaders()
{
    if (m_readers)
        m_readers->CloseAllReaders();
}

void TPunchkeep::refreshPortLabels()
{
    m_portLabels = m_readers->portLabels();
    if (m_records)
        m_records->portLabelsChanged();
}

void TPunchkeep::Action1Execute()
{
    std::array<bool, 9> changed{};
    {
        TSetReader setup(m_ds, *m_readers, this);
        setup.exec();
        changed = setup.changed();
    }
    ApplyChangedReaders(*m_readers, m_ds, changed);
    refreshPortLabels();
}

void TPunchkeep::Action5Execute()
{
    UploadProgressWindow progress;
    TOfflineAcc dialog(m_ds.src(), *m_readers, progress, this);
    dialog.exec();
}
