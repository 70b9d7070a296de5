#include "hasnorecords.h"
#include "jpegfixture.h"
#include "modalanswerer.h"
#include "recordertable.h"
#include "recordlistmodel.h"
#include "snapshotname.h"
#include "stafftable.h"
#include "stationfolder.h"
#include "tdsrc.h"
#include "tpunchkeep.h"
#include "tclock.h"
#include "tdelprg.h"
#include "trecdel.h"
#include "testmain.h"

#include <QBuffer>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTest>

namespace {

QByteArray bitmapOf(QColor colour)
{
    QImage img(12, 16, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bmp;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A station whose table holds, oldest first, one row per entry of `cards` one
// hour apart ending now, each with a snapshot file unless told otherwise.
struct Station
{
    StationFolder folder;
    Tdsrc ds{folder.folder()};
    QList<QDateTime> times;

    Station()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Kelvoran"), QStringLiteral("Punchkeep"))
            .clear();
    }
    bool open() { return folder.isValid() && ds.open().ok() && QDir().mkpath(ds.photosFolder()); }
    void addRow(int card, const QDateTime &t, const QByteArray &snapshot)
    {
        SwipeRow r;
        r.time = t;
        r.site = 255;
        r.cardNo = card;
        r.mode = 1;
        r.reader = 1;
        QVERIFY(RecorderTable(ds.att()).append(r));
        if (!snapshot.isNull())
            writeFile(snapshotOf(card, t), snapshot);
        times << t;
    }
    void addStaff(int card, const QString &name, const QByteArray &photo)
    {
        StaffRow s;
        s.cardNo = card;
        s.name = name;
        s.photo = photo;
        QVERIFY(StaffTable(ds.src()).save(s));
    }
    QString snapshotOf(int card, const QDateTime &t) const { return SnapshotFileName(ds.photosFolder(), card, t); }
};

} // namespace

class TestRecordGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void panesFollowTheCurrentRow_data();
    void panesFollowTheCurrentRow();
    void deletingTheLastLineMovesToTheNewLastLine();
    void deleteOnEmptyTableSaysSo();
    void swipeDuringTheQuestionIsNotTheOneDeleted();
    void progressWindow();
    void eraseBeforeTodayThroughTheDialog();
    void eraseDialogScope();
    void hasNoRecords();
    void clockIsOnTheFaceUntilClose();

private:
    static bool photoShown(TPunchkeep &w) { return !w.xphoto->isHidden(); }
    static bool snapshotShown(TPunchkeep &w) { return !w.gbcap->isHidden(); }
};

void TestRecordGrid::panesFollowTheCurrentRow_data()
{
    QTest::addColumn<int>("keyUps");
    QTest::addColumn<bool>("photo");
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<QString>("name");
    // Rows, oldest first: registered with photo and snapshot; unregistered
    // without snapshot; registered with a damaged photo and a damaged snapshot;
    // registered without photo, with snapshot (the newest, current at start).
    QTest::newRow("newest at start") << 0 << true << true << QStringLiteral("Dee");
    QTest::newRow("damaged photo and snapshot") << 1 << false << false << QStringLiteral("Cy");
    QTest::newRow("unregistered, no snapshot") << 2 << false << false << QStringLiteral("[30]");
    QTest::newRow("photo and snapshot") << 3 << true << true << QStringLiteral("Ann");
    QTest::newRow("past the first row stays") << 4 << true << true << QStringLiteral("Ann");
}

void TestRecordGrid::panesFollowTheCurrentRow()
{
    QFETCH(int, keyUps);
    QFETCH(bool, photo);
    QFETCH(bool, snapshot);
    QFETCH(QString, name);
    Station st;
    QVERIFY(st.open());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(32, 24));
    const QDateTime now = QDateTime::currentDateTime();
    st.addStaff(10, QStringLiteral("Ann"), bitmapOf(Qt::red));
    st.addStaff(20, QStringLiteral("Cy"), QByteArray("BM not really a bitmap"));
    st.addStaff(40, QStringLiteral("Dee"), QByteArray());
    st.addRow(10, now.addSecs(-3 * 3600), jpeg);
    st.addRow(30, now.addSecs(-2 * 3600), QByteArray());
    st.addRow(20, now.addSecs(-3600), jpeg.left(jpeg.size() / 3));
    st.addRow(40, now, jpeg);
    TPunchkeep w(st.ds);
    QCOMPARE(w.info->model()->rowCount(), 4);
    for (int i = 0; i < keyUps; ++i)
        QTest::keyClick(w.info, Qt::Key_Up);
    const int row = std::max(0, 3 - keyUps);
    QCOMPARE(w.info->currentIndex().row(), row);
    QCOMPARE(w.info->model()->index(row, RecordListModel::CardInformation).data().toString(), name);
    QCOMPARE(photoShown(w), photo);
    QCOMPARE(snapshotShown(w), snapshot);
    if (snapshot)
        QVERIFY(!w.imgcapture->pixmap().isNull());
}

