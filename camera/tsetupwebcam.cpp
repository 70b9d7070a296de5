/*
 * Builds the Webcam Setup dialog on top of a TCapture. The constructor lists the device names
 * after a "NOT USED" entry, preselects the stored CamSource and shows devices that exist but
 * cannot be opened. Changing the combo box selects that device in the capture session at once and
 * refreshes the option list. Clicking an option opens its dialog through TCapture::ShowOption, and
 * Confirm stores the combo text in the setting. Cancel stores nothing but leaves the device last
 * selected in the session. exec ends at once without showing the dialog when no device was listed.
 */
#include "tsetupwebcam.h"

#include "messageboxes.h"
#include "settingvalues.h"
#include "tcapture.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {
// Always the first entry when devices exist; choosing it stores an empty source.
const QString kNotUsed = QStringLiteral("NOT USED");
}

TSetupWebcam::TSetupWebcam(TCapture &capture, QWidget *parent)
    : QDialog(parent)
    , m_capture(capture)
{
    setWindowTitle(QStringLiteral("Webcam Setup"));
    auto *grid = new QGridLayout(this);
    cblist = new QComboBox(this);
    cblist->setEditable(true);
    cblist->setMinimumWidth(260);
    // A typed name is kept as typed, never added to the list.
    cblist->setInsertPolicy(QComboBox::NoInsert);
    lboption = new QListWidget(this);
    lboption->setFixedHeight(90);
    xconfirm = new QPushButton(QStringLiteral("Confirm"), this);
    xcancel = new QPushButton(QStringLiteral("Cancel"), this);
    xconfirm->setDefault(true);
    grid->addWidget(new QLabel(QStringLiteral("Video Source"), this), 0, 0);
    grid->addWidget(cblist, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Options"), this), 1, 0, Qt::AlignTop);
    grid->addWidget(lboption, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xconfirm);
    buttons->addWidget(xcancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    // Devices there but not to be opened are named with the reason, so that a
    // missing group membership does not pass for a missing webcam.
    const QStringList names = m_capture.VideoDeviceNames(false);
    m_unusable = m_capture.session().catalog().unusableDevices();
    lbunusable = new QLabel(m_unusable.join(QLatin1Char('\n')), this);
    lbunusable->setObjectName(QStringLiteral("lbunusable"));
    lbunusable->setWordWrap(true);
    lbunusable->setVisible(!m_unusable.isEmpty());
    grid->addWidget(lbunusable, 2, 1);
    // With no names the combo box stays empty, and m_noDevice makes exec report the problem
    // instead of showing the dialog.
    if (names.isEmpty()) {
        m_noDevice = true;
    } else {
        cblist->addItem(kNotUsed);
        cblist->addItems(names);
        // Example: an empty setting selects NOT USED; a setting that exactly matches a listed
        // name, case included, selects that entry; any other text is placed in the edit field
        // without being added to the list.
        const QString source = Setting::CamSource.get();
        const int listed = cblist->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (source.isEmpty())
            cblist->setCurrentIndex(0);
        else if (listed >= 0)
            cblist->setCurrentIndex(listed);
        else
            cblist->setCurrentText(source); // a name typed by hand, or a webcam not plugged in now
    }
    connect(cblist, &QComboBox::currentIndexChanged, this, &TSetupWebcam::cblistChange);
    // A typed name is tried once the typing is done, not at every key.
    connect(cblist->lineEdit(), &QLineEdit::editingFinished, this, &TSetupWebcam::cblistChange);
    connect(lboption, &QListWidget::itemClicked, this, &TSetupWebcam::lboptionClick);
    connect(xconfirm, &QPushButton::clicked, this, &TSetupWebcam::xconfirmClick);
    connect(xcancel, &QPushButton::clicked, this, &QDialog::reject);
    // The size is fixed from the hint only after every widget is placed, so the height includes
    // the unusable-device label when it is visible.
    setFixedSize(sizeHint());
}

int TSetupWebcam::exec()
{
    if (m_noDevice) {
        // The stored source is cleared so the station does not keep a webcam that is not there.
        Setting::CamSource.set(QString());
        MessageBoxes::Error(parentWidget(), m_unusable.isEmpty() ? QStringLiteral("No webcam device.")
                                                                 : QStringLiteral("No webcam device.\n\n")
                                                                       + m_unusable.join(QLatin1Char('\n')));
        // setResult keeps result() in step with the value returned.
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void TSetupWebcam::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The options are filled on every show because they depend on the device the session has
    // selected at that moment.
    fillOptions();
}

void TSetupWebcam::fillOptions()
{
    lboption->clear();
    lboption->addItems(m_capture.options());
}

void TSetupWebcam::cblistChange()
{
    if (m_capture.VideoDeviceNames(false).isEmpty())
        return;
    const QString text = cblist->currentText();
    const bool none = text == kNotUsed || text.isEmpty();
    // A half-typed name is no device to switch to; only "Confirm" keeps it.
    if (!none && cblist->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        return;
    const std::optional<CaptureDeviceInfo> current = m_capture.session().selectedDevice();
    // Both the index signal and editingFinished can fire for one change. This check makes the
    // second call do nothing, as it also does when NOT USED meets no selected device or the text
    // names the device already selected.
    if ((none && !current) || (current && current->name == text))
        return;
    m_capture.SelectDevices(none ? QString() : text, QString());
    m_capture.hide();
    fillOptions();
}

void TSetupWebcam::lboptionClick()
{
    if (QListWidgetItem *item = lboption->currentItem())
        m_capture.ShowOption(item->text());
}

void TSetupWebcam::xconfirmClick()
{
    const QString text = cblist->currentText();
    // Confirm stores whatever text is shown, including a typed name that is not in the list.
    Setting::CamSource.set(text == kNotUsed ? QString() : text);
    accept();
}
