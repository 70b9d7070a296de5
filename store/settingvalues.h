#pragma once

#include "settings.h"

#include <QString>
#include <QTime>

// One setting of the per-user store: its stored name, its type and the value a
// reader gets while nothing is stored. Read afresh at every get(), never cached,
// so a value written anywhere is seen by the next read everywhere.
template <typename T>
class SettingValue
{
public:
    SettingValue(const char *key, T byDefault) : m_key(key), m_default(std::move(byDefault)) {}

    QString key() const { return QString::fromLatin1(m_key); }
    const T &defaultValue() const { return m_default; }
    T get() const;
    // Whether anything is stored under the key, whatever it holds.
    bool isStored() const { return !ReadStrSetting(key(), QString()).isNull(); }
    void set(const T &value) const;

private:
    const char *m_key;
    T m_default;
};

template <>
inline bool SettingValue<bool>::get() const { return ReadBoolSetting(key(), m_default); }
template <>
inline void SettingValue<bool>::set(const bool &value) const { WriteBoolSetting(key(), value); }
template <>
inline int SettingValue<int>::get() const { return ReadIntSetting(key(), m_default); }
template <>
inline void SettingValue<int>::set(const int &value) const { WriteIntSetting(key(), value); }
template <>
inline QString SettingValue<QString>::get() const { return ReadStrSetting(key(), m_default); }
template <>
inline void SettingValue<QString>::set(const QString &value) const { WriteStrSetting(key(), value); }
template <>
inline QTime SettingValue<QTime>::get() const { return ReadTimeSetting(key(), m_default); }
template <>
inline void SettingValue<QTime>::set(const QTime &value) const { WriteTimeSetting(key(), value); }

