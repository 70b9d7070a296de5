// The report scope dialogs offscreen: first-run defaults, refused Confirms
// with their focus targets, remembered choices and the report command loop.
#include "databasefile.h"
#include "modalanswerer.h"
#include "radiogroup.h"
#include "recordquery.h"
#include "reportcommands.h"
#include "tsetlatescope.h"
#include "tsetnlatescope.h"
#include "tsetschedscope.h"
#include "tsetscope.h"
#include "twhoscope.h"
#include "testmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <memory>

namespace {

// Joins a path below PUNCHKEEP_SOURCE_DIR. An unset variable yields a path rooted at "/".
QString sourcePath(const QString &relative)
{
    return qEnvironmentVariable("PUNCHKEEP_SOURCE_DIR") + QLatin1Char('/') + relative;
}

// Returns the schema script text, or an empty string when the file cannot be opened; initTestCase
// checks this before building databases.
QString schema(const char *name)
{
    QFile f(sourcePath(QStringLiteral("store/schema/%1").arg(QLatin1String(name))));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Looks up a control by object name and aborts the whole test binary with qFatal if it is absent,
// so a renamed control stops every case rather than dereferencing null.
template<typename T>
T *child(QWidget *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// "dpto=-1 dtpSTDend=09:00 cbsat=on rbrange=on seOTmin=30 rgformat=2": sets controls
// by name; dates are days from today.
void apply(QWidget *dialog, const QString &actions)
{
    // Actions run left to right, which matters: "rbrange=on dpfrom=-40" enables the pickers before
    // setting them, and a later preset overrides earlier date choices.
    for (const QString &action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QByteArray name = action.section(QLatin1Char('='), 0, 0).toLatin1();
        const QString value = action.section(QLatin1Char('='), 1);
        QWidget *w = child<QWidget>(dialog, name.constData());
        // Time values must be "HH:mm"; a different form yields an invalid QTime. Date values are
        // whole days from today, so "-1" is yesterday.
        if (auto *time = qobject_cast<QTimeEdit *>(w))
            time->setTime(QTime::fromString(value, QStringLiteral("HH:mm")));
        else if (auto *date = qobject_cast<QDateEdit *>(w))
            date->setDate(QDate::currentDate().addDays(value.toInt()));
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->setChecked(value == QLatin1String("on")), button->clicked();
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            spin->setValue(value.toInt());
        else if (auto *group = qobject_cast<RadioGroup *>(w))
            group->setItemIndex(value.toInt());
        else
            qFatal("cannot set %s", name.constData());
    }
}

// Any kind other than scope, late or nlate, including "who", yields the who's-status dialog.
std::unique_ptr<QDialog> makeDialog(const QString &kind, QSqlDatabase src)
{
    if (kind == QLatin1String("scope"))
        return std::make_unique<TSetScope>(src);
    if (kind == QLatin1String("late"))
        return std::make_unique<TSetLateScope>(src);
    if (kind == QLatin1String("nlate"))
        return std::make_unique<TSetnLateScope>(src);
    return std::make_unique<Twhoscope>(src);
}

// Opens the same settings store the dialogs read and write, so tests can clear it, seed it and
// inspect it.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"));
}

} // namespace

class TestScopeDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstRunDefaults();
    void refusedConfirm_data();
    void refusedConfirm();
    void acceptedConfirm_data();
    void acceptedConfirm();
    void choicesAreRemembered();
    void presetsShowTheirDates_data();
    void presetsShowTheirDates();
    void namesakesAreChosenByCard();
    void unreadableSavedValues();
    void commandLoop();
    void noRecordRefusesCommand();
    void scheduleScopeKeepsWorkgroupAndRules();

private:
    // Attendance database with the recorder table, used by the report command tests.
    QSqlDatabase m_att;
    // System database with staffs and idtbl, which every dialog is built on.
    QSqlDatabase m_src;
    QTemporaryDir m_dir;
};

