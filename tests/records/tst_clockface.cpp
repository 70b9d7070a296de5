/*
 * Qt Test cases for the clock-face geometry and the TClock widget. A full turn is 720 steps, so
 * 12, 3, 6 and 9 o'clock are steps 0, 180, 360 and 540. ClockStepAdd and ClockStepSubtract wrap
 * within a turn, and ClockPoint turns a centre, distance and step into a screen point.
 * ComputeClockFace uses both to build the centre, radius, mark lines, mark pen width and three
 * hand polygons for a size and a time. The last case checks that a TClock destroyed with its owner
 * stops appearing in its parent's image.
 */
#include "clockface.h"
#include "tclock.h"

#include <QTest>
#include <QWidget>

class TestClockFace : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stepArithmetic_data();
    void stepArithmetic();
    void pointsOnTheFace_data();
    void pointsOnTheFace();
    void handDirections_data();
    void handDirections();
    void faceOf307By289();
    void narrowFaceDrawsThinnestMarks();
    void destroyedClockNoLongerPaints();
};

void TestClockFace::stepArithmetic_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("sum");
    QTest::addColumn<int>("difference");
    QTest::newRow("plain") << 100 << 30 << 130 << 70;
    // 600 + 360 = 960, less one turn of 720, gives 240. 30 - 240 = -210, plus 720, gives 510.
    QTest::newRow("sum wraps past 12") << 600 << 360 << 240 << 240;
    QTest::newRow("difference wraps below 12") << 30 << 240 << 270 << 510;
    QTest::newRow("equal") << 360 << 360 << 0 << 0;
}

void TestClockFace::stepArithmetic()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, sum);
    QFETCH(int, difference);
    QCOMPARE(ClockStepAdd(a, b), sum);
    QCOMPARE(ClockStepSubtract(a, b), difference);
}

void TestClockFace::pointsOnTheFace_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("step");
    QTest::addColumn<QPoint>("point");
    // Centre (100, 100); y grows downwards on the screen.
    QTest::newRow("12 o'clock") << 50 << 0 << QPoint(100, 50);
    QTest::newRow("3 o'clock") << 50 << 180 << QPoint(150, 100);
    QTest::newRow("6 o'clock") << 50 << 360 << QPoint(100, 150);
    QTest::newRow("9 o'clock") << 50 << 540 << QPoint(50, 100);
    // 45 degrees: 50 * 0.7071 = 35.36, truncated toward zero in every quadrant.
    QTest::newRow("half past 1") << 50 << 90 << QPoint(135, 65);
    QTest::newRow("half past 4") << 50 << 270 << QPoint(135, 135);
    QTest::newRow("half past 7") << 50 << 450 << QPoint(65, 135);
    QTest::newRow("half past 10") << 50 << 630 << QPoint(65, 65);
    // Step 719 is half a degree short of 12. The x offset of about -0.87 truncates to 0, and the y
    // offset of about 99.996 truncates to 99, giving y = 100 - 99 = 1.
    QTest::newRow("last step before 12") << 100 << 719 << QPoint(100, 1);
    // With zero distance every step lands on the centre.
    QTest::newRow("zero distance") << 0 << 123 << QPoint(100, 100);
}

void TestClockFace::pointsOnTheFace()
{
    QFETCH(int, distance);
    QFETCH(int, step);
    QFETCH(QPoint, point);
    QCOMPARE(ClockPoint(QPoint(100, 100), distance, step), point);
}

void TestClockFace::handDirections_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::newRow("03:00:00") << QTime(3, 0, 0) << 180 << 0 << 0;
    // The hour hand takes 60 steps per hour plus one per minute: 14 wraps to 2, and 2 × 60 + 30 =
    // 150. Minutes and seconds take 12 steps each: 30 → 360 and 45 → 540, and the seconds do not
    // move the minute hand.
    QTest::newRow("14:30:45") << QTime(14, 30, 45) << 150 << 360 << 540;
    QTest::newRow("midnight") << QTime(0, 0, 0) << 0 << 0 << 0;
    // 11 × 60 + 59 = 719, and 59 × 12 = 708 for both the minute and the second hand.
    QTest::newRow("23:59:59") << QTime(23, 59, 59) << 719 << 708 << 708;
}

void TestClockFace::handDirections()
{
    QFETCH(QTime, time);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    const ClockFace face = ComputeClockFace(QSize(200, 200), time);
    QCOMPARE(face.hourStep, hour);
    QCOMPARE(face.minuteStep, minute);
    QCOMPARE(face.secondStep, second);
    // The tip is the third point of each hand and lies in the hand's direction.
    QCOMPARE(face.hourHand.point(2), ClockPoint(face.centre, int(0.6 * face.radius), hour));
    QCOMPARE(face.minuteHand.point(2), ClockPoint(face.centre, int(0.8 * face.radius), minute));
    QCOMPARE(face.secondHand.point(2), ClockPoint(face.centre, face.radius, second));
}

void TestClockFace::faceOf307By289()
{
    // The centre is half of each side, (153, 144). The radius is half the shorter side, 289 / 2 =
    // 144.
    const ClockFace face = ComputeClockFace(QSize(307, 289), QTime(3, 0, 0));
    QCOMPARE(face.centre, QPoint(153, 144));
    QCOMPARE(face.radius, 144);
    QCOMPARE(face.markPenWidth, 3);
    // The 12 o'clock mark runs straight up from 122 to 136 pixels out.
    QCOMPARE(face.marks[0], QLine(QPoint(153, 144 - 122), QPoint(153, 144 - 136)));
    QCOMPARE(face.marks[3], QLine(QPoint(153 + 122, 144), QPoint(153 + 136, 144)));
    // int(0.6 × 144) = 86 and int(0.8 × 144) = 115.
    QCOMPARE(face.hourHand.point(2), QPoint(153 + 86, 144));  // 3 o'clock
    QCOMPARE(face.minuteHand.point(2), QPoint(153, 144 - 115));
    QCOMPARE(face.secondHand.point(2), QPoint(153, 144 - 144));
    // Tails point away from the tip; sides spread symmetrically around it.
    QCOMPARE(face.hourHand.point(0), QPoint(153 - 144 / 8, 144));
    // With the minute hand pointing straight up, its two side points share a y and mirror each
    // other about x = 153.
    QCOMPARE(face.minuteHand.point(1).y(), face.minuteHand.point(3).y());
    QCOMPARE(face.minuteHand.point(1).x() - 153, 153 - face.minuteHand.point(3).x());
}

void TestClockFace::narrowFaceDrawsThinnestMarks()
{
    // The narrower side sets the radius: 79 / 2 = 39.
    const ClockFace face = ComputeClockFace(QSize(79, 300), QTime(10, 10, 10));
    QCOMPARE(face.radius, 39);
    QCOMPARE(face.markPenWidth, 0);
}

void TestClockFace::destroyedClockNoLongerPaints()
{
    QWidget box;
    box.resize(200, 200);
    auto *owner = new QObject;
    // owner is the clock's first argument and box its second; box is the widget whose image is
    // compared.
    auto *clock = new TClock(owner, &box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The first tick finds a new second (unless it is exactly midnight).
    QTRY_VERIFY(clock->currentTime() != QTime(0, 0));
    const QImage drawn = box.grab().toImage();
    delete owner; // destroys the clock with its owner
    const QImage after = box.grab().toImage(); // must not reach the destroyed clock
    // The two images differ, so the destroyed clock no longer draws into box.
    QVERIFY(drawn != after);
}

QTEST_MAIN(TestClockFace)
#include "tst_clockface.moc"
