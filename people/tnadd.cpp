#include "tnadd.h"

#include "bmpfile.h"
#include "messageboxes.h"
#include "names.h"
#include "photopicture.h"
#include "stafftable.h"

#include <QCheckBox>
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
{
    setWindowTitle(QStringLiteral("Card Information"));

    xphoto = new QLabel(this);
    xphoto->setFixedSize(PhotoWidth, PhotoHeight);
    xphoto->setScaledContents(true);
    xphoto->setFrameShape(QFrame::Box);
    xphoto->setToolTip(QStringLiteral("Photo associated with the card number."));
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
    for (int port = 1; port <= 8; ++port) {
        auto *box = new QCheckBox(ports.label(port), access);
        box->setObjectName(QStringLiteral("cbcom%1").arg(port));
        cbcom[port - 1] = box;
        accessGrid->addWidget(box, (port - 1) % 4, (port - 1) / 4);
    }
    cboffline = new QCheckBox(QStringLiteral("Allow offline access"), this);
    cboffline->setVisible(false);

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

    QImage blank(PhotoWidth, PhotoHeight, QImage::Format_RGB888);
    blank.fill(Qt::white);
    showPhoto(blank);

    connect(xload, &QPushButton::clicked, this, &Tnadd::xloadClick);
    connect(xconfirm, &QPushButton::clicked, this, &Tnadd::xconfirmClick);
    connect(xdelete, &QPushButton::clicked, this, &Tnadd::xdeleteClick);
    connect(xcancel, &QPushButton::clicked, this, &Tnadd::xcancelClick);
}

void Tnadd::loadRow(const StaffRow &row)
{
    m_storedName = row.name;
    xname->setText(row.name);
    for (int i = 0; i < 8; ++i)
        cbcom[i]->setChecked(row.rights[i]);
    cboffline->setChecked(row.offline);
    const QImage photo = DecodeBmp(row.photo);
    if (!photo.isNull())
        showPhoto(photo);
}

bool Tnadd::loadPicture(const QString &path)
{
    if (PictureKindOf(path) == PictureKind::Other)
        return false;
    QString error;
    const QImage picture = LoadPictureFile(path, &error);
    if (picture.isNull()) {
        MessageBoxes::Error(this, QStringLiteral("The picture %1 cannot be loaded: %2")
                                      .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    m_loadedPhoto = StoredPhoto(picture);
    showPhoto(DecodeBmp(*m_loadedPhoto));
    return true;
}

CardEdit Tnadd::cardEdit() const
{
    CardEdit edit;
    edit.cardNo = ParseCardNumber(xcode->text());
    edit.name = xname->text();
    for (int i = 0; i < 8; ++i)
        edit.rights[i] = cbcom[i]->isChecked();
    edit.photo = m_loadedPhoto;
    return edit;
}

void Tnadd::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    xname->setFocus();
}

bool Tnadd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == xphoto && event->type() == QEvent::MouseButtonRelease) {
        xloadClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tnadd::xloadClick()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load Picture"), QString(), PictureFileFilter());
    if (!path.isEmpty())
        loadPicture(path);
}

void Tnadd::xconfirmClick()
{
    const QString name = TrimmedStaffName(xname->text());
    xname->setText(name);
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
    xname->clear();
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