void TestScopeDialogs::initTestCase()
{
    // Requires a config directory chosen for the test, so clearing the store in init does not
    // touch the user's own settings where the platform honours XDG_CONFIG_HOME.
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"));
    QVERIFY2(!schema("attend.sql").isEmpty(), "the schema scripts are found through PUNCHKEEP_SOURCE_DIR");
    const QString att = m_dir.filePath(QStringLiteral("attend.mdb"));
    const QString src = m_dir.filePath(QStringLiteral("sysdat.mdb"));
    QVERIFY(DatabaseFile::CreateFromScript(att, schema("attend.sql")).ok());
    QVERIFY(DatabaseFile::CreateFromScript(src, schema("sysdat.sql")).ok());
    m_att = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("att"));
    m_att.setDatabaseName(att);
    m_src = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("src"));
    m_src.setDatabaseName(src);
    QVERIFY(m_att.open() && m_src.open());
    QSqlQuery q(m_src);
    // Bob (card 2) is inserted before Alice (card 1); the name list still shows Alice first.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (2, 'Bob Jones'), (1, 'Alice Smith')")));
}

void TestScopeDialogs::init()
{
    // Clearing before each case makes every dialog start from first-run defaults unless the case
    // seeds values itself. This clear covers settings only: database rows added by one case stay
    // for later ones.
    store().clear();
}

void TestScopeDialogs::firstRunDefaults()
{
    TSetScope scope(m_src);
    QCOMPARE(scope.windowTitle(), QStringLiteral("Scope of Report"));
    // With This Week chosen, both date pickers are disabled, yet To already shows today.
    QVERIFY(child<QRadioButton>(&scope, "rbthisweek")->isChecked());
    QVERIFY(!child<QDateEdit>(&scope, "dpfrom")->isEnabled());
    QVERIFY(!child<QDateEdit>(&scope, "dpto")->isEnabled());
    QCOMPARE(child<QDateEdit>(&scope, "dpto")->date(), QDate::currentDate());
    QVERIFY(child<QRadioButton>(&scope, "rballstaff")->isChecked());
    QVERIFY(!child<QComboBox>(&scope, "cbname")->isEnabled());
    QCOMPARE(child<QComboBox>(&scope, "cbname")->count(), 2);
    QCOMPARE(child<QComboBox>(&scope, "cbname")->currentText(), QStringLiteral("Alice Smith"));
    QCOMPARE(child<RadioGroup>(&scope, "rgformat")->itemText(), QStringLiteral(" AM/PMhh:mm:ss"));
    QCOMPARE(child<RadioGroup>(&scope, "rgscope")->itemText(), QStringLiteral("ALL"));
    QCOMPARE(child<RadioGroup>(&scope, "rgrecord")->itemText(), QStringLiteral("6"));
    QVERIFY(child<QCheckBox>(&scope, "cbenhance")->isChecked());
    QVERIFY(child<QCheckBox>(&scope, "cbpreview")->isChecked());
    QVERIFY(!child<QCheckBox>(&scope, "cbnewpage")->isChecked());
    QVERIFY(!child<QCheckBox>(&scope, "cbblank")->isChecked());
    // The first-in-last-out check box exists but is hidden in the plain scope dialog.
    QVERIFY(child<QCheckBox>(&scope, "cbfilo")->isHidden());
    apply(&scope, QStringLiteral("rbstaff=on rbrange=on"));
    QVERIFY(child<QComboBox>(&scope, "cbname")->isEnabled());
    QVERIFY(child<QDateEdit>(&scope, "dpfrom")->isEnabled());

    TSetLateScope late(m_src);
    QCOMPARE(child<QTimeEdit>(&late, "dtpSTDstart")->time(), QTime(9, 0));
    QCOMPARE(child<QTimeEdit>(&late, "dtpSTDend")->time(), QTime(17, 0));
    QVERIFY(!child<QCheckBox>(&late, "cbsat")->isChecked());
    QCOMPARE(child<QTimeEdit>(&late, "dtpSATstart")->time(), QTime(9, 0));
    QCOMPARE(child<QTimeEdit>(&late, "dtpSATend")->time(), QTime(13, 0));
    QCOMPARE(child<QSpinBox>(&late, "seOTmin")->value(), 15);
    QCOMPARE(child<QSpinBox>(&late, "seOTmul")->value(), 5);
    // The one-session late dialog has no records-per-line group at all, not just a hidden one.
    QVERIFY(!late.findChild<QWidget *>(QStringLiteral("rgrecord")));

    TSetnLateScope two(m_src);
    const QList<std::pair<const char *, QTime>> times{
        {"dtpSTDstart1", QTime(9, 0)},  {"dtpSTDend1", QTime(13, 0)}, {"dtpSTDstart2", QTime(14, 0)},
        {"dtpSTDend2", QTime(17, 30)},  {"dtpSATstart1", QTime(9, 0)}, {"dtpSATend1", QTime(13, 0)},
        {"dtpSATstart2", QTime(14, 0)}, {"dtpSATend2", QTime(15, 30)}};
    for (const auto &[name, time] : times)
        QCOMPARE(child<QTimeEdit>(&two, name)->time(), time);
    QVERIFY(!child<QCheckBox>(&two, "cbsat1")->isChecked());
    QVERIFY(!child<QCheckBox>(&two, "cbsat2")->isChecked());
    QCOMPARE(child<QSpinBox>(&two, "seOTmin")->value(), 15);

    Twhoscope who(m_src);
    QCOMPARE(who.windowTitle(), QStringLiteral("Who's status"));
    // Who's status defaults to a new page per category, while the plain scope dialog starts with
    // that box unchecked.
    QVERIFY(child<QCheckBox>(&who, "cbnewpage")->isChecked());
    QCOMPARE(child<QCheckBox>(&who, "cbnewpage")->text(), QStringLiteral("New page on new category"));
    QVERIFY(child<QCheckBox>(&who, "cbenhance")->isChecked());
    QVERIFY(child<QCheckBox>(&who, "cbpreview")->isChecked());
    QCOMPARE(child<RadioGroup>(&who, "rgrecord")->itemText(), QStringLiteral("6"));
    QCOMPARE(child<QPushButton>(&who, "WhoScope")->text(), QStringLiteral("Cancel"));
    QVERIFY(!child<QComboBox>(&who, "cbname")->isEnabled());
}

