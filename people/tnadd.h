#pragma once

#include "cardregistration.h"
#include "names.h"

#include <QDialog>

#include "stationrights.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct StaffRow;

// The card editor: one card's name, access rights and photo. It writes
// nothing itself; a confirmed editor hands its values over as a CardEdit.
class Tnadd final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tnadd)

public:
    Tnadd(int cardNo, const PortLabels &ports, QWidget *parent = nullptr);

    // Fills the editor from the card's stored row.
    void loadRow(const StaffRow &row);
    // Reads a picture file into the photo box; false when it could not be read
    // (the operator has been told why) or its extension is not a picture's.
    bool loadPicture(const QString &path);
    // The values to write after an OK result; an empty name means Delete.
    CardEdit cardEdit() const;

    // With a central server: the right boxes edit the rights at the station
    // chosen; `stations` starts with this one, whose rights are the loaded row's.
    void setStations(const QStringList &stations, StationRights::Reader readRights);

    QLabel *xphoto = nullptr;
    QPushButton *xload = nullptr;
    QLineEdit *xcode = nullptr;
    QLineEdit *xname = nullptr;
    std::array<QCheckBox *, 8> cbcom{};
    QCheckBox *cboffline = nullptr;
    QLabel *lbstation = nullptr;
    QComboBox *cbstation = nullptr;
    QPushButton *xconfirm = nullptr;
    QPushButton *xdelete = nullptr;
    QPushButton *xcancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void xloadClick();
    void xconfirmClick();
    void xdeleteClick();
    void xcancelClick();
    void showPhoto(const QImage &image);
    void cbstationChange(int index);
    std::array<bool, 8> shownRights() const;

    PortLabels m_ports;
    StationRights m_stationRights;
    bool m_deleteRequested = false;

    std::optional<QByteArray> m_loadedPhoto;
    QString m_storedName;
};
