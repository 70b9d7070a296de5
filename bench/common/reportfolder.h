#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// The program folder a report benchmark reads: the one named as its first
// argument, or `scratch` filled by `generate` (timed, and said so with
// `generated`). Its databases are then open read-only as "att" and "src".
// Empty when either step fails; the reason is printed.
QString openReportFolder(const QStringList &arguments, const QString &scratch, const QString &generated,
                         const std::function<bool(const QString &folder)> &generate);

// Fills `folder` with punchkeep-gendata of the program folder `binDir`: office,
// two-session and night workgroups and a few persons in none, `swipes` a day on
// weekdays and the odd weekend, ending on `lastDay`, always the same rows.
bool GenerateReportData(const QString &binDir, const QString &folder, int persons, int days, int swipes, QDate lastDay);