void TestScopeDialogs::refusedConfirm_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("message");

    // The pickers are disabled outside Range, so the focus goes to Range.
    QTest::newRow("one session: dates backwards under This Week") << QStringLiteral("late") << QStringLiteral("dpfrom=0 dpto=-1") << QStringLiteral("rbrange") << QStringLiteral("From, later than To");
    QTest::newRow("one session: dates backwards under Range") << QStringLiteral("late") << QStringLiteral("rbrange=on dpfrom=0 dpto=-1") << QStringLiteral("dpfrom") << QStringLiteral("From, later than To");
    // An end equal to its start is refused the same way as a backwards one.
    QTest::newRow("one session: end equal to start") << QStringLiteral("late") << QStringLiteral("dtpSTDend=09:00") << QStringLiteral("dtpSTDstart") << QStringLiteral("Standard, from");
    QTest::newRow("one session: Saturday backwards") << QStringLiteral("late") << QStringLiteral("cbsat=on dtpSATend=08:00") << QStringLiteral("dtpSATstart") << QStringLiteral("Saturday, from");
    // dpfrom=1 is tomorrow against To's default of today.
    QTest::newRow("two sessions: dates backwards") << QStringLiteral("nlate") << QStringLiteral("rbrange=on dpfrom=1") << QStringLiteral("dpfrom") << QStringLiteral("From, later than To");
    QTest::newRow("two sessions: session 1 backwards") << QStringLiteral("nlate") << QStringLiteral("dtpSTDend1=08:00") << QStringLiteral("dtpSTDstart1") << QStringLiteral("Standard, session 1 from");
    QTest::newRow("two sessions: session 2 backwards") << QStringLiteral("nlate") << QStringLiteral("dtpSTDend2=13:00") << QStringLiteral("dtpSTDstart2") << QStringLiteral("Standard, session 2 from");
    // Session 2 starting before session 1 is refused, while the accepted row "session 2 starting
    // inside session 1" shows overlap alone is allowed.
    QTest::newRow("two sessions: session 2 before session 1") << QStringLiteral("nlate") << QStringLiteral("dtpSTDstart2=08:00") << QStringLiteral("dtpSTDstart2") << QStringLiteral("Standard, session 2 from");
    QTest::newRow("two sessions: Saturday 1 backwards") << QStringLiteral("nlate") << QStringLiteral("cbsat1=on dtpSATend1=09:00") << QStringLiteral("dtpSATstart1") << QStringLiteral("Saturday, session 1 from");
    // A second Saturday session without the first is refused, with focus on the first session's
    // check box.
    QTest::newRow("two sessions: only Saturday session 2") << QStringLiteral("nlate") << QStringLiteral("cbsat2=on") << QStringLiteral("cbsat1") << QStringLiteral("Saturday, session 1");
    QTest::newRow("two sessions: Saturday 2 backwards") << QStringLiteral("nlate") << QStringLiteral("cbsat1=on cbsat2=on dtpSATend2=14:00") << QStringLiteral("dtpSATstart2") << QStringLiteral("Saturday, session 2 from");
    QTest::newRow("two sessions: Saturday 2 at Saturday 1 end") << QStringLiteral("nlate") << QStringLiteral("cbsat1=on cbsat2=on dtpSATstart2=13:00") << QStringLiteral("dtpSATstart2") << QStringLiteral("Saturday, session 2 from");
    // A reversed range printed pages of empty persons.
    QTest::newRow("plain scope: dates backwards") << QStringLiteral("scope") << QStringLiteral("rbrange=on dpfrom=3") << QStringLiteral("dpfrom") << QStringLiteral("From, later than To");
}

