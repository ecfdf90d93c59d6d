/*
 * Checks classifyHit with plain integers: each row gives a panel rectangle, a point and the zone
 * expected there. The rows sit on both sides of each band's edge, then cover panels too small for
 * two separate bands, and finally negative coordinates. Together they fix the band widths, the
 * corners and which side wins when bands overlap.
 */
#include "platform/hittest.h"

#include <QtTest>

// Lets HitZone be stored as a test data column and read back by QFETCH; it has to stand before the
// first such use.
Q_DECLARE_METATYPE(HitZone)

// The frameless border: which band a point of the panel falls in, by the same rule on every window system.
class TestHitTest : public QObject
{
    Q_OBJECT

private slots:
    void classification_data();
    void classification();
};

void TestHitTest::classification_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<HitZone>("zone");

    // A 200 x 150 panel at (100, 100): right and bottom lie one past its last pixel.
    const auto panel = [](const char *name, int x, int y, HitZone zone) {
        QTest::newRow(name) << 100 << 100 << 300 << 250 << x << y << zone;
    };
    panel("top left pixel", 100, 100, HitZone::TopLeft);
    // The left band includes left + 15, so it covers 100 to 115, which is 16 pixels. The right one
    // starts at right - 15 and covers 285 to 299, only 15, because right itself lies outside the
    // panel. Top and bottom follow the same pattern.
    panel("last pixel of the left band", 115, 180, HitZone::Left);
    panel("first pixel inside the left band", 116, 180, HitZone::Caption);
    panel("last pixel before the right band", 284, 180, HitZone::Caption);
    panel("first pixel of the right band", 285, 180, HitZone::Right);
    panel("bottom right pixel", 299, 249, HitZone::BottomRight);
    panel("last pixel of the top band", 200, 115, HitZone::Top);
    panel("first pixel of the bottom band", 200, 235, HitZone::Bottom);
    panel("last pixel before the bottom band", 200, 234, HitZone::Caption);
    panel("inner corner of the top left square", 115, 115, HitZone::TopLeft);
    // Corners need both bands: y = 115 is in the top one, but x = 284 is one short of the right
    // one at 285.
    panel("top band just left of the right band", 284, 115, HitZone::Top);
    panel("top right pixel", 299, 100, HitZone::TopRight);
    panel("bottom left pixel", 100, 249, HitZone::BottomLeft);
    panel("middle", 200, 175, HitZone::Caption);

    // Narrower than two borders: a point in both side bands is a left one; lower than two: a top one.
    QTest::newRow("narrow: both side bands") << 0 << 0 << 20 << 100 << 10 << 50 << HitZone::Left;
    QTest::newRow("narrow: top of both side bands") << 0 << 0 << 20 << 100 << 10 << 5 << HitZone::TopLeft;
    QTest::newRow("narrow: bottom of both side bands") << 0 << 0 << 20 << 100 << 10 << 95 << HitZone::BottomLeft;
    // With a width of 20 the left band reaches x = 15 and the right one starts at 5. At 10 both
    // match and left wins; 17 is past the left band, so right remains.
    QTest::newRow("narrow: right band only") << 0 << 0 << 20 << 100 << 17 << 50 << HitZone::Right;
    QTest::newRow("low: both bands") << 0 << 0 << 100 << 20 << 50 << 10 << HitZone::Top;
    QTest::newRow("low: left end") << 0 << 0 << 100 << 20 << 5 << 10 << HitZone::TopLeft;
    QTest::newRow("low: right end") << 0 << 0 << 100 << 20 << 95 << 10 << HitZone::TopRight;
    QTest::newRow("low: bottom band only") << 0 << 0 << 100 << 20 << 50 << 17 << HitZone::Bottom;
    QTest::newRow("tiny: every band") << 0 << 0 << 10 << 10 << 5 << 5 << HitZone::TopLeft;

    // A monitor left of and above the primary one: the signs count.
    const auto negative = [](const char *name, int x, int y, HitZone zone) {
        QTest::newRow(name) << -250 << -180 << -50 << -30 << x << y << zone;
    };
    negative("negative: top left pixel", -250, -180, HitZone::TopLeft);
    // The edge is again left + 15: -250 + 15 = -235, and -234 is already inside. Code that dropped
    // the sign would misplace it.
    negative("negative: left band", -235, -100, HitZone::Left);
    negative("negative: inside the left band", -234, -100, HitZone::Caption);
    negative("negative: before the right band", -66, -100, HitZone::Caption);
    negative("negative: right band", -65, -100, HitZone::Right);
    negative("negative: top band", -150, -165, HitZone::Top);
    negative("negative: below the top band", -150, -164, HitZone::Caption);
    negative("negative: bottom band", -150, -45, HitZone::Bottom);
    negative("negative: bottom right pixel", -51, -31, HitZone::BottomRight);
    QTest::newRow("straddling zero") << -100 << -10 << 100 << 140 << -85 << 5 << HitZone::TopLeft;
}

void TestHitTest::classification()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, right);
    QFETCH(int, bottom);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(HitZone, zone);

    // Compared as int, so a failure prints the two zones' numbers.
    QCOMPARE(int(classifyHit(x, y, PanelRect{left, top, right, bottom})), int(zone));
}

// Creates no application object, which is enough for integer arithmetic; a test added here cannot
// rely on one.
QTEST_APPLESS_MAIN(TestHitTest)
#include "tst_hittest.moc"
