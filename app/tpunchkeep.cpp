/*
 * Builds and drives the station's main window: the constructor lays out the clock row, record grid
 * and status bar, creates every menu command, the menus and the notification-area icon, then wires
 * the station's signals and starts it. Start-up runs in two parts: TrayIcon1Startup starts the
 * station and restores settings, and FormCreate adds the clock and camera. Window bounds, splitter
 * heights and column widths come from settings at start and go back to them in FormCloseQuery,
 * which closeEvent runs once before quitting. Three timers run: the status-bar clock every 100 ms,
 * the tray animation every 500 ms and the tray availability check every 2000 ms.
 */
#include "tpunchkeep.h"

#include "aboutbox.h"
#include "centralreportcopy.h"
#include "databaseformat.h"
#include "mailrun.h"
#include "messageboxes.h"
#include "patternformat.h"
#include "readertable.h"
#include "recordlistmodel.h"
#include "settingvalues.h"
#include "stationicons.h"
#include "station.h"
#include "tcapture.h"
#include "tclock.h"
#include "tdsrc.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

const QStringList kGridTitles = {QStringLiteral("Date and Time"), QStringLiteral("Card Information"),
                                 QStringLiteral("Mode"), QStringLiteral("Reader"), QStringLiteral("Lock")};

// In grid order.
const SettingValue<int> *const kColumnWidths[] = {
    &Setting::InfoWidthLogs, &Setting::InfoWidthCard, &Setting::InfoWidthMode,
    &Setting::InfoWidthReader, &Setting::InfoWidthLock,
};

} // namespace

