/*
 * Moves the mail settings between a MailSettings value and the stored Setting values, one Setting
 * per field, so that read and write are each other's inverse for every field.
 */
#include "mailsettings.h"

#include "settingvalues.h"

MailSettings MailSettings::read()
{
    MailSettings s;
    s.server = Setting::EmailSmtpServer.get();
    const int security = Setting::EmailSecurity.get();
    // An EmailSecurity value outside None..Tls is not trusted; the older EmailUseTls flag decides
    // instead, true giving StartTls and false None.
    if (security >= int(SmtpSecurity::None) && security <= int(SmtpSecurity::Tls))
        s.security = SmtpSecurity(security);
    else
        s.security = Setting::EmailUseTls.get() ? SmtpSecurity::StartTls : SmtpSecurity::None;
    s.user = Setting::EmailUser.get();
    s.password = Setting::EmailPassword.get();
    s.caFile = Setting::EmailCaFile.get();
    s.recipients = Setting::EmailRecipant.get();
    s.sender = Setting::EmailSender.get();
    s.sendCapture = Setting::EmailSendCapture.get();
    return s;
}

void MailSettings::write() const
{
    Setting::EmailSmtpServer.set(server);
    Setting::EmailSecurity.set(int(security));
    // Kept for a build that knows only this value.
    Setting::EmailUseTls.set(security != SmtpSecurity::None);
    Setting::EmailUser.set(user);
    Setting::EmailPassword.set(password);
    Setting::EmailCaFile.set(caFile);
    Setting::EmailRecipant.set(recipients);
    Setting::EmailSender.set(sender);
    Setting::EmailSendCapture.set(sendCapture);
}
