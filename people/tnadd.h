#pragma once

#include "cardregistration.h"

#include <QDialog>

#include <array>

class PortLabels;
class QCheckBox;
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

    QLabel *xphoto = nullptr;
    QPushButton *xload = nullptr;
    QLineEdit *xcode = nullptr;
    QLineEdit *xname = nullptr;
    std::array<QCheckBox *, 8> cbcom{};
    QCheckBox *cboffline = nullptr;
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

    std::optional<QByteArray> m_loadedPhoto;
    QString m_storedName;
};
