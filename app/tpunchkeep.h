#pragma once

#include "centralstatus.h"
#include "names.h"
#include "stationpanes.h"

#include <QList>
#include <QMainWindow>

#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QScrollBar;
class QSplitter;
class QSystemTrayIcon;
class QTableView;
class QTimer;
class ReaderArray;
class Station;
class CentralReportCopy;
enum class ExportFormat;
enum class ReportCommand;
enum class SpreadsheetKind;
class RecordGridScroller;
class RecordListModel;
class RecordWindowModel;
class SwipeHandler;
class TCapture;
class TClock;
class Tdsrc;
struct SwipeRow;

// The station's main window: menus, notification-area icon, status-bar clock,
// the record grid and panes. It shows a running Station and gives it the
// operator's commands; the station itself goes on without it.
class TPunchkeep final : public QMainWindow, public StationPanes
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPunchkeep)
public:
    // Starts the station when nobody has yet, so a failure of its start-up is shown.
    explicit TPunchkeep(Station &station, QWidget *parent = nullptr);
    ~TPunchkeep() override;

    Station &station() const { return m_station; }
    // Checks the eight reader rows and configures the readers from them.
    void LoadReaders();
    void CloseAllReaders();
    ReaderArray &readers() const;
    SwipeHandler &swipes() const;
    // Setup: Readers.
    void Action1Execute();
    void Action5Execute();
    void UpdateRecordCount() override;
    // Setup: Email.
    void Action7Execute();
    // Setup: Central Server.
    void actcentralExecute();

    // Shows the window the way "Show Punchkeep" does.
    void showStation();
    // True when the window shows at start-up: "Hide On Startup" unchecked, or no
    // notification area to come back from.
    bool shownAtStartup() const;

    Tdsrc &dataModule() const;
    const PortLabels &portLabels() const { return m_portLabels; }
    const QString &programFolder() const;
    QString photosFolder() const;

    // Menu commands, by the names the other parts of the station use.
    void xhideClick();
    void xexitClick();
    void xaboutClick();
    void HideItExecute();
    void adeleteExecute();

    // The record grid and its panes.
    RecordListModel &recordList() const;
    void ShowStaffPhoto(int card) override;
    void ShowSnapshot(int card, const QDateTime &time) override;
    void alert() override;
    // Hides the photo and snapshot panes.
    void clearPanes();
    // A swipe's row was stored: it becomes the current line.
    void recordStored(const SwipeRow &row) override;
    void N5Click();
    void xdeleteClick();

    // Printouts of the Reports menu.
    void actlifoExecute();
    void actdetailtotalExecute();
    void actinoutExecute();
    void actlogsExecute();
    void actwhoExecute();
    void actlateExecute();
    void actNsessExecute();
    void actscheduleExecute();

    // Spreadsheet reports and database exports.
    void expfixExecute();
    void expfiloExecute();
    void expscheduleExecute();
    void xtextClick();
    void xexcelClick();

    // Cards and workgroups.
    void infoDblClick();
    void actcardinfoExecute();
    void xerasestaffsExecute();
    void aworkgrpExecute();
    void Action6Execute();

    // The webcam panel.
    void StartWebcam();
    void CaptureChangeDevice();
    void CaptureVideoFormatChange();
    void actsetwebExecute();
    void actcapExecute();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void buildActions();
    void buildMenus();
    void buildTrayIcon();
    void TrayIcon1Startup();
    void FormCreate();
    void FormCloseQuery();
    void Timer2Timer();
    void animateTrayIcon();
    void restoreGeometrySettings();
    void saveGeometrySettings();
    void restoreColumnWidths();
    int timeColumnWidth() const;
    // First start: the columns share the grid's width, Lock included.
    void fitColumnsToGrid();
    // Enables "Hide to Systray" only while there is a notification area; says whether there is.
    bool updateHideCommand();
    void saveColumnWidths();
    void setupRecordList();
    void setupCardCommands();
    void setupReaders();
    void setupReportCommands();
    void setupWebcam();
    void setupEmail();
    void setupStoreFailures();
    void showCentralStatus(const CentralStatus &status);
    void showBalloon(const QString &text, bool warning);
    void showReport(ReportCommand command);
    // The files a report reads: the central history when a server is set up
    // (copied afresh for each report), else this station's own; nullptr when
    // the operator gave up after a failed copy.
    Tdsrc *reportData();
    void setupExportCommands();
    void exportRecords(ExportFormat format);
    void writeSpreadsheets(SpreadsheetKind kind);
    void refreshPortLabels();
    int currentRecord() const;
    void selectRecord(int row);
    void showRecordPanes(int row);
    QAction *command(const QString &caption, void (TPunchkeep::*handler)() = nullptr);

    Station &m_station;
    Tdsrc &m_ds;
    PortLabels m_portLabels;
    bool m_closing = false;
    bool m_fitColumnsOnShow = false; // first start: the columns share the grid's width
    bool m_exporting = false; // an export runs behind the progress window
    // The copy the last report read; kept while its preview may still page through it.
    std::unique_ptr<CentralReportCopy> m_centralReport;

    // Visual components, named as the rest of the station knows them.
    QWidget *pancap = nullptr;
    QGroupBox *gbweb = nullptr;
    TCapture *Capture = nullptr;
    QGroupBox *gbcap = nullptr;
    QLabel *imgcapture = nullptr;
    QWidget *clk = nullptr;
    QSplitter *split = nullptr; // the clock row above, the record grid below
    QGroupBox *gbphoto = nullptr;
    QLabel *xphoto = nullptr;
    QByteArray m_shownPhoto; // the bitmap xphoto shows, so it is not decoded twice
    QGroupBox *logs = nullptr;
    QTableView *info = nullptr;
    QScrollBar *infoScroll = nullptr; // the grid's scroll bar over the whole list
    QLabel *statusTime = nullptr;
    QLabel *statusMail = nullptr;
    QLabel *statusStore = nullptr; // swipes that could not be stored, until one is
    QLabel *statusCentral = nullptr; // the central server link, when one is set up
    bool m_clockWarned = false;
    QTimer *Timer2 = nullptr;
    QTimer *trayTimer = nullptr;
    QTimer *trayCheckTimer = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QList<QIcon> ImageList1;
    int m_trayFrame = 0;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *associateCard = nullptr;
    QAction *N5 = nullptr;
    RecordListModel *m_records = nullptr;
    RecordWindowModel *m_recordWindow = nullptr;
    RecordGridScroller *m_gridScroller = nullptr;
    TClock *m_clock = nullptr;

    // Commands of the menu bar and the notification menu.
    QAction *xhide = nullptr;
    QAction *xexit = nullptr;
    QAction *xabout = nullptr;
    QAction *xtext = nullptr;
    QAction *xexcel = nullptr;
    QAction *xdelete = nullptr;
    QAction *xerasestaffs = nullptr;
    QAction *adelete = nullptr;
    QAction *Action1 = nullptr;      // Setup: Readers
    QAction *Action7 = nullptr;      // Setup: Email
    QAction *actcentral = nullptr;   // Setup: Central Server
    QAction *actsetweb = nullptr;    // Setup: Webcam
    QAction *actcardinfo = nullptr;  // Setup: Edit Card Information
    QAction *Action5 = nullptr;      // Setup: Offline Access Table
    QAction *actcap = nullptr;       // Setup: Hide Webcam
    QAction *HideIt = nullptr;       // Setup: Hide On Startup
    QAction *aworkgrp = nullptr;     // Workgroups
    QAction *Action6 = nullptr;      // Member List
    QAction *actschedule = nullptr;  // Reports > Schedule
    QAction *expschedule = nullptr;  // Reports > Spreadsheet > Schedule
    QAction *actlifo = nullptr;      // Printouts: Total Hours
    QAction *actdetailtotal = nullptr;
    QAction *actinout = nullptr;
    QAction *actlogs = nullptr;
    QAction *actwho = nullptr;
    QAction *expfilo = nullptr;      // Spreadsheet: First IN / Last OUT
    QAction *expfix = nullptr;       // Spreadsheet: Time Logs
    QAction *actlate = nullptr;      // Attendance: First In / Last Out
    QAction *actNsess = nullptr;     // Attendance: 2-session
    QAction *showStationAction = nullptr;
    QAction *trayText = nullptr;
    QAction *trayExcel = nullptr;
    QAction *trayDelete = nullptr;
    QAction *trayFormat = nullptr;

    friend class TestMainWindow;
    friend class TestRecordGrid;
    friend class TestStationSwipes;
    friend class TestWebcamPanel;
    friend class TestStationMail;
    friend class TestWindowPlacement;
};
