/*
 * Builds and runs the card editor: a photo box with its loader, the read-only card number, the
 * name, eight port boxes and, only after setStations, a station chooser. loadRow and loadPicture
 * fill it, and Confirm or Delete close it with Accepted. cardEdit then gathers the name, any newly
 * loaded photo and the rights into one CardEdit. A Delete differs from a Confirm only by
 * m_deleteRequested, which empties the name cardEdit hands over; showEvent clears it again. With
 * stations, cbstationChange swaps the boxes between stations through m_stationRights.
 */
#include "tnadd.h"

#include "bmpfile.h"
#include "messageboxes.h"
#include "names.h"
#include "photopicture.h"
#include "stafftable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

Tnadd::Tnadd(int cardNo, const PortLabels &ports, QWidget *parent)
    : QDialog(parent)
    , m_ports(ports)
{
    setWindowTitle(QStringLiteral("Card Information"));

    xphoto = new QLabel(this);
    xphoto->setFixedSize(PhotoWidth, PhotoHeight);
    xphoto->setScaledContents(true);
    xphoto->setFrameShape(QFrame::Box);
    xphoto->setToolTip(QStringLiteral("Photo associated with the card number."));
    // The filter turns a click on the photo into the same file dialog as Load Picture.
    xphoto->installEventFilter(this);
    xload = new QPushButton(QStringLiteral("Load Picture"), this);
    xload->setToolTip(QStringLiteral("Associate a picture to the card holder."));

    xcode = new QLineEdit(QString::number(cardNo), this);
    xcode->setReadOnly(true);
    xname = new QLineEdit(this);
    xname->setMaxLength(StaffNameLength);
    xname->setToolTip(QStringLiteral("Assoicate the card number with a name."));

    auto *access = new QGroupBox(QStringLiteral("Access Allowed"), this);
    access->setToolTip(QStringLiteral("Allow access control when the card is read on that communication port."));
    auto *accessGrid = new QGridLayout(access);
    // Ports fill two columns of four: port 1 goes to row 0 column 0 and port 6 to row 1 column 1,
    // while cbcom[port - 1] keeps the boxes in port order.
    for (int port = 1; port <= 8; ++port) {
        auto *box = new QCheckBox(ports.label(port), access);
        box->setObjectName(QStringLiteral("cbcom%1").arg(port));
        cbcom[port - 1] = box;
        accessGrid->addWidget(box, (port - 1) % 4, (port - 1) / 4);
    }
    // Both stay hidden: the offline box is set only by loadRow, and the station row appears only
    // when setStations gets a list.
    cboffline = new QCheckBox(QStringLiteral("Allow offline access"), this);
    cboffline->setVisible(false);
    lbstation = new QLabel(QStringLiteral("Station"), this);
    cbstation = new QComboBox(this);
    cbstation->setToolTip(QStringLiteral("The station whose access rights the boxes below grant."));
    lbstation->setVisible(false);
    cbstation->setVisible(false);

    xconfirm = new QPushButton(QStringLiteral("Confirm"), this);
    xconfirm->setToolTip(QStringLiteral("Confirm the change and exit."));
    xconfirm->setDefault(true);
    xdelete = new QPushButton(QStringLiteral("Delete"), this);
    xdelete->setToolTip(QStringLiteral("Remove the name from the card and exit."));
    xcancel = new QPushButton(QStringLiteral("Cancel"), this);
    xcancel->setToolTip(QStringLiteral("Cancel all changes and exit."));

    auto *photoColumn = new QVBoxLayout;
    photoColumn->addWidget(xphoto);
    photoColumn->addWidget(xload);
    photoColumn->addStretch();
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("Card Number"), xcode);
    fields->addRow(QStringLiteral("Name"), xname);
    fields->addRow(lbstation, cbstation);
    auto *right = new QVBoxLayout;
    right->addLayout(fields);
    right->addWidget(access);
    right->addWidget(cboffline);
    auto *top = new QHBoxLayout;
    top->addLayout(photoColumn);
    top->addLayout(right);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(xconfirm);
    buttons->addWidget(xdelete);
    buttons->addWidget(xcancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Until a row's photo or a picture is shown, the box is plain white at photo size.
    QImage blank(PhotoWidth, PhotoHeight, QImage::Format_RGB888);
    blank.fill(Qt::white);
    showPhoto(blank);

    connect(xload, &QPushButton::clicked, this, &Tnadd::xloadClick);
    connect(xconfirm, &QPushButton::clicked, this, &Tnadd::xconfirmClick);
    connect(xdelete, &QPushButton::clicked, this, &Tnadd::xdeleteClick);
    connect(xcancel, &QPushButton::clicked, this, &Tnadd::xcancelClick);
    // This fires only for the operator's picks, since setStations and the refused-pick path block
    // the combo's signals while they set its index.
    connect(cbstation, &QComboBox::currentIndexChanged, this, &Tnadd::cbstationChange);
}