// The build steps run in order: menus add the actions buildActions made, the tray icon takes
// PopupMenu1 from buildMenus, and setupStoreFailures writes labels made in buildLayout.
TPunchkeep::TPunchkeep(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , m_station(station)
    , m_ds(station.dataModule())
{
    setWindowTitle(QStringLiteral("Punchkeep"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(320, 504);
    buildLayout();
    buildActions();
    buildMenus();
    buildTrayIcon();
    setupRecordList();
    setupCardCommands();
    setupReaders();
    setupWebcam();
    setupReportCommands();
    setupEmail();
    setupExportCommands();
    setupStoreFailures();
    // The station is given its panes and its signals are connected before TrayIcon1Startup may
    // start it, so a problem reported during its start-up already reaches a message box.
    m_station.setPanes(this);
    TrayIcon1Startup();
    FormCreate();
}

TPunchkeep::~TPunchkeep()
{
    // The station may outlive its window; what a swipe shows goes nowhere now.
    m_station.setPanes(nullptr);
}

Tdsrc &TPunchkeep::dataModule() const
{
    return m_ds;
}

void TPunchkeep::showBalloon(const QString &text, bool warning)
{
    // Without a visible tray icon the text is dropped, as after closeEvent has hidden the icon;
    // the status-bar labels still carry it.
    if (TrayIcon1 && TrayIcon1->isVisible())
        TrayIcon1->showMessage(QStringLiteral("Punchkeep"), text,
                               warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

void TPunchkeep::setupStoreFailures()
{
    // Seen where the operator looks: a swipe that is not on disk must not go unnoticed.
    connect(&m_station, &Station::storeFailed, this, [this](const QString &text) {
        // The label stretches over the free status-bar width and may cut long text, so the tooltip
        // repeats it whole.
        statusStore->setText(text);
        statusStore->setToolTip(text);
        statusStore->show();
        showBalloon(text, true);
    });
    // The label stays hidden until the next failure, and the balloon is not taken back.
    connect(&m_station, &Station::storeRecovered, this, [this] {
        statusStore->clear();
        statusStore->setToolTip(QString());
        statusStore->hide();
    });
    connect(&m_station, &Station::problem, this, [this](const QString &message) { MessageBoxes::Error(this, message); });
    connect(&m_station, &Station::centralStatusChanged, this, &TPunchkeep::showCentralStatus);
    // The current status is applied at once, so the title and label are right before any change
    // signal arrives.
    showCentralStatus(m_station.centralStatus());
}

void TPunchkeep::showCentralStatus(const CentralStatus &status)
{
    // The station's name at the site tells several stations' windows apart.
    setWindowTitle(status.configured ? QStringLiteral("Punchkeep - ") + status.stationId : QStringLiteral("Punchkeep"));
    const QString text = status.text();
    statusCentral->setText(text);
    statusCentral->setToolTip(text);
    statusCentral->setVisible(status.configured);
    // The default style sheet is used only while connected with no clock warning; any other state
    // gets the warning colour.
    statusCentral->setStyleSheet(status.connected && !status.clockWarning() ? QString()
                                                                            : QStringLiteral("color: #b00000"));
    // A clock that drifts off is worth a balloon once, not at every report.
    if (status.clockWarning() && !m_clockWarned)
        showBalloon(text, true);
    // The flag keeps the last state, so only a change from no warning to warning shows a balloon;
    // a warning that clears and returns shows one again.
    m_clockWarned = status.clockWarning();
}

// The splitter's upper part is a row of three: the camera column and the photo panel have fixed
// widths, so the clock widget takes all the row's growth.
void TPunchkeep::buildLayout()
{
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    // The clock row keeps its height as the window grows; the grid takes the
    // rest. The operator can move the split, which is remembered.
    split = new QSplitter(Qt::Vertical, central);
    split->setObjectName(QStringLiteral("split"));
    split->setChildrenCollapsible(false);
    auto *clockRow = new QWidget(split);
    auto *middle = new QHBoxLayout(clockRow);
    middle->setContentsMargins(0, 0, 0, 0);
    pancap = new QWidget(clockRow);
    pancap->setFixedWidth(181);
    auto *camColumn = new QVBoxLayout(pancap);
    camColumn->setContentsMargins(0, 0, 0, 0);
    gbweb = new QGroupBox(QStringLiteral("Webcam"), pancap);
    auto *webLayout = new QVBoxLayout(gbweb);
    Capture = new TCapture(m_station.camera(), gbweb);
    Capture->setFixedSize(160, 120);
    webLayout->addWidget(Capture);
    gbcap = new QGroupBox(QStringLiteral("Capture"), pancap);
    auto *capLayout = new QVBoxLayout(gbcap);
    imgcapture = new QLabel(gbcap);
    imgcapture->setFixedSize(160, 120);
    imgcapture->setScaledContents(true);
    capLayout->addWidget(imgcapture);
    // The snapshot group starts hidden; clearPanes hides it again.
    gbcap->hide();
    camColumn->addWidget(gbweb);
    camColumn->addWidget(gbcap);
    camColumn->addStretch();
    middle->addWidget(pancap);

    clk = new QWidget(clockRow);
    clk->setObjectName(QStringLiteral("clk"));
    clk->setMinimumSize(100, 100);
    middle->addWidget(clk, 1);

    auto *photoPanel = new QWidget(clockRow);
    photoPanel->setFixedWidth(142);
    auto *photoColumn = new QVBoxLayout(photoPanel);
    photoColumn->setContentsMargins(0, 0, 0, 0);
    gbphoto = new QGroupBox(QStringLiteral("Photo"), photoPanel);
    auto *photoLayout = new QVBoxLayout(gbphoto);
    // The pane keeps its place while the photo is hidden.
    auto *photoFrame = new QWidget(gbphoto);
    photoFrame->setFixedSize(120, 160);
    xphoto = new QLabel(photoFrame);
    xphoto->setFixedSize(120, 160);
    xphoto->setScaledContents(true);
    photoLayout->addWidget(photoFrame);
    photoColumn->addWidget(gbphoto);
    photoColumn->addStretch();
    middle->addWidget(photoPanel);

    // The group box title is the record count set by UpdateRecordCount.
    logs = new QGroupBox(QStringLiteral("Database"), split);
    logs->setMinimumHeight(100);
    auto *logsLayout = new QVBoxLayout(logs);
    logsLayout->setContentsMargins(2, 2, 2, 2);
    info = new QTableView(logs);
    info->setObjectName(QStringLiteral("info"));
    // The grid is read-only with one whole row selected at a time; the double click named in the
    // tooltip is the way to edit.
    info->setEditTriggers(QAbstractItemView::NoEditTriggers);
    info->setSelectionBehavior(QAbstractItemView::SelectRows);
    info->setSelectionMode(QAbstractItemView::SingleSelection);
    info->setCursor(Qt::PointingHandCursor);
    info->setToolTip(QStringLiteral("Double click to add name and access control."));
    info->verticalHeader()->hide();
    info->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Column titles until the record list brings its own model.
    auto *titles = new QStandardItemModel(0, int(kGridTitles.size()), info);
    titles->setHorizontalHeaderLabels(kGridTitles);
    info->setModel(titles);
    infoScroll = new QScrollBar(Qt::Vertical, logs);
    infoScroll->setObjectName(QStringLiteral("infoScroll"));
    infoScroll->hide();
    auto *gridRow = new QHBoxLayout;
    gridRow->setSpacing(0);
    gridRow->addWidget(info);
    gridRow->addWidget(infoScroll);
    logsLayout->addLayout(gridRow);
    split->addWidget(clockRow);
    split->addWidget(logs);
    // Stretch 0 for the clock row and 1 for the grid send all extra height to the grid.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    outer->addWidget(split);
    setCentralWidget(central);

    statusTime = new QLabel(this);
    statusTime->setFixedWidth(200);
    statusMail = new QLabel(this);
    // Room for a whole "Email sending: [date time] name", even of 28 wide letters.
    statusMail->setFixedWidth(statusMail->fontMetrics().horizontalAdvance(
        MailRun::sendingText(QStringLiteral("[2026/12/31 PM12:59:59] ") + QString(28, QLatin1Char('M')))));
    statusStore = new QLabel(this);
    statusStore->setObjectName(QStringLiteral("statusStore"));
    statusStore->setStyleSheet(QStringLiteral("color: #b00000"));
    statusStore->hide();
    statusBar()->addWidget(statusTime);
    statusBar()->addWidget(statusMail);
    // Stretch 1 lets the store warning use the width left after the time and mail labels;
    // statusCentral, added as permanent, sits at the right.
    statusBar()->addWidget(statusStore, 1);
    statusCentral = new QLabel(this);
    statusCentral->setObjectName(QStringLiteral("statusCentral"));
    statusCentral->hide();
    statusBar()->addPermanentWidget(statusCentral);

    Timer2 = new QTimer(this);
    // At 100 ms the shown second changes within a tenth of a second of the real one; the direct
    // call fills the label before the first tick.
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &TPunchkeep::Timer2Timer);
    Timer2->start();
    Timer2Timer();
}

QAction *TPunchkeep::command(const QString &caption, void (TPunchkeep::*handler)())
{
    // Each action is parented to the window, so Qt deletes it with the window.
    auto *action = new QAction(caption, this);
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    else
        action->setEnabled(false); // the command arrives with its own part of the station
    return action;
}

// Commands built with no handler start disabled and get no connection here; adelete and trayFormat
// share adeleteExecute, so both menus run the same confirmed format.
void TPunchkeep::buildActions()
{
    xhide = command(QStringLiteral("&Hide to Systray"), &TPunchkeep::xhideClick);
    xexit = command(QStringLiteral("&Exit"), &TPunchkeep::xexitClick);
    xabout = command(QStringLiteral("&About Punchkeep"), &TPunchkeep::xaboutClick);
    xtext = command(QStringLiteral("&Export to Text File"));
    xexcel = command(QStringLiteral("E&xport to Excel File"));
    xdelete = command(QStringLiteral("E&rase Attendance Records"));
    xerasestaffs = command(QStringLiteral("Er&ase Card Information"));
    adelete = command(QStringLiteral("&Format Database"), &TPunchkeep::adeleteExecute);
    Action1 = command(QStringLiteral("&Readers"));
    Action7 = command(QStringLiteral("&Email"));
    actcentral = command(QStringLiteral("&Central Server..."), &TPunchkeep::actcentralExecute);
    actsetweb = command(QStringLiteral("&Webcam"));
    actcardinfo = command(QStringLiteral("Edit Card Information"));
    Action5 = command(QStringLiteral("&Offline Access Table"));
    actcap = command(QStringLiteral("H&ide Webcam"));
    actcap->setCheckable(true);
    HideIt = command(QStringLiteral("&Hide On Startup"), &TPunchkeep::HideItExecute);
    HideIt->setCheckable(true);
    aworkgrp = command(QStringLiteral("Workgroups"));
    Action6 = command(QStringLiteral("Member List"));
    actlifo = command(QStringLiteral("&Total Hours"));
    actdetailtotal = command(QStringLiteral("T&otal Hours Detail"));
    actinout = command(QStringLiteral("&Daily Individual"));
    actlogs = command(QStringLiteral("T&ime Logs"));
    actwho = command(QStringLiteral("&Who's IN / OUT"));
    expfilo = command(QStringLiteral("&First IN / Last OUT"));
    expfix = command(QStringLiteral("T&ime Logs"));
    actlate = command(QStringLiteral("&First In / Last Out"));
    actNsess = command(QStringLiteral("&2-session"));
    showStationAction = command(QStringLiteral("Show Punchkeep"), &TPunchkeep::showStation);
    trayText = command(QStringLiteral("Export Database to Text File"));
    trayExcel = command(QStringLiteral("Export Database to Excel File"));
    trayDelete = command(QStringLiteral("Erase All Attendance Records"));
    trayFormat = command(QStringLiteral("Erase Database"), &TPunchkeep::adeleteExecute);
}

void TPunchkeep::buildMenus()
{
    // Only the actions are placed here; enabling and connecting the ones built without a handler
    // happens elsewhere.
    QMenuBar *actbar = menuBar();
    QMenu *actions = actbar->addMenu(QStringLiteral("&Actions"));
    actions->addActions({xhide, xexit});
    actions->addSeparator();
    actions->addAction(xabout);

    QMenu *database = actbar->addMenu(QStringLiteral("&Database"));
    database->addActions({xtext, xexcel});
    database->addSeparator();
    database->addActions({xdelete, xerasestaffs});
    database->addSeparator();
    database->addAction(adelete);

    QMenu *setup = actbar->addMenu(QStringLiteral("&Setup"));
    setup->addActions({Action1, Action7, actcentral, actsetweb, actcardinfo, aworkgrp, Action6, Action5});
    setup->addSeparator();
    setup->addActions({actcap, HideIt});

    QMenu *reports = actbar->addMenu(QStringLiteral("&Reports"));
    QMenu *printouts = reports->addMenu(QStringLiteral("P&rintouts"));
    printouts->addActions({actlifo, actdetailtotal, actinout, actlogs, actwho});
    QMenu *spreadsheet = reports->addMenu(QStringLiteral("S&preadsheet"));
    spreadsheet->addActions({expfilo, expfix});
    QMenu *attendance = reports->addMenu(QStringLiteral("&Attendance"));
    attendance->addActions({actlate, actNsess});

    // PopupMenu1 becomes the tray icon's context menu, so it must exist before buildTrayIcon.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(QStringLiteral("About Punchkeep"), this, &TPunchkeep::xaboutClick);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({trayText, trayExcel});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({trayDelete, trayFormat});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(showStationAction);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(QStringLiteral("Exit"), this, &TPunchkeep::xexitClick);
}

void TPunchkeep::buildTrayIcon()
{
    // ImageList1 must hold at least one frame: first() here and the modulo in animateTrayIcon both
    // rely on it.
    ImageList1 = TrayFrames();
    TrayIcon1 = new QSystemTrayIcon(ImageList1.first(), this);
    TrayIcon1->setToolTip(QStringLiteral("Punchkeep"));
    TrayIcon1->setContextMenu(PopupMenu1);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click brings the window back; the context menu is opened by Qt itself.
        if (reason == QSystemTrayIcon::DoubleClick)
            showStation();
    });
    // Neither timer starts here; TrayIcon1Startup starts both once the icon is shown.
    trayTimer = new QTimer(this);
    trayTimer->setInterval(500);
    connect(trayTimer, &QTimer::timeout, this, &TPunchkeep::animateTrayIcon);
    // A notification area may come or go with the desktop's panel; Qt tells
    // nobody, so it is looked for now and then.
    trayCheckTimer = new QTimer(this);
    trayCheckTimer->setInterval(2000);
    connect(trayCheckTimer, &QTimer::timeout, this, &TPunchkeep::updateHideCommand);
}

void TPunchkeep::animateTrayIcon()
{
    // The index wraps round: with three frames it runs 1, 2, 0, 1 and so on, one step every 500
    // ms.
    m_trayFrame = (m_trayFrame + 1) % int(ImageList1.size());
    TrayIcon1->setIcon(ImageList1.at(m_trayFrame));
}

// Start-up, part one: the station (readers, mail timer), window state. The
// window is shown by the process entry when shownAtStartup() says so.
void TPunchkeep::TrayIcon1Startup()
{
    // The caller may have started the station already; the guard keeps it from being started
    // twice.
    if (!m_station.started())
        m_station.start();
    refreshPortLabels();
    // setChecked emits toggled, not triggered, so HideItExecute does not run and the setting is
    // not written back here.
    HideIt->setChecked(Setting::HideOnStartup.get());
    restoreGeometrySettings();
    restoreColumnWidths();
    // m_records must already exist here; setupRecordList runs before this in the constructor.
    UpdateRecordCount();
    // The animation starts again from the first frame each time start-up runs.
    m_trayFrame = 0;
    TrayIcon1->setIcon(ImageList1.first());
    TrayIcon1->show();
    trayTimer->start();
    // The direct call sets "Hide to Systray" now rather than after the first 2000 ms check.
    updateHideCommand();
    trayCheckTimer->start();
}

// Start-up, part two: clock, camera pane, newest record's panes.
void TPunchkeep::FormCreate()
{
    // Returning here leaves out the clock and the camera pane, not only the photos.
    if (!QDir(photosFolder()).exists())
        return; // the station has said it cannot create it
    m_clock = new TClock(this, clk);
    const bool camera = Setting::CamEnable.get();
    // The camera setting and "Hide Webcam" are opposites: with the camera enabled the pane shows
    // and the command is unchecked.
    pancap->setVisible(camera);
    actcap->setChecked(!camera);
    Capture->setVisible(camera);
    if (camera)
        StartWebcam();
    // A negative row means there is no record, and the panes stay as buildLayout left them.
    if (currentRecord() >= 0)
        showRecordPanes(currentRecord());
}

bool TPunchkeep::shownAtStartup() const
{
    return !HideIt->isChecked() || !QSystemTrayIcon::isSystemTrayAvailable();
}

void TPunchkeep::UpdateRecordCount()
{
    const qint64 count = m_records->recordCount();
    // A count of 0 gives "no record"; 3 gives "3 record(s)".
    logs->setTitle(count == 0 ? QStringLiteral("no record") : QStringLiteral("%1 record(s)").arg(count));
}

const QString &TPunchkeep::programFolder() const
{
    return m_ds.programFolder();
}

QString TPunchkeep::photosFolder() const
{
    return m_ds.photosFolder();
}

void TPunchkeep::Timer2Timer()
{
    statusTime->setText(FormatDateTime(QStringLiteral("dd/mmm/yyyy ddd  AM/PM hh:mm:ss"), QDateTime::currentDateTime()));
}

void TPunchkeep::restoreGeometrySettings()
{
    // Whether either position was ever stored is judged by its raw text, since get() would return
    // a default even when nothing is stored.
    const bool placed = !ReadStrSetting(Setting::FormTop.key(), QString()).isEmpty()
                        || !ReadStrSetting(Setting::FormLeft.key(), QString()).isEmpty();
    const int top = Setting::FormTop.get();
    const int left = Setting::FormLeft.get();
    const int width = Setting::FormWidth.get();
    const int height = Setting::FormHeight.get();
    // Stored sizes are raised to the window minimum: a stored width of 200 becomes 320.
    const QRect bounds(left, top, qMax(width, minimumWidth()), qMax(height, minimumHeight()));
    // The first start, or a place on a monitor that has gone: centred on the
    // screen, so the title bar is where the operator can take it.
    if (placed && TitleBarOnAScreen(bounds))
        setGeometry(bounds);
    else
        PlaceCentred(this, bounds.size());
    const int clockHeight = Setting::FormClockHeight.get();
    const int gridHeight = Setting::FormGridHeight.get();
    // Zero or negative heights count as not stored, and the splitter keeps its own split.
    if (clockHeight > 0 && gridHeight > 0)
        split->setSizes({clockHeight, gridHeight});
    // Maximizing comes after setGeometry, so the bounds just set are the ones restored when the
    // operator unmaximizes.
    if (Setting::FormMaximize.get())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TPunchkeep::saveGeometrySettings()
{
    const bool maximized = isMaximized();
    Setting::FormMaximize.set(maximized);
    // A maximized window keeps the normal bounds saved last time.
    if (!maximized) {
        const QRect g = geometry();
        Setting::FormTop.set(g.top());
        Setting::FormLeft.set(g.left());
        Setting::FormWidth.set(g.width());
        Setting::FormHeight.set(g.height());
    }
    const QList<int> heights = split->sizes();
    // Only two positive heights are stored, matching what restoreGeometrySettings accepts.
    if (heights.size() == 2 && heights[0] > 0 && heights[1] > 0) {
        Setting::FormClockHeight.set(heights[0]);
        Setting::FormGridHeight.set(heights[1]);
    }
}

void TPunchkeep::restoreColumnWidths()
{
    QHeaderView *header = info->horizontalHeader();
    // The loop stops at whichever is shorter, the settings or the model's columns, so neither is
    // indexed past its end.
    for (int i = 0; i < int(std::size(kColumnWidths)) && i < header->count(); ++i)
        header->resizeSection(i, kColumnWidths[i]->get());
    // Not stored yet: the time column takes the width of its widest text in
    // this platform's font, so that no seconds are cut at the first start, and
    // the others share what is left so that Lock shows without scrolling.
    if (header->count() == int(std::size(kColumnWidths)) && ReadIntSetting(kColumnWidths[0]->key(), -1) < 0) {
        // qMax only widens: a default that already fits the widest time text is kept.
        header->resizeSection(0, qMax(header->sectionSize(0), timeColumnWidth()));
        m_fitColumnsOnShow = true; // the grid's width is known once the window shows
    }
}

void TPunchkeep::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_fitColumnsOnShow) {
        // The flag is cleared first, so the fit happens on the first show only and later shows
        // keep the operator's widths.
        m_fitColumnsOnShow = false;
        fitColumnsToGrid();
    }
}

void TPunchkeep::fitColumnsToGrid()
{
    QHeaderView *header = info->horizontalHeader();
    // The viewport width excludes the vertical header and frame, so it is the room the columns can
    // fill.
    const int available = info->viewport()->width();
    const QFontMetrics cells(info->font());
    const QFontMetrics titles(header->font());
    // pad is the focus margin plus one on each side, and 12 more, added to every column's least
    // width.
    const int pad = 2 * (info->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, info) + 1) + 12;
    // Narrowest each column may go: its title, and the longest fixed word it shows.
    const auto least = [&](int column, const QString &word) {
        return qMax(titles.horizontalAdvance(kGridTitles.at(column)), cells.horizontalAdvance(word)) + pad;
    };
    QList<int> widths;
    for (const SettingValue<int> *c : kColumnWidths)
        widths << c->defaultValue();
    widths[0] = qMax(widths[0], timeColumnWidth());
    // The time column's minimum is its whole width, so it never gives way; the other four use
    // their title or their longest fixed word.
    const QList<int> minimum{widths[0], least(1, QStringLiteral("[16777215]")), least(2, QStringLiteral("CLOCK")),
                             least(3, QStringLiteral("COM8")), least(4, QStringLiteral("DENIED"))};
    // over is the sum of widths minus the room: widths of 150, 200, 60, 80 and 70 in a 500-pixel
    // viewport give 560 - 500 = 60.
    int over = -available;
    for (int w : std::as_const(widths))
        over += w;
    // Give way from the widest optional room first: card names, then reader, lock and mode.
    for (int column : {1, 3, 4, 2}) {
        if (over <= 0)
            break;
        // Tracing the example: a card column of 200 with a minimum of 120 can give 80, so it gives
        // all 60 and the loop ends. A column already below its minimum gives a negative amount,
        // which is skipped and does not widen it.
        const int give = qMin(over, widths[column] - minimum[column]);
        if (give > 0) {
            widths[column] -= give;
            over -= give;
        }
    }
    // A negative over is spare room: in a 600-pixel viewport over is -40 and the card column grows
    // by 40. If every column reaches its minimum and over is still positive, the widths stay there
    // and the grid scrolls sideways.
    if (over < 0)
        widths[1] -= over; // room left over goes to the names
    for (int i = 0; i < int(widths.size()); ++i)
        header->resizeSection(i, widths[i]);
}

