/*
 * Builds the reader settings dialog in code, fills its controls from one ReaderRow, and reads them
 * back into a copy of that row in row(). Three rule slots enable or disable dependent controls:
 * the mode rule on each show and on mode changes, the model rule on the PL button's toggles, and
 * the shot rules at construction and on the capture and shot toggles. Fields the dialog has no
 * control for pass through row() unchanged from the stored copy.
 */
#include "tcommedit.h"

#include "names.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

Tcommedit::Tcommedit(const ReaderRow &row, const QStringList &lockTitles, const QStringList &devices, QWidget *parent)
    : QDialog(parent)
    , m_row(row)
{
    setWindowTitle(QStringLiteral("RFID reader"));
    auto *outer = new QVBoxLayout(this);
    frame = new QGroupBox(QStringLiteral("COM%1").arg(row.port), this);
    auto *frameLayout = new QVBoxLayout(frame);

    auto *options = new QGroupBox(QStringLiteral("Kelvoran's Reader Options"), frame);
    auto *optionsLayout = new QVBoxLayout(options);
    cbenable = new QCheckBox(QStringLiteral("Reader is connected"), options);
    cbenable->setToolTip(QStringLiteral("Checked if Kelvoran's RFID reader is connected to this communication port."));
    cbapb = new QCheckBox(QStringLiteral("Enable Anti Passback"), options);
    cbapb->setToolTip(QStringLiteral("Enable the Anti Passback feature on this reader."));
    auto *rgmodel = new QGroupBox(QStringLiteral("Reader Type"), options);
    auto *modelLayout = new QHBoxLayout(rgmodel);
    rbpl = new QRadioButton(ModelName(0), rgmodel);
    rbzt = new QRadioButton(ModelName(1), rgmodel);
    modelLayout->addWidget(rbpl);
    modelLayout->addWidget(rbzt);
    optionsLayout->addWidget(cbenable);
    optionsLayout->addWidget(cbapb);
    optionsLayout->addWidget(rgmodel);
    frameLayout->addWidget(options);

    auto *form = new QFormLayout;
    xtext = new QLineEdit(frame);
    xtext->setToolTip(QStringLiteral("Add a description to the reader for easy remember."));
    form->addRow(QStringLiteral("Description of the reader"), xtext);
    cbmode = new QComboBox(frame);
    cbmode->addItems({ModeName(0), ModeName(1), ModeName(2)});
    cbmode->setToolTip(QStringLiteral("Set the mode which will be logged into the database on each card reading."));
    form->addRow(QStringLiteral("Mode of operation"), cbmode);
    cblock = new QComboBox(frame);
    cblock->addItems(lockTitles);
    cblock->setToolTip(QStringLiteral("Set the lock that will response to the card reading action."));
    form->addRow(QStringLiteral("Present the authorised card, release lock on"), cblock);
    cbbypass = new QComboBox(frame);
    cbbypass->addItems(lockTitles);
    cbbypass->setToolTip(QStringLiteral("Set the lock which will response to the bypass switch press action."));
    form->addRow(QStringLiteral("Press the bypass switch, release lock on"), cbbypass);
    selock = new QSpinBox(frame);
    // The release time spins over 1 to 9; a stored value outside that range is clamped by setValue
    // when the row is filled in below.
    selock->setRange(1, 9);
    selock->setValue(1);
    form->addRow(QStringLiteral("Lock release time (in second)"), selock);
    cbdevice = new QComboBox(frame);
    cbdevice->setEditable(true);
    // The blank first entry stands for no explicit device; the tooltip names the default derived
    // from the port, e.g. port 1 gives /dev/ttyS0.
    cbdevice->addItem(QString());
    cbdevice->addItems(devices);
    cbdevice->setToolTip(QStringLiteral("The serial device of this port; empty means /dev/ttyS%1.").arg(row.port - 1));
    form->addRow(QStringLiteral("Serial device"), cbdevice);
    frameLayout->addLayout(form);

    auto *photo = new QGroupBox(QStringLiteral("Photo Capture Options"), frame);
    auto *photoLayout = new QVBoxLayout(photo);
    cbcapture = new QCheckBox(QStringLiteral("Capture on card read"), photo);
    cbcapture->setToolTip(QStringLiteral("Capture a photo when card is presented."));
    cbcapbypass = new QCheckBox(QStringLiteral("Capture on bypass pressed"), photo);
    cbcapbypass->setToolTip(QStringLiteral("Capture a photo when bypass pressed."));
    gbshots = new QGroupBox(QStringLiteral("Shot intervals"), photo);
    auto *shots = new QHBoxLayout(gbshots);
    rbsingle = new QRadioButton(QStringLiteral("Single Shot"), gbshots);
    rbmultiple = new QRadioButton(QStringLiteral("Multiple Shot"), gbshots);
    secaptime = new QSpinBox(gbshots);
    secaptime->setRange(1, 60);
    secaptime->setValue(5);
    shots->addWidget(rbsingle);
    shots->addWidget(rbmultiple);
    shots->addWidget(new QLabel(QStringLiteral("Every"), gbshots));
    shots->addWidget(secaptime);
    shots->addWidget(new QLabel(QStringLiteral("seconds"), gbshots));
    photoLayout->addWidget(cbcapture);
    photoLayout->addWidget(cbcapbypass);
    photoLayout->addWidget(gbshots);
    frameLayout->addWidget(photo);
    outer->addWidget(frame);

    xconfirm = new QPushButton(QStringLiteral("Confirm"), this);
    xconfirm->setToolTip(QStringLiteral("Confirm the settings and exit."));
    xcancel = new QPushButton(QStringLiteral("Cancel"), this);
    xcancel->setToolTip(QStringLiteral("Cancel the settings and exit."));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xconfirm);
    buttons->addWidget(xcancel);
    outer->addLayout(buttons);
    connect(xconfirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(xcancel, &QPushButton::clicked, this, &QDialog::reject);

    // Fill from the row.
    cbenable->setChecked(row.enabled);
    // A stored value outside a list shows as no selection and is kept as it
    // is: moved into range it would name a lock nobody set up.
    const auto select = [](QComboBox *list, int value) {
        // Example: a stored outPort of 12 against nine lock entries selects index -1, and row()
        // then returns 12 again.
        list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
    };
    select(cblock, row.outPort);
    select(cbbypass, row.bypassPort);
    select(cbmode, row.mode);
    xtext->setText(row.desc);
    selock->setValue(row.lockTime);
    cbapb->setChecked(row.antiPassback);
    (row.model == 0 ? rbpl : rbzt)->setChecked(true);
    cbcapture->setChecked(row.capture);
    // Bypass capture shows as on for any motion of 0 or more; -1 turns it off.
    cbcapbypass->setChecked(row.motion >= 0);
    (row.motion > 0 ? rbmultiple : rbsingle)->setChecked(true);
    // Only a repeat interval is copied into the spin box; for single shot or off it keeps its
    // default of 5.
    if (row.motion > 0)
        secaptime->setValue(row.motion);
    // On an editable combo this shows the stored device even when it is not among the listed
    // devices.
    cbdevice->setCurrentText(row.device);

    // The rules are connected only after filling, so the initial values trigger none of them; the
    // shot rules are then run once by hand.
    connect(cbmode, &QComboBox::currentIndexChanged, this, &Tcommedit::applyModeRule);
    connect(rbpl, &QRadioButton::toggled, this, &Tcommedit::applyModelRule);
    connect(cbcapbypass, &QCheckBox::toggled, this, &Tcommedit::applyShotRules);
    connect(rbmultiple, &QRadioButton::toggled, this, &Tcommedit::applyShotRules);
    applyShotRules();
    setFixedSize(sizeHint());
}

