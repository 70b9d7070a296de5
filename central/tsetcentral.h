#pragma once

#include "centralstatus.h"
#include "conninfo.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// "Central Server": where the central PostgreSQL server is, how to log in, this
// station's id there, a connection test and what the link is doing now.
class TSetCentral final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSetCentral)
public:
    using StatusSource = std::function<CentralStatus()>;
    explicit TSetCentral(StatusSource status, QWidget *parent = nullptr);

    // The status as the dialog shows it.
    static QString StatusText(const CentralStatus &status);
    // The connection the fields describe; nullopt, the operator told why, when they cannot be one.
    std::optional<CentralConnInfo> typedConnection();

    void xtestClick();
    void xconfirmClick();

    QLineEdit *edhost = nullptr;
    QLineEdit *edport = nullptr;
    QLineEdit *eddatabase = nullptr;
    QLineEdit *eduser = nullptr;
    QLineEdit *edpassword = nullptr;
    QLineEdit *edservicefile = nullptr;
    QPushButton *xservicefile = nullptr;
    QLineEdit *edservice = nullptr;
    QComboBox *cbsslmode = nullptr;
    QLineEdit *edstation = nullptr;
    QPushButton *xtest = nullptr;
    QLabel *lbtest = nullptr;
    QPlainTextEdit *mmstatus = nullptr;
    QPushButton *xconfirm = nullptr;
    QPushButton *xcancel = nullptr;

private:
    void load();
    void refreshStatus();
    void xservicefileClick();
    // Shows `message` as an error and focuses `field`; always false.
    bool refuse(QWidget *field, const QString &message);

    StatusSource m_status;
    QTimer *m_statusTimer = nullptr;
};