// Every setting of the station. Names are the stored ones, misspellings
// included ("InfoWidhtLock", "EmailRecipant"): stored settings must keep working.
namespace Setting {

// The main window.
inline const SettingValue<bool> HideOnStartup{"HideOnStartup", false};
inline const SettingValue<int> FormTop{"FormTop", 0};
inline const SettingValue<int> FormLeft{"FormLeft", 0};
inline const SettingValue<int> FormWidth{"FormWidth", 640};
inline const SettingValue<int> FormHeight{"FormHeight", 480};
inline const SettingValue<bool> FormMaximize{"FormMaximize", false};
// Heights of the clock row and the record grid as the operator split them; -1 until then.
inline const SettingValue<int> FormClockHeight{"FormClockHeight", -1};
inline const SettingValue<int> FormGridHeight{"FormGridHeight", -1};
// Record grid column widths, in grid order.
inline const SettingValue<int> InfoWidthLogs{"InfoWidthLogs", 180};
inline const SettingValue<int> InfoWidthCard{"InfoWidthCard", 160};
inline const SettingValue<int> InfoWidthMode{"InfoWidthMode", 100};
inline const SettingValue<int> InfoWidthReader{"InfoWidthReader", 100};
inline const SettingValue<int> InfoWidthLock{"InfoWidhtLock", 100};

// The webcam.
inline const SettingValue<bool> CamEnable{"CamEnable", false};
inline const SettingValue<QString> CamSource{"CamSource", QString()};

// Mail.
inline const SettingValue<bool> EmailEnabled{"EmailEnabled", false};
inline const SettingValue<bool> EmailStaffOnly{"EmailStaffOnly", true};
inline const SettingValue<QString> EmailSmtpServer{"EmailSmtpServer", QString()};
inline const SettingValue<QString> EmailRecipant{"EmailRecipant", QString()};
inline const SettingValue<QString> EmailSender{"EmailSender", QString()};
inline const SettingValue<QString> EmailUser{"EmailUser", QString()};
inline const SettingValue<QString> EmailPassword{"EmailPassword", QString()};
// What an older build stored instead of EmailSecurity; true was STARTTLS.
inline const SettingValue<bool> EmailUseTls{"EmailUseTls", false};
// 0 none, 1 STARTTLS, 2 TLS (port 465); absent: EmailUseTls decides.
inline const SettingValue<int> EmailSecurity{"EmailSecurity", -1};
// Certificates the mail server's is checked against; empty: the system's.
inline const SettingValue<QString> EmailCaFile{"EmailCaFile", QString()};
inline const SettingValue<bool> EmailSendCapture{"EmailSendCapture", false};
// One key, two defaults, as the station has always had them: the mail timer
// reads a missing value as "each record" (a pass every second), while the
// settings dialog proposes 30 minutes to someone setting mail up for the first
// time. Whatever the dialog stores is what the timer then uses.
inline const SettingValue<int> EmailIntervalsForTimer{"EmailIntervals", 0};
inline const SettingValue<int> EmailIntervalsInDialog{"EmailIntervals", 30};

// The readers setup window.
inline const SettingValue<int> SetupFormTop{"SetupFormTop", 0};
inline const SettingValue<int> SetupFormLeft{"SetupFormLeft", 0};
inline const SettingValue<int> SetupFormWidth{"SetupFormWidth", 640};
inline const SettingValue<int> SetupFormHeight{"SetupFormHeight", 240};
// Reader grid column widths, in grid order.
inline const SettingValue<int> SetupWidthPortNo{"SetupWidthPortNo", 60};
inline const SettingValue<int> SetupWidthEnable{"SetupWidthEnable", 60};
inline const SettingValue<int> SetupWidthDesc{"SetupWidthDesc", 150};
inline const SettingValue<int> SetupWidthMode{"SetupWidthMode", 100};
inline const SettingValue<int> SetupWidthLock{"SetupWidthLock", 100};
inline const SettingValue<int> SetupWidthBypass{"SetupWidthBypass", 100};
inline const SettingValue<int> SetupWidthRelease{"SetupWidthRelease", 100};
inline const SettingValue<int> SetupWidthApb{"SetupWidthApb", 100};
inline const SettingValue<int> SetupWidthModel{"SetupWidthModel", 100};
inline const SettingValue<int> SetupWidthCapture{"SetupWidthCapture", 100};
inline const SettingValue<int> SetupWidthMotion{"SetupWidthMotion", 100};
inline const SettingValue<int> SetupWidthDevice{"SetupWidthDevice", 150};
inline const SettingValue<int> SetupWidthStatus{"SetupWidthStatus", 220};

// Report scopes and print options.
inline const SettingValue<int> PrintDateRange{"PrintDateRange", 0};
inline const SettingValue<bool> PrintBlankLines{"PrintBlankLines", false};
// The report and late scopes start without page breaks; Who's IN/OUT, one
// short list per day, starts with them.
inline const SettingValue<bool> PrintBreakPage{"PrintBreakPage", false};
inline const SettingValue<bool> PrintBreakPageWho{"PrintBreakPage", true};
inline const SettingValue<bool> PrintEnhance{"PrintEnhance", true};
inline const SettingValue<bool> PrintPreviewOnly{"PrintPreviewOnly", true};
inline const SettingValue<bool> PrintFILO{"PrintFILO", false};
inline const SettingValue<int> PrintRecordsScope{"PrintRecordsScope", 0};
// Six times fit a line of most printouts; the time-log printout, whose lines
// hold nothing else, takes eight.
inline const SettingValue<int> PrintRecordsPerLine{"PrintRecordsPerLine", 6};
inline const SettingValue<int> PrintRecordsPerLineTimeLogs{"PrintRecordsPerLine", 8};
inline const SettingValue<int> PrintRecordsFormat{"PrintRecordsFormat", 0};

// Working hours of the attendance scopes.
inline const SettingValue<QTime> LastStdStart{"LastStdStart", QTime(9, 0)};
inline const SettingValue<QTime> LastStdEnd{"LastStdEnd", QTime(17, 0)};
inline const SettingValue<bool> LastSatEnable{"LastSatEnable", false};
inline const SettingValue<QTime> LastSatStart{"LastSatStart", QTime(9, 0)};
inline const SettingValue<QTime> LastSatEnd{"LastSatEnd", QTime(13, 0)};
inline const SettingValue<int> LastOtMinimum{"LastOtMinimum", 15};
inline const SettingValue<int> LastOtMultiple{"LastOtMultiple", 5};
inline const SettingValue<QTime> LastStdStart1{"LastStdStart1", QTime(9, 0)};
inline const SettingValue<QTime> LastStdEnd1{"LastStdEnd1", QTime(13, 0)};
inline const SettingValue<QTime> LastStdStart2{"LastStdStart2", QTime(14, 0)};
inline const SettingValue<QTime> LastStdEnd2{"LastStdEnd2", QTime(17, 30)};
inline const SettingValue<bool> LastSatEnable1{"LastSatEnable1", false};
inline const SettingValue<QTime> LastSatStart1{"LastSatStart1", QTime(9, 0)};
inline const SettingValue<QTime> LastSatEnd1{"LastSatEnd1", QTime(13, 0)};
inline const SettingValue<bool> LastSatEnable2{"LastSatEnable2", false};
inline const SettingValue<QTime> LastSatStart2{"LastSatStart2", QTime(14, 0)};
inline const SettingValue<QTime> LastSatEnd2{"LastSatEnd2", QTime(15, 30)};

// The schedule report, in minutes: how long before a session's start and after
// its end a swipe still belongs to it, and how late a first IN may be.
inline const SettingValue<int> ScheduleEarlyMargin{"ScheduleEarlyMargin", 120};
inline const SettingValue<int> ScheduleLateMargin{"ScheduleLateMargin", 240};
inline const SettingValue<int> ScheduleGrace{"ScheduleGrace", 5};

// The central server several stations share; no host and no service: none.
inline const SettingValue<QString> CentralHost{"CentralHost", QString()};
inline const SettingValue<int> CentralPort{"CentralPort", 5432};
inline const SettingValue<QString> CentralDatabase{"CentralDatabase", QStringLiteral("punchkeep")};
inline const SettingValue<QString> CentralUser{"CentralUser", QString()};
// Kept like the mail password: the settings file is its owner's only.
inline const SettingValue<QString> CentralPassword{"CentralPassword", QString()};
// A PostgreSQL service file and the service in it, instead of the fields above.
inline const SettingValue<QString> CentralServiceFile{"CentralServiceFile", QString()};
inline const SettingValue<QString> CentralService{"CentralService", QString()};
// libpq's sslmode: disable, prefer, require, verify-ca, verify-full.
inline const SettingValue<QString> CentralSslMode{"CentralSslMode", QStringLiteral("prefer")};
// This station's name at the site; empty: the machine's host name.
inline const SettingValue<QString> CentralStationId{"CentralStationId", QString()};

} // namespace Setting
