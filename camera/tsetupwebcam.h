#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class TCapture;

// "Webcam Setup": which webcam the station uses, with its option dialogs.
// The choice previews in the capture control at once; "Confirm" stores it.
class TSetupWebcam final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetupWebcam)
public:
    explicit TSetupWebcam(TCapture &capture, QWidget *parent = nullptr);

    // Without any webcam the dialog says so and ends as cancelled, unseen.
    int exec() override;

    QComboBox *cblist = nullptr;
    QListWidget *lboption = nullptr;
    QPushButton *xconfirm = nullptr;
    QPushButton *xcancel = nullptr;
    QLabel *lbunusable = nullptr; // devices present that cannot be opened, with why

    void xconfirmClick();
    void lboptionClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cblistChange();
    void fillOptions();

    TCapture &m_capture;
    bool m_noDevice = false;
    QStringList m_unusable;
};
