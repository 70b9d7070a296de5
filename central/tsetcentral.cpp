/*
 * A dialog that edits and saves the central server connection and this station's id, tests a
 * connection, and shows the link's live status. The constructor builds the form, and load() fills
 * it from the saved settings. A one-second timer then keeps calling refreshStatus(), which asks
 * the supplied callback for a CentralStatus and renders it with StatusText(). Test and Confirm
 * both pass through typedConnection(), which trims the fields in place, checks them in a fixed
 * order and stops at the first bad one. Test probes the server without saving anything. Confirm
 * saves the connection and the station id, then closes.
 */
#include "tsetcentral.h"

#include "centralcards.h"
#include "centralprobe.h"
#include "messageboxes.h"
#include "settingvalues.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The order here is also the combo box's item order, and load() maps the saved mode to an index in
// this list.
const QStringList &sslModes()
{
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require"),
                                   QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

QString secondsText(qint64 ms)
{
    return (ms > 0 ? QStringLiteral("+") : QString()) + QString::number(double(ms) / 1000.0, 'f', 3) + QStringLiteral(" s");
}

} // namespace

// The status source may be empty; refreshStatus() then renders a default-constructed status
// instead.
TSetCentral::TSetCentral(StatusSource status, QWidget *parent)
    : QDialog(parent)
    , m_status(std::move(status))
{
    setWindowTitle(QStringLiteral("Central Server"));

    auto *server = new QGroupBox(QStringLiteral("Server"), this);
    auto *serverForm = new QFormLayout(server);
    edhost = new QLineEdit(server);
    edhost->setToolTip(QStringLiteral("Host name or address of the PostgreSQL server; empty, with no service, for no "
                                      "central server."));
    edport = new QLineEdit(server);
    edport->setToolTip(QStringLiteral("TCP port of the server, 5432 unless its administrator says otherwise."));
    eddatabase = new QLineEdit(server);
    eduser = new QLineEdit(server);
    edpassword = new QLineEdit(server);
    edpassword->setEchoMode(QLineEdit::Password);
    edpassword->setToolTip(QStringLiteral("Kept in the settings file, which only this user may read."));
    cbsslmode = new QComboBox(server);
    cbsslmode->addItems(sslModes());
    cbsslmode->setToolTip(QStringLiteral("TLS: verify-full checks the server's certificate and name; disable sends the "
                                         "password and the data unencrypted."));
    serverForm->addRow(QStringLiteral("Host"), edhost);
    serverForm->addRow(QStringLiteral("Port"), edport);
    serverForm->addRow(QStringLiteral("Database"), eddatabase);
    serverForm->addRow(QStringLiteral("User name"), eduser);
    serverForm->addRow(QStringLiteral("Password"), edpassword);
    serverForm->addRow(QStringLiteral("TLS mode"), cbsslmode);

    auto *service = new QGroupBox(QStringLiteral("Or a PostgreSQL service"), this);
    auto *serviceForm = new QFormLayout(service);
    edservicefile = new QLineEdit(service);
    edservicefile->setToolTip(QStringLiteral("A service file (pg_service.conf) holding the connection; empty: the "
                                             "user's ~/.pg_service.conf or the system's."));
    xservicefile = new QPushButton(QStringLiteral("Browse..."), service);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edservicefile);
    fileRow->addWidget(xservicefile);
    edservice = new QLineEdit(service);
    edservice->setToolTip(QStringLiteral("The service's name in the file; it stands for the fields above."));
    serviceForm->addRow(QStringLiteral("Service file"), fileRow);
    serviceForm->addRow(QStringLiteral("Service name"), edservice);

    auto *station = new QGroupBox(QStringLiteral("This station"), this);
    auto *stationForm = new QFormLayout(station);
    edstation = new QLineEdit(station);
    edstation->setMaxLength(64);
    // The placeholder shows the name the station goes by when the field is left empty.
    edstation->setPlaceholderText(QSysInfo::machineHostName());
    edstation->setToolTip(QStringLiteral("The station's name at the site, unique among its stations; empty: the "
                                         "computer's name."));
    stationForm->addRow(QStringLiteral("Station id"), edstation);

    xtest = new QPushButton(QStringLiteral("Test connection"), this);
    xtest->setToolTip(QStringLiteral("Connect with the values above, without saving them."));
    lbtest = new QLabel(this);
    lbtest->setWordWrap(true);
    lbtest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(xtest, 0, Qt::AlignTop);
    testRow->addWidget(lbtest, 1);

    auto *statusBox = new QGroupBox(QStringLiteral("Status"), this);
    mmstatus = new QPlainTextEdit(statusBox);
    mmstatus->setReadOnly(true);
    // The box has a fixed height of six text lines. StatusText() writes at most four, so the
    // height does not jump as the status changes.
    mmstatus->setFixedHeight(mmstatus->fontMetrics().lineSpacing() * 6);
    (new QVBoxLayout(statusBox))->addWidget(mmstatus);

    xconfirm = new QPushButton(QStringLiteral("Confirm"), this);
    xconfirm->setToolTip(QStringLiteral("Save the settings and exit."));
    // Enter in any field triggers Confirm.
    xconfirm->setDefault(true);
    xcancel = new QPushButton(QStringLiteral("Cancel"), this);
    xcancel->setToolTip(QStringLiteral("Cancel operation and quit."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xconfirm);
    buttons->addWidget(xcancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(service);
    layout->addWidget(station);
    layout->addLayout(testRow);
    layout->addWidget(statusBox);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    connect(xservicefile, &QPushButton::clicked, this, &TSetCentral::xservicefileClick);
    connect(xtest, &QPushButton::clicked, this, &TSetCentral::xtestClick);
    connect(xconfirm, &QPushButton::clicked, this, &TSetCentral::xconfirmClick);
    // Cancel closes without writing anything; settings are only saved by xconfirmClick().
    connect(xcancel, &QPushButton::clicked, this, &QDialog::reject);

    // load() already calls refreshStatus(), so the box has content before the first timer tick.
    load();
    // The link changes while the dialog is open: connected, waiting rows, last sync.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(1000);
    connect(m_statusTimer, &QTimer::timeout, this, &TSetCentral::refreshStatus);
    m_statusTimer->start();
}

// Fills the fields from the saved connection and station id. The station id is trimmed so that
// stray blanks in the settings are not shown.
void TSetCentral::load()
{
    const CentralConnInfo info = CentralConnInfo::fromSettings();
    edhost->setText(info.host);
    edport->setText(QString::number(info.port));
    eddatabase->setText(info.database);
    eduser->setText(info.user);
    edpassword->setText(info.password);
    edservicefile->setText(info.serviceFile);
    edservice->setText(info.service);
    const int mode = sslModes().indexOf(info.sslMode);
    // A saved TLS mode that is not in the list, including an empty one, selects "prefer".
    cbsslmode->setCurrentIndex(mode >= 0 ? mode : sslModes().indexOf(QStringLiteral("prefer")));
    edstation->setText(Setting::CentralStationId.get().trimmed());
    refreshStatus();
}

// Static, so it can be called without a dialog. An unconfigured status gives a single line.
// Otherwise it gives the connection line, the waiting count, the last sync time and, only when an
// offset is known, a clock line.
QString TSetCentral::StatusText(const CentralStatus &status)
{
    if (!status.configured)
        return QStringLiteral("No central server: this station keeps its cards and history on its own.");
    QStringList lines;
    // An empty reason while disconnected is shown as "not yet tried" rather than as a blank.
    lines << (status.connected ? QStringLiteral("Connected as station ") + status.stationId + QLatin1Char('.')
                               : QStringLiteral("Not connected (station ") + status.stationId + QStringLiteral("): ")
                                     + (status.reason.isEmpty() ? QStringLiteral("not yet tried") : status.reason));
    lines << QStringLiteral("Swipe changes waiting to be sent: %1").arg(status.waiting);
    lines << QStringLiteral("Last sync: ")
                 + (status.lastSync.isValid() ? status.lastSync.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                              : QStringLiteral("never"));
    // clockOffsetMs is optional. Without a value there is no clock line; with one, the warning
    // threshold is printed in whole seconds.
    if (status.clockOffsetMs) {
        QString clock = QStringLiteral("Clock offset to the server: ") + secondsText(*status.clockOffsetMs);
        if (status.clockWarning())
            clock += QStringLiteral(" (more than %1 s: set this PC's clock or the server's)")
                         .arg(CentralStatus::ClockWarningMs / 1000);
        lines << clock;
    }
    return lines.join(QLatin1Char('\n'));
}

void TSetCentral::refreshStatus()
{
    // This runs every second, whether or not anything changed.
    const QString text = StatusText(m_status ? m_status() : CentralStatus{});
    // Rewriting the same text would lose the operator's selection every second.
    if (mmstatus->toPlainText() != text)
        mmstatus->setPlainText(text);
}

void TSetCentral::xservicefileClick()
{
    // The file dialog opens at the field's current text. Cancelling it returns an empty string,
    // which leaves the field as it was.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Service file"), edservicefile->text(),
                                                      QStringLiteral("Service files (*.conf);;All files (*)"));
    if (!file.isEmpty())
        edservicefile->setText(file);
}