void Tcommedit::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Running the mode rule on every show means a CLOCK row opens with its lock fields cleared and
    // disabled.
    applyModeRule();
}

// A CLOCK reader logs attendance only: it drives no lock and keeps no passback state.
void Tcommedit::applyModeRule()
{
    const bool clock = cbmode->currentIndex() == 0;
    if (clock) {
        cbapb->setChecked(false);
        // Index 0 of both lock lists is port 0.
        cblock->setCurrentIndex(0);
        cbbypass->setCurrentIndex(0);
    }
    // The four controls are enabled again as soon as a mode other than CLOCK is picked.
    for (QWidget *w : {static_cast<QWidget *>(cbapb), static_cast<QWidget *>(cblock),
                       static_cast<QWidget *>(cbbypass), static_cast<QWidget *>(selock)})
        w->setEnabled(!clock);
}

void Tcommedit::applyModelRule()
{
    // Only PL readers get the lock lists and release time; choosing ZT disables them without
    // changing their values.
    const bool pl = rbpl->isChecked();
    cblock->setEnabled(pl);
    cbbypass->setEnabled(pl);
    selock->setEnabled(pl);
}

void Tcommedit::applyShotRules()
{
    // The interval controls matter only while bypass capture is on, and the seconds field only for
    // repeated shots.
    gbshots->setEnabled(cbcapbypass->isChecked());
    secaptime->setEnabled(rbmultiple->isChecked());
}

ReaderRow Tcommedit::row() const
{
    ReaderRow r = m_row;
    r.enabled = cbenable->isChecked();
    const auto picked = [](const QComboBox *list, int stored) {
        // Returns the stored value when nothing is selected, pairing with the fill step that
        // leaves out-of-range values unselected.
        return list->currentIndex() >= 0 ? list->currentIndex() : stored;
    };
    r.outPort = picked(cblock, m_row.outPort);
    r.bypassPort = picked(cbbypass, m_row.bypassPort);
    r.mode = picked(cbmode, m_row.mode);
    const QString desc = xtext->text().trimmed();
    // A blank or whitespace-only description falls back to the frame title, e.g. COM3.
    r.desc = desc.isEmpty() ? frame->title() : desc;
    r.lockTime = selock->value();
    r.antiPassback = cbapb->isChecked();
    r.model = rbpl->isChecked() ? 0 : 1;
    r.capture = cbcapture->isChecked();
    // Packs the capture choice into one number: bypass capture off gives -1, single shot 0,
    // multiple shot the interval, e.g. 5 seconds gives 5.
    r.motion = !cbcapbypass->isChecked() ? -1 : rbsingle->isChecked() ? 0 : secaptime->value();
    r.device = cbdevice->currentText().trimmed();
    return r;
}