void TestRecordGrid::deletingTheLastLineMovesToTheNewLastLine()
{
    Station st;
    QVERIFY(st.open());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(32, 24));
    const QDateTime now = QDateTime::currentDateTime();
    st.addStaff(10, QStringLiteral("Ann"), bitmapOf(Qt::blue));
    st.addRow(10, now.addSecs(-60), jpeg);
    st.addRow(55, now, jpeg);
    TPunchkeep w(st.ds);
    QCOMPARE(w.info->currentIndex().row(), 1);
    QVERIFY(!photoShown(w)); // card 55 has no staff row
    {
        // Cancel keeps everything.
        ModalAnswerer answers(QMessageBox::Cancel);
        w.N5Click();
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Are you sure to delete this record.")});
    }
    QCOMPARE(w.recordList().rowCount(), 2);
    ModalAnswerer answers(QMessageBox::Ok);
    w.N5Click();
    QCOMPARE(w.recordList().rowCount(), 1);
    QCOMPARE(RecorderTable(st.ds.att()).count(), 1);
    QVERIFY(!QFile::exists(st.snapshotOf(55, now)));
    QVERIFY(QFile::exists(st.snapshotOf(10, now.addSecs(-60))));
    QCOMPARE(w.info->currentIndex().row(), 0);
    QVERIFY(photoShown(w));
    QVERIFY(snapshotShown(w));
    // Deleting the only line leaves an empty grid and cleared panes.
    w.N5Click();
    QCOMPARE(w.recordList().rowCount(), 0);
    QVERIFY(!photoShown(w));
    QVERIFY(!snapshotShown(w));
    QVERIFY(!QFile::exists(st.snapshotOf(10, now.addSecs(-60))));
}

void TestRecordGrid::deleteOnEmptyTableSaysSo()
{
    Station st;
    QVERIFY(st.open());
    TPunchkeep w(st.ds);
    ModalAnswerer answers;
    w.N5Click();
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("No record to delete.")});
    QCOMPARE(w.logs->title(), QStringLiteral("no record"));
    QTest::keyClick(w.info, Qt::Key_Up);
    QVERIFY(!photoShown(w));
    QVERIFY(!snapshotShown(w));
}

void TestRecordGrid::swipeDuringTheQuestionIsNotTheOneDeleted()
{
    Station st;
    QVERIFY(st.open());
    const QDateTime now = QDateTime::currentDateTime();
    st.addRow(11, now.addSecs(-120), QByteArray());
    st.addRow(12, now.addSecs(-60), QByteArray());
    TPunchkeep w(st.ds);
    QTest::keyClick(w.info, Qt::Key_Up);
    QCOMPARE(w.info->currentIndex().row(), 0);
    // While the question is open a swipe is stored, one that sorts first (the
    // PC clock went back) so that the line asked about moves down.
    SwipeRow late;
    late.time = now.addSecs(-3600);
    late.cardNo = 13;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || late.seq != 0)
            return;
        late.seq = RecorderTable(st.ds.att()).append(late).value_or(-1);
        w.recordStored(late);
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    w.N5Click();
    QVERIFY(late.seq > 0);
    QCOMPARE(w.recordList().rowCount(), 2);
    QCOMPARE(w.recordList().recordAt(0)->cardNo, 13);
    QCOMPARE(w.recordList().recordAt(1)->cardNo, 12);
}

void TestRecordGrid::progressWindow()
{
    Tdelprg progress;
    QVERIFY(progress.isVisible());
    QCOMPARE(progress.windowTitle(), QStringLiteral("Progress"));
    QCOMPARE(progress.size(), QSize(418, 22));
    progress.setRange(0, 3);
    progress.setPosition(2);
    progress.stepIt();
    progress.stepIt(); // stays at the end
    QCOMPARE(progress.position(), 3);
    QCOMPARE(progress.bar()->maximum(), 3);
}