// Shows the error box first, then moves focus to the field, so the operator lands on the value to
// correct.
bool TSetCentral::refuse(QWidget *field, const QString &message)
{
    MessageBoxes::Error(this, message);
    field->setFocus();
    return false;
}

// Trimming writes back into the fields, so the operator sees exactly what will be tested or saved;
// the password is left as typed. The checks run in order: port, station id, half-filled
// connection, service file. Each failure reports its reason and returns nullopt.
std::optional<CentralConnInfo> TSetCentral::typedConnection()
{
    for (QLineEdit *field : {edhost, edport, eddatabase, eduser, edservicefile, edservice, edstation})
        field->setText(field->text().trimmed());
    CentralConnInfo info;
    info.host = edhost->text();
    info.database = eddatabase->text();
    info.user = eduser->text();
    info.password = edpassword->text();
    info.serviceFile = edservicefile->text();
    info.service = edservice->text();
    info.sslMode = cbsslmode->currentText();

    bool ok = false;
    // Empty or non-numeric text leaves ok false. "70000" parses, but the range test refuses it.
    info.port = edport->text().toInt(&ok);
    if (!ok || info.port < 1 || info.port > 65535) {
        refuse(edport, QStringLiteral("The port \"") + edport->text() + QStringLiteral("\" is invalid: give a number from 1 to 65535."));
        return std::nullopt;
    }
    // Empty is allowed here: the station then goes by the computer's name.
    const QString stationFault = edstation->text().isEmpty() ? QString() : CentralStationIdFault(edstation->text());
    if (!stationFault.isEmpty()) {
        refuse(edstation, QStringLiteral("The station id cannot be used: ") + stationFault + QLatin1Char('.'));
        return std::nullopt;
    }
    // Half a connection would leave the station looking for a server nobody named.
    if (!info.isConfigured() && (!info.user.isEmpty() || !info.password.isEmpty() || !info.serviceFile.isEmpty())) {
        refuse(edhost, QStringLiteral("Give the server's host or a service name, or clear the user name, password and "
                                      "service file for no central server."));
        return std::nullopt;
    }
    // Readability is checked only when a file is named, so a missing or unreadable file is caught
    // here and not at connect time.
    if (!info.serviceFile.isEmpty() && !QFileInfo(info.serviceFile).isReadable()) {
        refuse(edservicefile, QStringLiteral("The service file \"") + info.serviceFile + QStringLiteral("\" cannot be read."));
        return std::nullopt;
    }
    return info;
}