void TestScopeDialogs::refusedConfirm()
{
    QFETCH(QString, dialog);
    QFETCH(QString, actions);
    QFETCH(QString, focus);
    QFETCH(QString, message);
    std::unique_ptr<QDialog> d = makeDialog(dialog, m_src);
    // The dialog is shown and exposed so focusWidget() reflects real keyboard focus after the
    // refusal.
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    apply(d.get(), actions);
    // Created before the click, the answerer records the texts of message boxes raised during it;
    // exactly one refusal message is expected.
    ModalAnswerer answerer;
    child<QPushButton>(d.get(), "Button1")->click();
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("Invalid input: ") + message});
    QVERIFY(d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QWidget *target = child<QWidget>(d.get(), focus.toLatin1().constData());
    QWidget *focused = d->focusWidget();
    // Focus may sit on a child of the target, such as the inner editor of a date picker. The
    // failure message names the focused widget and its class.
    QVERIFY2(focused && (focused == target || target->isAncestorOf(focused)),
             qPrintable(focused ? focused->objectName() + QLatin1Char('/') + QString::fromLatin1(focused->metaObject()->className()) : QStringLiteral("none")));
    // Nothing was saved.
    QVERIFY(store().allKeys().isEmpty());
}

// These rows must confirm without any message and leave the dialog Accepted.
void TestScopeDialogs::acceptedConfirm_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("actions");

    QTest::newRow("plain scope, one-day range") << QStringLiteral("scope") << QStringLiteral("rbrange=on dpfrom=-3 dpto=-3");
    // Saturday times are not validated while Saturday is unchecked, so a backwards Saturday
    // session passes.
    QTest::newRow("one session, Saturday unchecked but backwards") << QStringLiteral("late") << QStringLiteral("dtpSATend=08:00");
    QTest::newRow("session 2 starting inside session 1") << QStringLiteral("nlate") << QStringLiteral("dtpSTDstart2=12:00");
    QTest::newRow("both Saturday sessions") << QStringLiteral("nlate") << QStringLiteral("cbsat1=on cbsat2=on");
    QTest::newRow("who's status") << QStringLiteral("who") << QStringLiteral("dpfrom=-30");
}

