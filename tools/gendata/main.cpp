// punchkeep-gendata: fills a program folder's databases with made-up staff,
// reader descriptions, workgroups and swipes (IN/OUT/CLOCK over several
// readers, granted, refused and unregistered cards, bypass rows), oldest first.
// Most persons work office hours, some two sessions, some nights (22:00 to
// 06:00, their OUT on the next morning), and a few are in no workgroup.

#include "databasefile.h"
#include "snapshotname.h"
#include "tdsrc.h"
#include "timetext.h"
#include "workgroupstore.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// Created on first use and shared by every message, so all output to stderr goes through one
// buffer in order.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

struct Reader
{
    // The port whose rights a swipe on this reader is checked against.
    int port;
    const char *description;
    int mode; // 0 CLOCK, 1 IN, 2 OUT
    // The value written as LOCK for a granted swipe. With 0, every swipe on this reader is stored
    // with LOCK 0.
    int lockPort;
};

// Front door in and out, a time clock in the canteen, a warehouse door.
constexpr Reader kReaders[] = {
    {1, "Front Door In", 1, 1},
    {2, "Front Door Out", 2, 1},
    {3, "Canteen Clock", 0, 0},
    {4, "Warehouse", 1, 4},
};

// 20 first names times 16 last names give 320 distinct names before main adds a number.
const char *const kFirst[] = {"Anna", "Ben", "Chloe", "David", "Elena", "Farid", "Grace", "Hugo", "Ines", "Jonas",
                              "Kira", "Liam", "Maya", "Noah", "Olga", "Pavel", "Quinn", "Rosa", "Sven", "Tara"};
const char *const kLast[] = {"Adams", "Berger", "Costa", "Dubois", "Eriksen", "Fischer", "Garcia", "Hansen",
                             "Ivanova", "Jensen", "Kowalski", "Larsen", "Moreau", "Novak", "Olsen", "Petrov"};

// The workgroups persons are spread over, by person number modulo 10.
enum class Shift { Office, Split, Night, None };

// Slots 0 to 5 give Office, 6 and 7 Split, 8 Night and 9 None; for example, person 18 gets Night
// and person 29 gets None.
Shift shiftOf(int person)
{
    const int slot = person % 10;
    return slot <= 5 ? Shift::Office : slot <= 7 ? Shift::Split : slot == 8 ? Shift::Night : Shift::None;
}

struct Person
{
    int card;
    QString name;
    // Nine slots, so that ports 1 to 8 can be used as indexes directly; slot 0 stays false.
    bool rights[9] = {};
    Shift shift = Shift::Office;
};

// Office 08:00-17:00 and Split 08:00-12:00 + 13:00-17:00 on weekdays with the
// usual public holidays, Night 22:00-06:00 from Monday to Friday. Returns the
// workgroup ids by shift (0 for none), or nothing when the store refuses.
std::optional<std::array<qint64, 4>> makeWorkgroups(QSqlDatabase src, QDate first, QDate last)
{
    WorkgroupStore store(src);
    // Indexed by the Shift value. The slot for None stays 0, and that 0 is stored as TIMEGRP for
    // persons without a workgroup.
    std::array<qint64, 4> ids{};
    const struct
    {
        Shift shift;
        const char *name;
        QList<std::pair<QTime, QTime>> hours;
        bool holidays;
    } groups[] = {
        {Shift::Office, "Office", {{QTime(8, 0), QTime(17, 0)}}, true},
        {Shift::Split, "Split", {{QTime(8, 0), QTime(12, 0)}, {QTime(13, 0), QTime(17, 0)}}, true},
        {Shift::Night, "Night", {{QTime(22, 0), QTime(6, 0)}}, false},
    };
    for (const auto &g : groups) {
        const QString name = QString::fromLatin1(g.name);
        // A group that is already stored is reused as it stands: no sessions or holidays are added
        // to it, so a rerun adds no duplicates.
        if (const std::optional<Workgroup> existing = store.findByName(name)) {
            ids[size_t(g.shift)] = existing->id; // kept from an earlier run with --append
            continue;
        }
        qint64 id = 0;
        // Any refusal stops the whole setup; main then reports src.lastError().
        if (store.add(name, &id) != WorkgroupRefusal::None)
            return std::nullopt;
        ids[size_t(g.shift)] = id;
        for (const auto &[from, to] : g.hours) {
            WorkSession session;
            session.groupId = id;
            session.from = from;
            session.to = to;
            session.description = name;
            session.days = 31;
            if (store.addSession(session) != WorkgroupRefusal::None)
                return std::nullopt;
        }
        if (!g.holidays)
            continue;
        // A range that crosses the turn of a year gets the three holidays in both years.
        for (int year = first.year(); year <= last.year(); ++year) {
            for (const auto &[month, day, what] : {std::tuple{1, 1, "New Year"}, std::tuple{5, 1, "Labour Day"},
                                                   std::tuple{12, 25, "Christmas"}}) {
                if (store.addHoliday(id, QDate(year, month, day), QString::fromLatin1(what)) != WorkgroupRefusal::None)
                    return std::nullopt;
            }
        }
    }
    return ids;
}