void Tnadd::setStations(const QStringList &stations, StationRights::Reader readRights)
{
    // Without stations the station row stays hidden and the boxes hold only the loaded row's
    // rights.
    if (stations.isEmpty())
        return;
    m_stationRights.setStations(stations, std::move(readRights));
    {
        // Blocked so that filling the list does not call cbstationChange and ask for rights before
        // any are wanted; index 0 is this station.
        const QSignalBlocker quiet(cbstation);
        cbstation->clear();
        cbstation->addItems(stations);
        cbstation->setCurrentIndex(0);
    }
    lbstation->setVisible(true);
    cbstation->setVisible(true);
}

std::array<bool, 8> Tnadd::shownRights() const
{
    std::array<bool, 8> rights{};
    for (int i = 0; i < 8; ++i)
        rights[i] = cbcom[i]->isChecked();
    return rights;
}

void Tnadd::cbstationChange(int index)
{
    // The ticks shown so far go to choose along with the new station; it answers with that
    // station's rights, or with nothing and an error text.
    const QString station = cbstation->itemText(index);
    QString error;
    const std::optional<std::array<bool, 8>> rights = m_stationRights.choose(station, shownRights(), &error);
    if (!rights) {
        MessageBoxes::Error(this, QStringLiteral("The rights at ") + station
                                      + QStringLiteral(" cannot be read from the central server: ") + error);
        // On failure the combo goes back to the station still shown, quietly so this handler does
        // not run again; the boxes keep their ticks.
        const QSignalBlocker quiet(cbstation);
        cbstation->setCurrentIndex(cbstation->findText(m_stationRights.shown()));
        return;
    }
    // Another station's readers are not known here: its ports go by their numbers.
    const PortLabels numbers;
    const PortLabels &labels = m_stationRights.isHere(station) ? m_ports : numbers;
    // Labels and ticks are set together, so each box names the port whose right it shows.
    for (int i = 0; i < 8; ++i) {
        cbcom[i]->setText(labels.label(i + 1));
        cbcom[i]->setChecked((*rights)[i]);
    }
}

void Tnadd::loadRow(const StaffRow &row)
{
    // Kept for the Delete question, which names the card as stored.
    m_storedName = row.name;
    xname->setText(row.name);
    for (int i = 0; i < 8; ++i)
        cbcom[i]->setChecked(row.rights[i]);
    cboffline->setChecked(row.offline);
    // A photo that does not decode leaves the box as it was, blank for a new editor.
    const QImage photo = DecodeBmp(row.photo);
    if (!photo.isNull())
        showPhoto(photo);
}

bool Tnadd::loadPicture(const QString &path)
{
    // A path whose extension is not a picture's is refused at once, without a message.
    if (PictureKindOf(path) == PictureKind::Other)
        return false;
    QString error;
    const QImage picture = LoadPictureFile(path, &error);
    if (picture.isNull()) {
        MessageBoxes::Error(this, QStringLiteral("The picture %1 cannot be loaded: %2")
                                      .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    // The stored bytes are decoded again for display, so the box shows what cardEdit will hand
    // over rather than the file as read.
    m_loadedPhoto = StoredPhoto(picture);
    showPhoto(DecodeBmp(*m_loadedPhoto));
    return true;
}

CardEdit Tnadd::cardEdit() const
{
    CardEdit edit;
    // The number comes back from the read-only box that the constructor filled from cardNo.
    edit.cardNo = ParseCardNumber(xcode->text());
    edit.name = m_deleteRequested ? QString() : xname->text();
    // Empty unless a loadPicture succeeded during this editor's life; loadRow never sets it.
    edit.photo = m_loadedPhoto;
    // The boxes' ticks are what m_stationRights.fill receives as the rights of the station shown.
    m_stationRights.fill(edit, shownRights());
    return edit;
}

void Tnadd::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Shown again after a refused write: the operator decides anew.
    m_deleteRequested = false;
    xname->setFocus();
}

bool Tnadd::eventFilter(QObject *watched, QEvent *event)
{
    // Only a button release on the photo is taken; returning true keeps the event from the label.
    if (watched == xphoto && event->type() == QEvent::MouseButtonRelease) {
        xloadClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tnadd::xloadClick()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Picture"), QString(), PictureFileFilter());
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty())
        loadPicture(path);
}

void Tnadd::xconfirmClick()
{
    // The trimmed name goes back into the box, so what the operator sees is what cardEdit will
    // return.
    const QString name = TrimmedStaffName(xname->text());
    xname->setText(name);
    // An empty name would read as Delete in cardEdit, so Confirm refuses it and the dialog stays
    // open.
    if (name.isEmpty()) {
        MessageBoxes::Error(this, QStringLiteral("Incorrect name."));
        xname->setFocus();
        return;
    }
    accept();
}

void Tnadd::xdeleteClick()
{
    // The name as stored, not as it may have been retyped since.
    const QString name = m_storedName.isEmpty() ? xname->text().trimmed() : m_storedName;
    if (!MessageBoxes::ConfirmOkCancel(this, QStringLiteral("Delete the card information of ") + name + QStringLiteral(" [")
                                                 + xcode->text() + QStringLiteral("]?")))
        return;
    // The name stays in the box, so a refused delete shows the card as it was.
    m_deleteRequested = true;
    accept();
}

void Tnadd::xcancelClick()
{
    reject();
}

void Tnadd::showPhoto(const QImage &image)
{
    xphoto->setPixmap(QPixmap::fromImage(image));
}
