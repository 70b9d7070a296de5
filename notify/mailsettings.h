#pragma once

#include "mailmessage.h"

#include <QString>

// Where and how the station's mail goes, as the operator set it (the EmailXxx
// values of Setting). Read afresh for every mail, so a change made while mail
// is queued counts for the next one.
struct MailSettings
{
    QString server; // "host" or "host:port"
    SmtpSecurity security = SmtpSecurity::None;
    QString user; // empty: no login
    QString password;
    QString caFile; // certificates to trust; empty: the system's
    QString recipients; // addresses separated by ; or ,
    QString sender;
    bool sendCapture = false; // attach the swipe's snapshot

    // A store written before EmailSecurity existed keeps its EmailUseTls
    // choice: true was STARTTLS.
    static MailSettings read();
    void write() const;

    SmtpAccount account() const { return {server, security, user, password, caFile}; }

    bool operator==(const MailSettings &) const = default;
};
