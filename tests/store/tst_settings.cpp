/*
 * Checks the settings helpers against the real QSettings store. Tests write raw text or call the
 * Write*Setting helpers, then read back through Read*Setting or through QSettings directly. init
 * clears the store before every test, so neither test slots nor data rows see values left by
 * earlier ones. The tables show how stored text turns into int, bool and QTime values, and when
 * the given default wins instead.
 */
#include "settings.h"
#include "testmain.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Settings live in a private config folder for the whole run.
class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void storedTextReadBack_data();
    void storedTextReadBack();
    void writesAreText();
    void timesOfDay_data();
    void timesOfDay();
    void storeFileLocation();

private:
    void storeRaw(const QString &name, const QString &text);
};

void TestSettings::initTestCase()
{
    // On this platform, user-scope native settings files go under XDG_CONFIG_HOME, which
    // storeFileLocation relies on. Without it set, the tests would write outside the test folder.
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
}

void TestSettings::init()
{
    // Clearing the same organisation and application names that the helpers use empties the whole
    // store.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep")).clear();
}

void TestSettings::storeRaw(const QString &name, const QString &text)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
    // Stores the value as text, so the read helpers have to parse it.
    s.setValue(name, text);
}

void TestSettings::storedTextReadBack_data()
{
    QTest::addColumn<QString>("stored"); // null: value missing
    QTest::addColumn<int>("intDefault");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("boolDefault");
    QTest::addColumn<bool>("asBool");
    // A missing value returns both defaults unchanged.
    QTest::newRow("missing") << QString() << 640 << 640 << true << true;
    // Rows with bad text set the bool default to false. They check that the int default comes back
    // and that such text is not read as true.
    QTest::newRow("garbage") << "abc" << 640 << 640 << false << false;
    // Any nonzero integer reads as true, so 2 and -12 are true, and 0 is false.
    QTest::newRow("one") << "1" << 640 << 1 << false << true;
    QTest::newRow("two is true") << "2" << 640 << 2 << false << true;
    QTest::newRow("zero") << "0" << 640 << 0 << true << false;
    QTest::newRow("negative") << "-12" << 0 << -12 << false << true;
    QTest::newRow("explicit plus") << "+7" << 0 << 7 << false << true;
    // Empty text behaves like a missing value, so both defaults come back.
    QTest::newRow("empty") << "" << 15 << 15 << true << true;
    QTest::newRow("fraction") << "1.5" << 15 << 15 << false << false;
    // 4294967296 is 2^32, which does not fit an int, so the default 5 is returned.
    QTest::newRow("beyond 32 bits") << "4294967296" << 5 << 5 << false << false;
}

void TestSettings::storedTextReadBack()
{
    QFETCH(QString, stored);
    QFETCH(int, intDefault);
    QFETCH(int, asInt);
    QFETCH(bool, boolDefault);
    QFETCH(bool, asBool);
    // A null stored string leaves the key unwritten, and init has already removed any earlier
    // value.
    if (!stored.isNull())
        storeRaw(QStringLiteral("Value"), stored);
    QCOMPARE(ReadIntSetting(QStringLiteral("Value"), intDefault), asInt);
    QCOMPARE(ReadBoolSetting(QStringLiteral("Value"), boolDefault), asBool);
}

void TestSettings::writesAreText()
{
    WriteBoolSetting(QStringLiteral("HideOnStartup"), true);
    WriteIntSetting(QStringLiteral("FormWidth"), -3);
    WriteStrSetting(QStringLiteral("EmailSender"), QString());
    WriteTimeSetting(QStringLiteral("LastStdEnd"), QTime(17, 30));
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
    // Booleans are stored as 1, ints as decimal text and times as hh:mm:ss, all read back here as
    // strings.
    QCOMPARE(s.value(QStringLiteral("HideOnStartup")).toString(), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("FormWidth")).toString(), QStringLiteral("-3"));
    QCOMPARE(s.value(QStringLiteral("LastStdEnd")).toString(), QStringLiteral("17:30:00"));
    // An existing empty text is not the default.
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailSender"), QStringLiteral("x@y")), QString());
    // A key that was never written gives the default.
    QCOMPARE(ReadStrSetting(QStringLiteral("EmailRecipant"), QStringLiteral("x@y")), QStringLiteral("x@y"));
    QCOMPARE(ReadTimeSetting(QStringLiteral("LastStdEnd"), QTime(9, 0)), QTime(17, 30));
}

void TestSettings::timesOfDay_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QTime>("expected");
    const QTime fallback(17, 0);
    QTest::newRow("missing") << QString() << fallback;
    QTest::newRow("empty") << "" << fallback;
    // Hours past 23 and text that is not a time both fall back to the default.
    QTest::newRow("out of range") << "25:99" << fallback;
    QTest::newRow("not a time") << "soon" << fallback;
    // Single-digit parts are accepted, and the seconds may be left off.
    QTest::newRow("short components") << "9:0:0" << QTime(9, 0);
    QTest::newRow("no seconds") << "17:30" << QTime(17, 30);
    // A trailing AM/PM converts to 24 hours: 5:30 PM is 17:30, 12:15 AM is 00:15, and 13 with PM
    // is rejected.
    QTest::newRow("twelve-hour") << "5:30:00 PM" << QTime(17, 30);
    QTest::newRow("midnight am") << "12:15:00 AM" << QTime(0, 15);
    QTest::newRow("thirteen pm") << "13:00 PM" << fallback;
    QTest::newRow("seconds") << "08:07:06" << QTime(8, 7, 6);
}

void TestSettings::timesOfDay()
{
    QFETCH(QString, stored);
    QFETCH(QTime, expected);
    if (!stored.isNull())
        storeRaw(QStringLiteral("LastStdEnd"), stored);
    QCOMPARE(ReadTimeSetting(QStringLiteral("LastStdEnd"), QTime(17, 0)), expected);
}

void TestSettings::storeFileLocation()
{
    WriteIntSetting(QStringLiteral("FormTop"), 12);
    // The file is named after the organisation and application under XDG_CONFIG_HOME, which shows
    // the store went to the test folder.
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kelvoran/Punchkeep.conf")));
}

PUNCHKEEP_TEST_MAIN(TestSettings, QCoreApplication)
#include "tst_settings.moc"