void TestRecordGrid::eraseBeforeTodayThroughTheDialog()
{
    Station st;
    QVERIFY(st.open());
    const QByteArray jpeg = EncodeTestJpeg(TestPicture(32, 24));
    const QDate today = QDate::currentDate();
    st.addStaff(10, QStringLiteral("Ann"), bitmapOf(Qt::green));
    st.addRow(77, QDateTime(today.addDays(-3), QTime(9, 0)), jpeg);
    st.addRow(78, QDateTime(today.addDays(-1), QTime(23, 59, 59)), jpeg);
    st.addRow(10, QDateTime(today, QTime(0, 0, 1)), jpeg);
    st.addRow(79, QDateTime(today, QTime(0, 0, 2)), jpeg);
    TPunchkeep w(st.ds);
    QCOMPARE(w.logs->title(), QStringLiteral("4 record(s)"));

    // The dialog starts on today with "All" checked; choosing the date (today) checks "Before the date".
    bool dialogSeen = false;
    QTimer pick;
    pick.setInterval(20);
    connect(&pick, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<TRecDel *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        QVERIFY(dialog->rball->isChecked());
        QCOMPARE(dialog->dpfrom->date(), today);
        dialog->dpfrom->setDate(today.addDays(-1));
        dialog->dpfrom->setDate(today);
        dialog->accept();
    });
    pick.start();
    ModalAnswerer answers(QMessageBox::Yes);
    w.xdeleteClick();
    QVERIFY(dialogSeen);
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("This action will erase the attendance records. Are you sure?")});
    QCOMPARE(w.logs->title(), QStringLiteral("2 record(s)"));
    QCOMPARE(w.recordList().rowCount(), 2);
    QCOMPARE(w.recordList().recordAt(0)->cardNo, 10);
    QCOMPARE(w.info->currentIndex().row(), 0);
    QVERIFY(photoShown(w));
    QVERIFY(snapshotShown(w));
    QVERIFY(!w.info->isHidden());
    QVERIFY(!QFile::exists(st.snapshotOf(77, st.times[0])));
    QVERIFY(!QFile::exists(st.snapshotOf(78, st.times[1])));
    QVERIFY(QFile::exists(st.snapshotOf(10, st.times[2])));
    QVERIFY(QFile::exists(st.snapshotOf(79, st.times[3])));
}

void TestRecordGrid::eraseDialogScope()
{
    TRecDel dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Erase Attendance Records"));
    QCOMPARE(dialog.eraseBefore(), std::nullopt);
    const QDate day(2025, 3, 4);
    dialog.dpfrom->setDate(day);
    QVERIFY(dialog.rbdate->isChecked());
    QVERIFY(!dialog.rball->isChecked());
    QCOMPARE(dialog.eraseBefore(), std::optional<QDate>(day));
    dialog.rball->setChecked(true);
    QCOMPARE(dialog.eraseBefore(), std::nullopt);
    // A click on the picker alone also picks the dated scope.
    QTest::mouseClick(dialog.dpfrom, Qt::LeftButton);
    QVERIFY(dialog.rbdate->isChecked());
}

void TestRecordGrid::hasNoRecords()
{
    Station st;
    QVERIFY(st.open());
    RecordListModel model;
    QVERIFY(model.open(st.ds.att(), st.ds.src()));
    {
        ModalAnswerer answers;
        QVERIFY(HasNoRecords(model, nullptr));
        QVERIFY(HasNoRecords(st.ds.att(), nullptr));
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("No record."), QStringLiteral("No record.")}));
    }
    SwipeRow r;
    r.time = QDateTime::currentDateTime();
    QVERIFY(model.appendRow(r));
    ModalAnswerer answers;
    QVERIFY(!HasNoRecords(model, nullptr));
    QVERIFY(!HasNoRecords(st.ds.att(), nullptr));
    QVERIFY(answers.texts().isEmpty());
}

void TestRecordGrid::clockIsOnTheFaceUntilClose()
{
    Station st;
    QVERIFY(st.open());
    auto w = std::make_unique<TPunchkeep>(st.ds);
    QVERIFY(w->m_clock);
    QPointer<TClock> clock = w->m_clock;
    w->close();
    QVERIFY(clock.isNull());
    // The paint box outlives the clock by a little; painting it must not reach the clock.
    w->clk->resize(120, 120);
    w->clk->grab();
}

PUNCHKEEP_TEST_MAIN(TestRecordGrid, QApplication)
#include "tst_recordgrid.moc"
