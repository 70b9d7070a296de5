// Mail: the settings command and the mail panel of the status bar.
#include "tpunchkeep.h"

#include "mailrun.h"
#include "station.h"
#include "tsetemail.h"

#include <QAction>
#include <QLabel>

void TPunchkeep::setupEmail()
{
    connect(&m_station, &Station::mailStatusChanged, this, [this](const QString &text, const QString &reason) {
        statusMail->setText(text);
        // The reason behind "Email sent failure." for whoever has to mend it,
        // kept through the retries until a mail goes out.
        statusMail->setToolTip(reason);
    });
    Action7->setEnabled(true);
    connect(Action7, &QAction::triggered, this, &TPunchkeep::Action7Execute);
}

void TPunchkeep::Action7Execute()
{
    TSetEmail dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // Whatever failed may work now: no waiting out a back-off.
        m_station.mail().settingsConfirmed();
        m_station.ArmEmailTimer();
    }
}