void TestScopeDialogs::acceptedConfirm()
{
    QFETCH(QString, dialog);
    QFETCH(QString, actions);
    std::unique_ptr<QDialog> d = makeDialog(dialog, m_src);
    apply(d.get(), actions);
    ModalAnswerer answerer;
    child<QPushButton>(d.get(), "Button1")->click();
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(d->result(), int(QDialog::Accepted));
}

void TestScopeDialogs::choicesAreRemembered()
{
    {
        // Scoped so this dialog is destroyed before the others read the saved values.
        TSetnLateScope two(m_src);
        apply(&two, QStringLiteral("rblastmonth=on rbstaff=on cbblank=on rgformat=3 rgscope=2 cbsat1=on cbsat2=on "
                                   "dtpSTDstart2=13:30 dtpSATend2=16:00 seOTmin=30 seOTmul=0 cbenhance=off"));
        child<QPushButton>(&two, "Button1")->click();
        QCOMPARE(two.result(), int(QDialog::Accepted));
        // The scope is computed against a fixed 15 March 2004 noon. Last month is therefore 1 to
        // 29 February, a leap year. rgformat index 3 maps to the " HH:mm" format of width 6.
        const ReportScope s = two.scope(QDateTime(QDate(2004, 3, 15), QTime(12, 0)));
        QCOMPARE(s.detailKind, 3);
        QCOMPARE(s.headerKind, 2);
        QCOMPARE(s.fromDate, QDateTime(QDate(2004, 2, 1), QTime(0, 0)));
        QCOMPARE(s.toDate, QDateTime(QDate(2004, 2, 29), QTime(0, 0)));
        QVERIFY(!s.allPersons);
        // The person combo was left at its first entry, so choosing one staff gives Alice Smith.
        QCOMPARE(s.personName, QStringLiteral("Alice Smith"));
        QCOMPARE(s.recordFormat, QStringLiteral(" HH:mm"));
        QCOMPARE(s.formatWidth, 6);
        QCOMPARE(s.recordsOfInterest, RecordsOfInterest::InOut);
        QCOMPARE(s.s2Start, QTime(13, 30));
        QVERIFY(s.sat1Enabled && s.sat2Enabled);
        QCOMPARE(s.sat2End, QTime(16, 0));
        QCOMPARE(s.otMinimum, 30);
        QCOMPARE(s.otMultiple, 0);
    }
    // The family shares the saved values: the one-session and plain dialogs
    // start from what the two-session dialog confirmed.
    TSetLateScope late(m_src);
    QVERIFY(child<QRadioButton>(&late, "rblastmonth")->isChecked());
    QVERIFY(child<QCheckBox>(&late, "cbblank")->isChecked());
    QVERIFY(!child<QCheckBox>(&late, "cbenhance")->isChecked());
    QCOMPARE(child<RadioGroup>(&late, "rgformat")->itemIndex(), 3);
    QCOMPARE(child<QSpinBox>(&late, "seOTmin")->value(), 30);
    QCOMPARE(child<QSpinBox>(&late, "seOTmul")->value(), 0);
    // The one-session end stays at its first-run 17:00: the two-session dialog's session times
    // come back only in the two-session dialog below.
    QCOMPARE(child<QTimeEdit>(&late, "dtpSTDend")->time(), QTime(17, 0));
    TSetnLateScope two(m_src);
    QVERIFY(child<QCheckBox>(&two, "cbsat2")->isChecked());
    QCOMPARE(child<QTimeEdit>(&two, "dtpSTDstart2")->time(), QTime(13, 30));

    // "Who's status" writes the page-break choice the others read.
    Twhoscope who(m_src);
    apply(&who, QStringLiteral("cbnewpage=on rgrecord=3 rgformat=1"));
    child<QPushButton>(&who, "Button1")->click();
    TSetScope plain(m_src);
    QVERIFY(child<QCheckBox>(&plain, "cbnewpage")->isChecked());
    // rgrecord index 3 in the who dialog is the "8 records per line" choice. It is stored as the
    // text "8" under PrintRecordsPerLine.
    QCOMPARE(child<RadioGroup>(&plain, "rgrecord")->itemText(), QStringLiteral("8"));
    QCOMPARE(child<RadioGroup>(&plain, "rgformat")->itemIndex(), 1);
    QCOMPARE(store().value(QStringLiteral("PrintRecordsPerLine")).toString(), QStringLiteral("8"));

    // Cancel saves nothing.
    apply(&plain, QStringLiteral("rball=on"));
    child<QPushButton>(&plain, "Button2")->click();
    // "3" is the date-range value already stored before Cancel, matching the Last Month confirmed
    // earlier. Cancel after choosing All leaves it unchanged.
    QCOMPARE(store().value(QStringLiteral("PrintDateRange")).toString(), QStringLiteral("3"));
}

