// Mail: the settings command and the timer that sends the queue.
#include "tpunchkeep.h"

#include "mailrun.h"
#include "tsetemail.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

void TPunchkeep::setupEmail()
{
    m_mailRun = new MailRun(m_ds, this);
    connect(m_mailRun, &MailRun::statusChanged, this, [this](const QString &text) {
        statusMail->setText(text);
        // The reason behind "Email sent failure." for whoever has to mend it.
        statusMail->setToolTip(text == MailRun::failureText() ? m_mailRun->lastError() : QString());
    });
    connect(m_mailRun, &MailRun::finished, this, &TPunchkeep::ArmEmailTimer);
    connect(emailtimer, &QTimer::timeout, this, &TPunchkeep::emailtimerTimer);
    Action7->setEnabled(true);
    connect(Action7, &QAction::triggered, this, &TPunchkeep::Action7Execute);
}

void TPunchkeep::Action7Execute()
{
    TSetEmail dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        ArmEmailTimer();
}

void TPunchkeep::emailtimerTimer()
{
    emailtimer->stop();
    // The pass runs on its own and re-arms the timer when it ends.
    m_mailRun->start();
}