int TPunchkeep::timeColumnWidth() const
{
    const QFontMetrics metrics(info->font());
    int widest = 0;
    // Every month and weekday name, with the widest digits of a time.
    const QDate first(2026, 1, 1);
    // Seven consecutive days late in each month cover every weekday in every month, so all month
    // and weekday names are measured.
    for (int month = 0; month < 12; ++month) {
        for (int day = 0; day < 7; ++day) {
            // The time uses wide digits in every place, so the widest text is found whatever the
            // hour.
            const QDateTime t(first.addMonths(month).addDays(20 + day), QTime(20, 58, 58));
            widest = qMax(widest, metrics.horizontalAdvance(RecordListModel::timeText(t)));
        }
    }
    // The cell's text margins on either side, and room for the grid line.
    const int margin = info->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, info) + 1;
    // widest plus the focus margin and one on each side, plus 4.
    return widest + 2 * margin + 4;
}

void TPunchkeep::saveColumnWidths()
{
    const QHeaderView *header = info->horizontalHeader();
    // Every column present is stored, including widths fitColumnsToGrid made, so the next start
    // restores them.
    for (int i = 0; i < int(std::size(kColumnWidths)) && i < header->count(); ++i)
        kColumnWidths[i]->set(header->sectionSize(i));
}

void TPunchkeep::xhideClick()
{
    // Without a notification area nothing would be left to bring the window back.
    if (!updateHideCommand())
        return;
    // Minimizing before hiding leaves the minimized state that showStation clears when it brings
    // the window back.
    showMinimized();
    hide();
}