void TestScopeDialogs::presetsShowTheirDates_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");

    const QDate today = QDate::currentDate();
    // dayOfWeek runs from 1 (Monday) to 7, so subtracting dayOfWeek - 1 gives this week's Monday.
    // For example, a Wednesday moves back two days.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    for (const char *dialog : {"scope", "late", "nlate"}) {
        const QString d = QString::fromLatin1(dialog);
        QTest::addRow("%s: this week", dialog) << d << QStringLiteral("rbthisweek") << monday << today;
        QTest::addRow("%s: last week", dialog) << d << QStringLiteral("rblastweek") << monday.addDays(-7) << monday.addDays(-1);
        QTest::addRow("%s: this month", dialog) << d << QStringLiteral("rbthismonth") << monthStart << today;
        // Last month runs from the first of the previous month to the day before this month's
        // first, so its length follows the calendar.
        QTest::addRow("%s: last month", dialog) << d << QStringLiteral("rblastmonth") << monthStart.addMonths(-1) << monthStart.addDays(-1);
    }
}

void TestScopeDialogs::presetsShowTheirDates()
{
    QFETCH(QString, dialog);
    QFETCH(QString, preset);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    std::unique_ptr<QDialog> d = makeDialog(dialog, m_src);
    // The range is first set to days -40 to -35, then a preset is chosen. The pickers must show
    // the preset's days, not the user's range.
    apply(d.get(), QStringLiteral("rbrange=on dpfrom=-40 dpto=-35 ") + preset + QStringLiteral("=on"));
    QCOMPARE(child<QDateEdit>(d.get(), "dpfrom")->date(), from);
    QCOMPARE(child<QDateEdit>(d.get(), "dpto")->date(), to);
    // Range gets back the days the user chose.
    apply(d.get(), QStringLiteral("rbrange=on"));
    QCOMPARE(child<QDateEdit>(d.get(), "dpfrom")->date(), QDate::currentDate().addDays(-40));
    QCOMPARE(child<QDateEdit>(d.get(), "dpto")->date(), QDate::currentDate().addDays(-35));
    // A preset saved by an earlier Confirm shows its days when the dialog opens.
    apply(d.get(), preset + QStringLiteral("=on"));
    ModalAnswerer answerer;
    child<QPushButton>(d.get(), "Button1")->click();
    QCOMPARE(answerer.texts(), QStringList());
    std::unique_ptr<QDialog> again = makeDialog(dialog, m_src);
    QCOMPARE(child<QDateEdit>(again.get(), "dpfrom")->date(), from);
    QCOMPARE(child<QDateEdit>(again.get(), "dpto")->date(), to);
}