struct Swipe
{
    QDateTime time;
    bool bypass;
    int card;
    int maker;
    const Reader *reader;
    int lock;
};

// Draws a 120x160 image in a random hue with the person's initials and returns it encoded as BMP.
// Each call takes one value from rng, so whether photos are drawn changes every random value that
// follows.
QByteArray photoOf(const Person &p, QRandomGenerator &rng)
{
    QImage img(120, 160, QImage::Format_RGB32);
    img.fill(QColor::fromHsv(int(rng.bounded(360)), 90, 220));
    {
        QPainter painter(&img);
        painter.setPen(Qt::black);
        QFont f = painter.font();
        f.setPixelSize(40);
        painter.setFont(f);
        const QStringList parts = p.name.split(QLatin1Char(' '));
        // value() returns an empty string for a missing part, so a one-word name gets one initial.
        painter.drawText(img.rect(), Qt::AlignCenter, parts.value(0).left(1) + parts.value(1).left(1));
    }
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bmp;
}

// Draws the card number and the time on a 160x120 image and writes it as JPEG; returns whether the
// write succeeded.
bool writeSnapshot(const QString &path, const Swipe &s)
{
    QImage img(160, 120, QImage::Format_RGB32);
    img.fill(QColor(40, 60, 90));
    QPainter painter(&img);
    painter.setPen(Qt::white);
    painter.drawText(img.rect(), Qt::AlignCenter,
                     QStringLiteral("%1\n%2").arg(s.card).arg(s.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    // The painter is ended here, so the drawing is finished before the image is written.
    painter.end();
    QImageWriter writer(path, "jpeg");
    return writer.write(img);
}

// Runs a query that is already prepared and bound, and prints the driver's error when it fails.
bool exec(QSqlQuery &q)
{
    if (q.exec())
        return true;
    err() << "punchkeep-gendata: " << q.lastError().text() << '\n';
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QGuiApplication is created, so drawing works without a display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv); // fonts for the drawn photos and snapshots
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills attend.mdb and sysdat.mdb of a program folder with made-up staff and swipes.\n"
        "Rows = persons x days x swipes, plus a few unregistered and bypass rows."));
    parser.addHelpOption();
    const QCommandLineOption folderOpt(QStringLiteral("folder"), QStringLiteral("Program folder (default: this program's)."),
                                       QStringLiteral("dir"));
    const QCommandLineOption personsOpt(QStringLiteral("persons"), QStringLiteral("Registered persons (default 50)."),
                                        QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption daysOpt(QStringLiteral("days"), QStringLiteral("Days of swipes, ending today (default 30)."),
                                     QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption swipesOpt(QStringLiteral("swipes"), QStringLiteral("Swipes per person and day (default 4)."),
                                       QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption endOpt(QStringLiteral("end"), QStringLiteral("Last day, yyyy-MM-dd (default today)."),
                                    QStringLiteral("date"));
    const QCommandLineOption snapOpt(QStringLiteral("snapshots"),
                                     QStringLiteral("Write JPEG snapshots for the newest n rows (default 0)."),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption appendOpt(QStringLiteral("append"),
                                       QStringLiteral("Keep the rows already stored instead of replacing them."));
    parser.addOptions({folderOpt, personsOpt, daysOpt, swipesOpt, endOpt, snapOpt, seedOpt, appendOpt});
    parser.process(app);

    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false, ok5 = false;
    const int persons = parser.value(personsOpt).toInt(&ok1);
    const int days = parser.value(daysOpt).toInt(&ok2);
    const int perDay = parser.value(swipesOpt).toInt(&ok3);
    const int snapshots = parser.value(snapOpt).toInt(&ok4);
    const quint32 seed = parser.value(seedOpt).toUInt(&ok5);
    const QDate end = parser.isSet(endOpt) ? QDate::fromString(parser.value(endOpt), Qt::ISODate) : QDate::currentDate();
    // persons must be between 1 and 100000. days, swipes and snapshots may be 0; with days at 0 no
    // swipe rows are made. A bad value exits with code 2.
    if (!ok1 || !ok2 || !ok3 || !ok4 || !ok5 || persons < 1 || persons > 100000 || days < 0 || perDay < 0
        || snapshots < 0 || !end.isValid()) {
        err() << "punchkeep-gendata: invalid option value\n";
        return 2;
    }

    // By default the folder is the one that holds this program.
    const QString folder = parser.isSet(folderOpt) ? parser.value(folderOpt) : QCoreApplication::applicationDirPath();
    const QDir dir(folder);
    const QDir binDir(QCoreApplication::applicationDirPath());
    // mkpath also succeeds when the folder already exists.
    if (!dir.mkpath(QStringLiteral("photos"))) {
        err() << "punchkeep-gendata: cannot create " << dir.filePath(QStringLiteral("photos")) << '\n';
        return 1;
    }
    // A fresh folder gets the blank copies that lie beside this program.
    for (const QString &blank : {DatabaseFile::attendanceBlank(), DatabaseFile::systemBlank()})
        if (!dir.exists(blank))
            QFile::copy(binDir.filePath(blank), dir.filePath(blank));

    Tdsrc ds(folder);
    if (const Status st = ds.open(); !st) {
        err() << "punchkeep-gendata: " << st.errorString() << '\n';
        return 1;
    }
    QSqlDatabase att = ds.att();
    QSqlDatabase src = ds.src();
    QRandomGenerator rng(seed);
    QElapsedTimer clock;
    clock.start();

    // Staff and readers.
    std::vector<Person> staff;
    // Staff, readers and workgroups go into one transaction on src, committed after the staff
    // loop.
    src.transaction();
    QSqlQuery q(src);
    // Without --append the staff are deleted. Reader rows are only updated, so ports that have no
    // reader row stay unchanged.
    if (!parser.isSet(appendOpt)) {
        q.prepare(QStringLiteral("DELETE FROM staffs"));
        exec(q);
    }
    for (const Reader &r : kReaders) {
        q.prepare(QStringLiteral("UPDATE reader SET DESC = ?, MODE = ?, OUTPORT = ? WHERE PORTNO = ?"));
        q.addBindValue(QString::fromLatin1(r.description));
        q.addBindValue(r.mode);
        q.addBindValue(r.lockPort);
        q.addBindValue(r.port);
        if (!exec(q))
            return 1;
    }
    if (!parser.isSet(appendOpt)) {
        for (const char *table : {"DELETE FROM timetbl", "DELETE FROM idtbl"}) {
            q.prepare(QString::fromLatin1(table));
            if (!exec(q))
                return 1;
        }
    }
    // Holidays start at end minus days, one day before the first swipe day, because swipes run
    // from end minus (days - 1) to end.
    const std::optional<std::array<qint64, 4>> groups = makeWorkgroups(src, end.addDays(-days), end);
    if (!groups) {
        err() << "punchkeep-gendata: cannot store the workgroups: " << src.lastError().text() << '\n';
        return 1;
    }
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO staffs (CARDNO, NAME, COM1, COM2, COM3, COM4, COM5, COM6, COM7, "
                             "COM8, PHOTO, OFFLINE, TIMEGRP) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < persons; ++i) {
        Person p;
        // Person i gets 10000 + 7i plus 0 to 6, so the cards are unique and rise: person 0 gets
        // 10000 to 10006, person 1 gets 10007 to 10013.
        p.card = 10000 + i * 7 + int(rng.bounded(7));
        // The first name changes fastest: person 0 is Anna Adams, person 1 Ben Adams, person 20
        // Anna Berger.
        p.name = QStringLiteral("%1 %2").arg(QString::fromLatin1(kFirst[i % std::size(kFirst)]),
                                             QString::fromLatin1(kLast[(i / std::size(kFirst)) % std::size(kLast)]));
        // From person 320 on a number is added, so persons 320 to 639 end in " 2".
        if (i >= int(std::size(kFirst) * std::size(kLast)))
            p.name += QStringLiteral(" %1").arg(i / int(std::size(kFirst) * std::size(kLast)) + 1);
        // Most may pass the front door; a few are kept out of the warehouse.
        for (int port = 1; port <= 8; ++port)
            p.rights[port] = port == 4 ? rng.bounded(4) != 0 : rng.bounded(20) != 0;
        // The values are bound in the order of the columns in the prepared INSERT.
        q.addBindValue(p.card);
        q.addBindValue(p.name.left(28));
        for (int port = 1; port <= 8; ++port)
            q.addBindValue(p.rights[port] ? 1 : 0);
        // Only the first 2000 persons get a photo; the rest get a null byte array. The photo is
        // drawn before OFFLINE, so this order affects the random values that follow.
        q.addBindValue(i < 2000 ? QVariant(photoOf(p, rng)) : QVariant(QMetaType(QMetaType::QByteArray)));
        // OFFLINE is 0 or 1 at random.
        q.addBindValue(rng.bounded(2));
        p.shift = shiftOf(i);
        q.addBindValue((*groups)[size_t(p.shift)]);
        if (!exec(q))
            return 1;
        staff.push_back(p);
    }
    if (!src.commit()) {
        err() << "punchkeep-gendata: " << src.lastError().text() << '\n';
        return 1;
    }

    // Swipes, one transaction per batch of days.
    att.transaction();
    QSqlQuery ins(att);
    if (!parser.isSet(appendOpt)) {
        ins.prepare(QStringLiteral("DELETE FROM recorder"));
        exec(ins);
    }
    ins.prepare(QStringLiteral("INSERT INTO recorder (SYSTIME, SITE, MAKER, CARDNO, MODE, READER, LOCK) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    qint64 rows = 0;
    std::vector<Swipe> day;
    std::vector<Swipe> newest; // rows of the last day, for snapshots
    // A null integer, stored as SITE on bypass rows.
    const QVariant nullSite(QMetaType(QMetaType::Int));
    // Swipes made for one day that fall after its midnight are carried here and start the next
    // day's list.
    std::vector<Swipe> nextDay; // swipes after midnight of the day at hand
    // Goes from the oldest day to end, so rows are inserted oldest first.
    for (int d = days - 1; d >= 0; --d) {
        const QDate date = end.addDays(-d);
        const bool weekend = date.dayOfWeek() >= 6;
        day.clear();
        // After the clear, day takes the carried swipes and nextDay gets the empty vector.
        day.swap(nextDay);
        // secondOfDay may go past 86400: 93600 gives the next date at 02:00, plus up to 999 ms. A
        // negative value is clamped to midnight.
        auto add = [&](const Person *p, int secondOfDay, const Reader &r, bool bypass) {
            Swipe s{};
            // A night shift's second half is on the next day.
            const int second = std::max(0, secondOfDay);
            s.time = QDateTime(date.addDays(second / 86400),
                               QTime(0, 0).addMSecs((second % 86400) * 1000 + int(rng.bounded(1000))));
            s.bypass = bypass;
            s.reader = &r;
            if (bypass)
                return day.push_back(s);
            // A stranger gets a card from 900000 to 989999 and a random maker.
            s.card = p ? p->card : 900000 + int(rng.bounded(90000));
            s.maker = p ? 0x1234 : int(rng.bounded(65536));
            // A lock is set only for a registered person who holds rights on both the reader's
            // port and its lock port; Front Door Out needs ports 2 and 1.
            s.lock = p && r.lockPort != 0 && p->rights[r.port] && p->rights[r.lockPort] ? r.lockPort : 0;
            day.push_back(s);
        };
        for (const Person &p : staff) {
            // On weekends only about one person in ten swipes.
            if (weekend && rng.bounded(10) != 0)
                continue;
            // Arrival around 8:00 (22:00 for a night), leaving around 17:00 (06:00).
            const int shift = p.shift == Shift::Night ? 14 * 3600 : 0;
            // Arrival falls between 07:30 and 08:30 and leaving between 16:40 and 17:40; a night
            // shift is 14 hours later for both.
            int t = shift + 8 * 3600 + int(rng.bounded(3600)) - 1800;
            const int leave = shift + 17 * 3600 + int(rng.bounded(3600)) - 1200;
            for (int i = 0; i < perDay; ++i) {
                // Swipes between the first and the last default to the canteen clock.
                const Reader *r = &kReaders[2];
                if (i == 0)
                    r = &kReaders[rng.bounded(10) == 0 ? 3 : 0];
                else if (i == perDay - 1) {
                    r = &kReaders[1];
                    // The last swipe is never earlier than leave.
                    t = std::max(t, leave);
                } else
                    r = &kReaders[rng.bounded(3) == 0 ? 3 : 2];
                add(&p, t, *r, false);
                // Spreads the time left until leave over the swipes left, with at least 60 s, plus
                // up to 5 minutes. At 08:00 with four swipes, the next one comes about 3 hours
                // later.
                t += std::max(60, (leave - t) / std::max(1, perDay - i - 1)) + int(rng.bounded(300));
            }
        }
        // Strangers try the front door; the exit button is pressed now and then.
        const int extras = std::max(1, int(staff.size()) / 50);
        for (int i = 0; i < extras; ++i)
            add(nullptr, 7 * 3600 + int(rng.bounded(12 * 3600)), kReaders[0], false);
        for (int i = 0; i < extras; ++i)
            add(nullptr, 7 * 3600 + int(rng.bounded(12 * 3600)), kReaders[1], true);
        // The partition keeps this date's swipes in their order and moves those that fall on later
        // dates into nextDay.
        const auto tomorrow = std::stable_partition(day.begin(), day.end(), [&](const Swipe &s) { return s.time.date() == date; });
        nextDay.assign(tomorrow, day.end());
        day.erase(tomorrow, day.end());
        std::sort(day.begin(), day.end(), [](const Swipe &a, const Swipe &b) { return a.time < b.time; });
        // Nobody has swiped later today yet.
        const QDateTime now = QDateTime::currentDateTime();
        // The list is sorted, so everything from the first swipe after now is cut. Carried swipes
        // are cut too when they fall in the future.
        day.erase(std::find_if(day.begin(), day.end(), [&](const Swipe &s) { return s.time > now; }), day.end());
        for (const Swipe &s : day) {
            // Bound in the column order of the INSERT.
            ins.addBindValue(ToDbTime(s.time));
            ins.addBindValue(s.bypass ? nullSite : QVariant(255));
            ins.addBindValue(s.maker);
            ins.addBindValue(s.card);
            ins.addBindValue(s.reader->mode);
            ins.addBindValue(s.reader->port);
            ins.addBindValue(s.lock);
            if (!exec(ins))
                return 1;
        }
        rows += qint64(day.size());
        // Kept after the cut, so snapshots show only swipes that are already stored.
        if (d == 0)
            newest = day;
        // True when this day's rows crossed a multiple of 500000. For example, 499000 plus 2000
        // gives 501000, and 1000 is less than 2000, so it commits; a day with no rows never
        // commits here.
        if (rows % 500000 < qint64(day.size())) {
            att.commit();
            att.transaction();
            err() << "  " << rows << " rows, " << clock.elapsed() / 1000 << " s\n";
            err().flush();
        }
    }
    if (!att.commit()) {
        err() << "punchkeep-gendata: " << att.lastError().text() << '\n';
        return 1;
    }
    // Constructing the query with a statement runs it at once; the checkpoint moves the
    // write-ahead log into the database file and truncates the log.
    QSqlQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), att);

    int written = 0;
    // Works backwards from the newest swipe. written counts attempts, including failed writes.
    for (auto it = newest.rbegin(); it != newest.rend() && written < snapshots; ++it, ++written)
        if (!writeSnapshot(SnapshotFileName(ds.photosFolder(), it->card, it->time), *it))
            err() << "punchkeep-gendata: cannot write a snapshot into " << ds.photosFolder() << '\n';

    // The summary goes to stdout; progress and errors go to stderr.
    QTextStream(stdout) << "punchkeep-gendata: " << staff.size() << " persons, " << rows << " rows, " << written
                        << " snapshots in " << QDir::cleanPath(dir.absolutePath()) << " (" << clock.elapsed() / 1000
                        << " s)\n";
    return 0;
}
