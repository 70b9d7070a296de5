/*
 * Keeps each setting as text in the per-user native store, opening the store afresh on every read
 * and write. Writes go through writeText, which makes the store's file owner-only before it sets
 * the value and syncs. Reads go through readText, which returns a null string for a missing key
 * and an empty, non-null one for an empty value. The typed readers fall back to their default when
 * nothing is stored or the text does not parse. Times are written as HH:mm:ss and read back by
 * ParseTimeOfDay, which also accepts 12-hour forms.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace {

QSettings openStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
}

// The store holds the mail server password: only its owner may read it. A new
// file is made private before anything is written to it; the store's later
// rewrites keep the permissions of the file they replace.
void keepPrivate(const QString &path)
{
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // NewOnly creates the file empty with owner-only permissions, and does nothing if the file
        // appeared meanwhile.
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
        return;
    }
    // Any bit beyond the owner's read and write resets the file, for example 0644, whose group and
    // other read bits are set, becomes 0600.
    if ((QFile::permissions(path) & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser)) != 0)
        QFile::setPermissions(path, ownerOnly);
}

void writeText(const QString &name, const QString &text)
{
    QSettings store = openStore();
    keepPrivate(store.fileName());
    store.setValue(name, text);
    store.sync();
}

// A stored value as text, or a null string when it is missing.
QString readText(const QString &name)
{
    const QSettings store = openStore();
    const QVariant v = store.value(name);
    if (!v.isValid())
        return {};
    // An empty stored value must stay distinguishable from a missing one.
    const QString text = v.toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

bool parseInt(const QString &text, int &out)
{
    bool ok = false;
    // Trimmed base-10 text, so " 12 " gives 12, while "1.5" or "" fail and leave out unchanged.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

} // namespace

bool ReadBoolSetting(const QString &name, bool defaultValue)
{
    int v = 0;
    const QString text = readText(name);
    if (text.isNull() || !parseInt(text, v))
        return defaultValue;
    // Any nonzero number reads as true, so a stored "2" gives true.
    return v != 0;
}

void WriteBoolSetting(const QString &name, bool value)
{
    writeText(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

int ReadIntSetting(const QString &name, int defaultValue)
{
    int v = defaultValue;
    const QString text = readText(name);
    if (text.isNull() || !parseInt(text, v))
        return defaultValue;
    return v;
}

void WriteIntSetting(const QString &name, int value)
{
    writeText(name, QString::number(value));
}

QString ReadStrSetting(const QString &name, const QString &defaultValue)
{
    const QString text = readText(name);
    return text.isNull() ? defaultValue : text;
}

void WriteStrSetting(const QString &name, const QString &value)
{
    writeText(name, value);
}

QTime ReadTimeSetting(const QString &name, QTime defaultValue)
{
    // A missing value is a null string, which the pattern cannot match, so it yields the default.
    const QTime t = ParseTimeOfDay(readText(name));
    return t.isValid() ? t : defaultValue;
}

void WriteTimeSetting(const QString &name, QTime value)
{
    writeText(name, value.toString(QStringLiteral("HH:mm:ss")));
}

QTime ParseTimeOfDay(const QString &text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\s*:\\s*(\\d{1,2})(?:\\s*:\\s*(\\d{1,2}))?\\s*([AaPp][Mm])?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    int h = m.captured(1).toInt();
    const int min = m.captured(2).toInt();
    const int sec = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString half = m.captured(4).toUpper();
    if (!half.isEmpty()) {
        if (h < 1 || h > 12)
            return {};
        // The 12-hour form maps to 24-hour time: 12 AM gives 0, 12 PM gives 12, 5 PM gives 17.
        h = (h % 12) + (half == QLatin1String("PM") ? 12 : 0);
    }
    // Without AM/PM the hour must already be 0–23, so "24:00" is refused.
    if (h > 23 || min > 59 || sec > 59)
        return {};
    return QTime(h, min, sec);
}