void TestScopeDialogs::namesakesAreChosenByCard()
{
    QSqlQuery q(m_src);
    // Two staff share a name with cards inserted out of order. The list shows each namesake with
    // its card in brackets, sorted by card, while unique names keep no suffix.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO staffs (CARDNO, NAME) VALUES (10145, 'Anna Adams'), (10001, 'Anna Adams')")));
    const QStringList expected{QStringLiteral("Alice Smith"), QStringLiteral("Anna Adams [10001]"),
                               QStringLiteral("Anna Adams [10145]"), QStringLiteral("Bob Jones")};
    for (const QString &kind : {QStringLiteral("scope"), QStringLiteral("who")}) {
        std::unique_ptr<QDialog> d = makeDialog(kind, m_src);
        auto *names = child<QComboBox>(d.get(), "cbname");
        QStringList shown;
        for (int i = 0; i < names->count(); ++i)
            shown << names->itemText(i);
        QCOMPARE(shown, expected);
        apply(d.get(), QStringLiteral("rbstaff=on"));
        // Index 2 is "Anna Adams [10145]". The scope carries the bare name plus the card, and
        // PersonsInScope resolves to that one card, not to both namesakes.
        names->setCurrentIndex(2);
        const ReportScope s = kind == QLatin1String("who") ? static_cast<Twhoscope *>(d.get())->scope()
                                                           : static_cast<ScopeDialog *>(d.get())->scope();
        QCOMPARE(s.personName, QStringLiteral("Anna Adams"));
        QCOMPARE(s.personCard, std::optional<int>(10145));
        const std::optional<QList<ReportPerson>> persons = PersonsInScope(m_src, s);
        QVERIFY(persons);
        QCOMPARE(persons->size(), 1);
        QCOMPARE(persons->first().cardNo, 10145);
    }
    // Removes the namesakes so later cases see only the two original staff.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM staffs WHERE NAME = 'Anna Adams'")));
}

void TestScopeDialogs::unreadableSavedValues()
{
    // Each key holds text the dialog must not take as is: a time in words, a time with seconds, an
    // overtime minimum of 500, a negative multiple, and out-of-range range and format indexes.
    QSettings s = store();
    s.setValue(QStringLiteral("LastStdStart"), QStringLiteral("half past nine"));
    s.setValue(QStringLiteral("LastStdEnd"), QStringLiteral("18:30:00"));
    s.setValue(QStringLiteral("LastOtMinimum"), QStringLiteral("500"));
    s.setValue(QStringLiteral("LastOtMultiple"), QStringLiteral("-3"));
    s.setValue(QStringLiteral("PrintDateRange"), QStringLiteral("9"));
    s.setValue(QStringLiteral("PrintRecordsFormat"), QStringLiteral("7"));
    // Flushes the values so the dialog's own settings object reads them.
    s.sync();
    TSetLateScope late(m_src);
    QCOMPARE(child<QTimeEdit>(&late, "dtpSTDstart")->time(), QTime(9, 0));
    // "18:30:00" is still read as 18:30 despite its seconds. The wordy start falls back to 09:00,
    // 500 is held at 120, -3 becomes 0, and the bad indexes fall back to This Week and the first
    // format.
    QCOMPARE(child<QTimeEdit>(&late, "dtpSTDend")->time(), QTime(18, 30));
    QCOMPARE(child<QSpinBox>(&late, "seOTmin")->value(), 120);
    QCOMPARE(child<QSpinBox>(&late, "seOTmul")->value(), 0);
    QVERIFY(child<QRadioButton>(&late, "rbthisweek")->isChecked());
    QCOMPARE(child<RadioGroup>(&late, "rgformat")->itemIndex(), 0);
}