bool TPunchkeep::updateHideCommand()
{
    // trayCheckTimer also calls this every 2000 ms, so the command follows the notification area
    // as it comes and goes.
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    xhide->setEnabled(tray);
    return tray;
}

void TPunchkeep::showStation()
{
    UpdateRecordCount();
    // Only the minimized bit is cleared, so a window that was maximized comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TPunchkeep::xexitClick()
{
    // close() goes through closeEvent, which saves the settings, stops the station and quits the
    // application.
    close();
}

void TPunchkeep::xaboutClick()
{
    // The box is modal and is destroyed when this method returns.
    Taboutbox box(this);
    box.exec();
}

void TPunchkeep::HideItExecute()
{
    // The action has toggled its check mark already.
    Setting::HideOnStartup.set(HideIt->isChecked());
}

void TPunchkeep::clearPanes()
{
    // Only the photo label hides; gbphoto and its fixed frame stay, so the layout keeps its shape.
    xphoto->clear();
    xphoto->hide();
    imgcapture->clear();
    gbcap->hide();
}

void TPunchkeep::adeleteExecute()
{
    // Answering no leaves the databases and panes untouched.
    if (!MessageBoxes::WarnYesNo(this, QStringLiteral("This action will erase all attendance records. The associated "
                                                      "card information and all readers' settings will also be lost. "
                                                      "Are you sure?")))
        return;
    // The panes are cleared and the grid hidden while formatting, so no row or picture of erased
    // data shows meanwhile.
    clearPanes();
    info->hide();
    const FormatOutcome outcome = m_station.formatDatabases();
    // Each database is reported on its own, so both may fail and show two messages; the grid comes
    // back and the count is refreshed either way.
    if (!outcome.attendanceFormatted)
        MessageBoxes::Error(this, QStringLiteral("Attendance database locked. It cannot be formatted."));
    if (!outcome.systemFormatted)
        MessageBoxes::Error(this, QStringLiteral("System database locked. It cannot be formatted."));
    info->show();
    UpdateRecordCount();
}

void TPunchkeep::FormCloseQuery()
{
    // Settings are written before the station stops and the clock is deleted; m_clock is set to
    // null so nothing uses the deleted clock.
    Setting::HideOnStartup.set(HideIt->isChecked());
    saveGeometrySettings();
    saveColumnWidths();
    m_station.stop();
    Timer2->stop();
    delete m_clock;
    m_clock = nullptr;
}

void TPunchkeep::closeEvent(QCloseEvent *event)
{
    // m_closing makes the save and stop run only once, even if a second close event arrives.
    if (!m_closing) {
        m_closing = true;
        FormCloseQuery();
        TrayIcon1->hide();
        trayTimer->stop();
    }
    event->accept();
    // Closing the window ends the whole application, even though the station can otherwise run
    // with the window hidden.
    QApplication::quit();
}
