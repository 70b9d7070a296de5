#pragma once

#include "generatedframes.h"
#include "readerarray.h"
#include "readerpeer.h"
#include "readertable.h"
#include "recordertable.h"
#include "rfidreader.h"
#include "stafftable.h"
#include "station.h"
#include "stationfolder.h"
#include "stationpanes.h"
#include "swipehandler.h"
#include "tdsrc.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

// What the station showed, in order.
class RecordingPanes : public StationPanes
{
public:
    void recordStored(const SwipeRow &row) override { stored << row; }
    void UpdateRecordCount() override { ++countUpdates; }
    void ShowStaffPhoto(int card) override
    {
        photos << card;
        if (onPhoto)
            onPhoto(card);
    }
    void ShowSnapshot(int card, const QDateTime &) override { snapshots << card; }
    void alert() override { ++alerts; }

    QList<SwipeRow> stored;
    QList<int> photos;
    QList<int> snapshots;
    int countUpdates = 0;
    int alerts = 0;
    // Runs inside the swipe handling, right before a snapshot wait would start.
    std::function<void(int card)> onPhoto;
};

// A staff row with the right to pass on the given ports.
inline StaffRow holder(int card, const QString &name, std::initializer_list<int> ports)
{
    StaffRow s;
    s.cardNo = card;
    s.name = name;
    for (int p : ports)
        s.rights[p - 1] = true;
    return s;
}

// Every stored swipe, oldest first.
inline QList<SwipeRow> allRows(Tdsrc &ds)
{
    QList<SwipeRow> rows;
    QSqlQuery q(ds.att());
    q.exec(QStringLiteral("SELECT SEQ FROM recorder ORDER BY SEQ"));
    RecorderTable t(ds.att());
    while (q.next())
        rows << *t.bySeq(q.value(0).toLongLong());
    return rows;
}

// The real station on a throw-away program folder whose readers are
// simulated peers on pseudo-terminals and whose webcams are generated.
class StationFixture
{
public:
    StationFixture()
        : ds(folder.folder())
        , station(std::make_unique<Station>(ds, std::make_unique<GeneratedDeviceCatalog>()))
        , readers(station->readers())
        , handler(station->swipes())
    {
        const Status st = ds.open();
        if (!st)
            qFatal("cannot open the station databases: %s", qPrintable(st.errorString()));
        station->setPanes(&panes);
    }
    ~StationFixture() { station->setPanes(nullptr); }
    StationFixture(const StationFixture &) = delete;
    StationFixture &operator=(const StationFixture &) = delete;

    // Opens a simulated reader for the port and stores its row (enabled, on the peer's device).
    ReaderPeer &attach(ReaderRow row, ReaderPeer::Line line)
    {
        auto peer = std::make_unique<ReaderPeer>(line);
        if (!peer->open())
            qFatal("cannot open a pseudo-terminal: %s", qPrintable(peer->errorString()));
        row.device = peer->devicePath();
        row.model = line == ReaderPeer::Line::Pl ? 0 : 1;
        store(row);
        ReaderPeer &ref = *peer;
        peers[row.port] = std::move(peer);
        return ref;
    }

    void store(const ReaderRow &row)
    {
        if (!ReaderTable(ds.src()).save(row))
            qFatal("cannot store reader row %d", row.port);
    }

    // Loads the rows; the PL relock that every opening sends is answered and forgotten.
    bool load()
    {
        if (!readers.LoadReaders(ds.src()))
            return false;
        QElapsedTimer t;
        t.start();
        const auto busy = [this] {
            for (int port = 1; port <= 8; ++port) {
                if (readers.reader(port)->Connected() && readers.reader(port)->LockBusy())
                    return true;
            }
            return false;
        };
        while (busy() && t.elapsed() < 5000)
            QTest::qWait(10);
        for (auto &[port, peer] : peers) {
            peer->clearCommands();
            peer->clearReceived();
        }
        return !busy();
    }

    static ReaderRow row(int port, int mode, int lockPort, bool enabled = true)
    {
        ReaderRow r;
        r.port = port;
        r.enabled = enabled;
        r.desc = QStringLiteral("COM%1").arg(port);
        r.mode = mode;
        r.outPort = lockPort;
        r.lockTime = 1;
        return r;
    }

    StationFolder folder;
    Tdsrc ds;
    RecordingPanes panes;
    std::unique_ptr<Station> station;
    ReaderArray &readers;
    SwipeHandler &handler;
    std::map<int, std::unique_ptr<ReaderPeer>> peers;
};