void TestScopeDialogs::commandLoop()
{
    QSqlQuery q(m_att);
    // A single recorder row keeps the command from refusing with "No record.";
    // noRecordRefusesCommand later deletes it.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, CARDNO, MODE, READER) VALUES ('2004-01-05 08:00:00.000', 255, 1, 1, 1)")));
    QSettings s = store();
    s.setValue(QStringLiteral("PrintRecordsScope"), QStringLiteral("2"));
    s.sync();

    // Confirm twice, then Cancel; each round sees the dialog with rgrecord hidden.
    int rounds = 0;
    QStringList hidden;
    // The command runs its dialog modally and blocks, so a timer polls every 20 ms for the active
    // modal dialog and presses its buttons from inside that loop.
    QTimer driver;
    driver.setInterval(20);
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Skips ticks with no modal dialog, or with one already closing, so each round is clicked
        // once.
        if (!dialog || !dialog->isVisible())
            return;
        hidden << (child<QWidget>(dialog, "rgrecord")->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
        // The first two rounds press Button1 (Confirm) and the third presses Button2 (Cancel),
        // which ends the loop.
        child<QPushButton>(dialog, ++rounds < 3 ? "Button1" : "Button2")->click();
    });
    driver.start();
    QList<ReportScope> scopes;
    // The callback is called once per confirmed round, and the return value counts the reports
    // run, so two confirms give 2.
    const int reports = RunReportCommand(ReportCommand::TotalHoursDetail, m_att, m_src, nullptr,
                                         [&](const ReportScope &scope) { scopes << scope; });
    QCOMPARE(reports, 2);
    QCOMPARE(scopes.size(), 2);
    QCOMPARE(hidden, QStringList(3, QStringLiteral("hidden")));
    for (const ReportScope &scope : scopes) {
        QVERIFY(scope.firstInLastOut);
        // Every scope carries the command's own first-in-last-out, detail and header settings; the
        // stored records-scope value "2" seeded above does not carry through.
        QCOMPARE(scope.detailKind, 1);
        QCOMPARE(scope.headerKind, 0);
    }
}

void TestScopeDialogs::noRecordRefusesCommand()
{
    QSqlQuery q(m_att);
    QVERIFY(q.exec(QStringLiteral("DELETE FROM recorder")));
    // With no recorder rows, the command must show "No record.", return 0 and never call the
    // report callback.
    ModalAnswerer answerer;
    bool ran = false;
    QCOMPARE(RunReportCommand(ReportCommand::Attendance, m_att, m_src, nullptr, [&](const ReportScope &) { ran = true; }), 0);
    QCOMPARE(answerer.texts(), QStringList{QStringLiteral("No record.")});
    QVERIFY(!ran);
}

void TestScopeDialogs::scheduleScopeKeepsWorkgroupAndRules()
{
    QSqlQuery q(m_src);
    // Night is inserted before Day, yet Day is listed at index 1, after a first entry at index 0
    // that gives an empty workgroup name.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO idtbl (descx) VALUES ('Night'), ('Day')")));
    {
        TSetSchedScope dialog(m_src);
        QCOMPARE(dialog.cbgroup->count(), 3);
        QCOMPARE(dialog.cbgroup->itemText(1), QStringLiteral("Day"));
        // First-run margins are 120 minutes early and 240 late, with a 5-minute grace.
        QCOMPARE(dialog.seearly->value(), 120);
        QCOMPARE(dialog.selate->value(), 240);
        QCOMPARE(dialog.segrace->value(), 5);
        QVERIFY(dialog.scope().workgroupName.isEmpty());
        // Index 2 is Night. The early margin and grace are changed, while the late margin keeps
        // its default.
        dialog.cbgroup->setCurrentIndex(2);
        dialog.seearly->setValue(30);
        dialog.segrace->setValue(0);
        child<QPushButton>(&dialog, "Button1")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ReportScope s = dialog.scope();
        QCOMPARE(s.workgroupName, QStringLiteral("Night"));
        QCOMPARE(s.schedule.earlyMarginMinutes, 30);
        QCOMPARE(s.schedule.lateMarginMinutes, 240);
        QCOMPARE(s.schedule.graceMinutes, 0);
    }
    // A new dialog opens with the confirmed early margin and grace.
    TSetSchedScope again(m_src);
    QCOMPARE(again.seearly->value(), 30);
    QCOMPARE(again.segrace->value(), 0);

    // A stored value out of range is kept within half a day.
    store().setValue(QStringLiteral("ScheduleLateMargin"), QStringLiteral("5000"));
    // 5000 is held at kMaxMinutes, which the comment above calls half a day.
    QCOMPARE(ScheduleRules::fromSettings().lateMarginMinutes, ScheduleRules::kMaxMinutes);
    // Clears the workgroups so later cases start without them.
    QVERIFY(q.exec(QStringLiteral("DELETE FROM idtbl")));
}

PUNCHKEEP_TEST_MAIN(TestScopeDialogs, QApplication)
#include "tst_scopedialogs.moc"