// Validates the fields, then probes the server on this thread with CentralCards::DefaultDeadlineMs
// as the deadline. The dialog waits for the probe to return.
void TSetCentral::xtestClick()
{
    const std::optional<CentralConnInfo> info = typedConnection();
    if (!info)
        return;
    // An empty connection is valid for saving, but there is nothing to test.
    if (!info->isConfigured()) {
        lbtest->setText(QStringLiteral("No server given."));
        return;
    }
    lbtest->setText(QStringLiteral("Connecting..."));
    // The button is disabled for the duration of the probe and enabled again whatever the result.
    xtest->setEnabled(false);
    CentralProbe probe;
    const CentralReply reply = ProbeCentralServer(*info, CentralCards::DefaultDeadlineMs, &probe);
    xtest->setEnabled(true);
    // On success the label shows the summary that the probe filled in; otherwise it shows the
    // reply's reason.
    lbtest->setText(reply.ok() ? probe.summary() : QStringLiteral("Cannot connect: ") + reply.reason);
}

// Nothing is saved unless typedConnection() accepts every field. The station id is stored as its
// trimmed text, which may be empty.
void TSetCentral::xconfirmClick()
{
    const std::optional<CentralConnInfo> info = typedConnection();
    if (!info)
        return;
    info->save();
    Setting::CentralStationId.set(edstation->text());
    accept();
}
