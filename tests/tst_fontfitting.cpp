/*
 * Checks the text sizing rules from plain arithmetic up to a real Widget. boxAndBounds and
 * bisection use numbers worked out by hand and no font, while fitPointSize and titleAsShown
 * measure real text, so their exact answers depend on the font in use. For that reason
 * fitPointSize is compared with a scan made with the same font, and titles that get cut are judged
 * by their properties instead of an exact text. The class has no fields: each row builds what it
 * needs in locals, so rows do not depend on each other.
 */
#include "fittingoracle.h"
#include "panel/fontfitting.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QtTest>

#include <cmath>

// The pure rules behind the panel's text fitting: the box, the bounds and the bisection.
class TestFontFitting : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs rows and test by name: the slot ending in _data runs first, then the test once
    // per row. Renaming one half alone leaves QFETCH without its columns.
    void boxAndBounds_data();
    void boxAndBounds();
    void bisection_data();
    void bisection();
    void fitPointSize_data();
    void fitPointSize();
    void titleAsShown_data();
    void titleAsShown();
};

// The expected numbers follow three rules: the box is nine tenths of each side, the countdown
// bound a fifth of the smaller side, and the title bound half the countdown's. For 200x150 that
// gives 180x135, 150 / 5 = 30 and 30 / 2 = 15.
void TestFontFitting::boxAndBounds_data()
{
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("countdownMax");
    QTest::addColumn<int>("titleMaxAtCountdownMax");

    QTest::newRow("200x150") << QSize(200, 150) << QSize(180, 135) << 30 << 15;
    QTest::newRow("640x360") << QSize(640, 360) << QSize(576, 324) << 72 << 36;
    QTest::newRow("300x120") << QSize(300, 120) << QSize(270, 108) << 24 << 12;
    QTest::newRow("100x60") << QSize(100, 60) << QSize(90, 54) << 12 << 6;
    // The roundings differ: the box takes 13.5 up to 14, but halving 3 for the title drops to 1.
    // In the next row 1 halves to 0, so a bound can lie below every usable size.
    QTest::newRow("15 rounds 13.5 up") << QSize(15, 15) << QSize(14, 14) << 3 << 1;
    QTest::newRow("5 rounds 4.5 up") << QSize(5, 5) << QSize(5, 5) << 1 << 0;
    QTest::newRow("smaller side wins") << QSize(3840, 2160) << QSize(3456, 1944) << 432 << 216;
    QTest::newRow("odd countdown size halves down") << QSize(125, 300) << QSize(113, 270) << 25 << 12;
}

void TestFontFitting::boxAndBounds()
{
    QFETCH(QSize, panel);
    QFETCH(QSize, box);
    QFETCH(int, countdownMax);
    QFETCH(int, titleMaxAtCountdownMax);

    QCOMPARE(fitBox(panel), box);
    QCOMPARE(countdownMaxPointSize(panel), countdownMax);
    // Takes the countdown size from the row, not the one computed above, so the halving is checked
    // on its own.
    QCOMPARE(titleMaxPointSize(countdownMax), titleMaxAtCountdownMax);
    QCOMPARE(titleWidthBound(panel), box.width());
}

// A threshold stands in for a font, so expected is largestFitting clamped to the range: 1000 gives
// 72 and 10 gives 24. Returning the lower bound when nothing fits means the result alone does not
// tell whether the text fits.
void TestFontFitting::bisection_data()
{
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("largestFitting"); // every size up to this one fits, none above
    QTest::addColumn<int>("expected");

    QTest::newRow("interior") << 24 << 72 << 50 << 50;
    // The sizes right beside the bounds, 25 and 71, catch a search that stops one step early at
    // either end.
    QTest::newRow("just above the lower bound") << 24 << 72 << 25 << 25;
    QTest::newRow("just below the upper bound") << 24 << 72 << 71 << 71;
    QTest::newRow("everything fits") << 24 << 72 << 1000 << 72;
    QTest::newRow("only the lower bound fits") << 24 << 72 << 24 << 24;
    QTest::newRow("nothing fits") << 24 << 72 << 10 << 24;
    QTest::newRow("one size, fits") << 24 << 24 << 30 << 24;
    QTest::newRow("one size, too big") << 24 << 24 << 20 << 24;
    // This range occurs in practice: a 100x60 panel has a countdown bound of 12, below the minimum
    // of 24. The minimum wins.
    QTest::newRow("empty range") << 24 << 12 << 1000 << 24;
    QTest::newRow("title range of a 200x150 panel") << 12 << 15 << 13 << 13;
}

void TestFontFitting::bisection()
{
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, largestFitting);
    QFETCH(int, expected);

    QList<int> probes;
    const int result = largestFittingSize(minSize, maxSize, [&](int size) {
        probes.append(size);
        // Once one size is too big, all larger ones are too. Bisection relies on this order to
        // discard half the range after each probe.
        return size <= largestFitting;
    });

    QCOMPARE(result, expected);
    for (int size : std::as_const(probes))
        QVERIFY2(size >= minSize && size <= maxSize, qPrintable(QString::number(size)));
    QCOMPARE(QSet<int>(probes.cbegin(), probes.cend()).size(), probes.size()); // no size measured twice
    // Both ends count, so 24 to 72 holds 49 sizes and allows floor(log2(49)) + 1 = 6 probes; a
    // linear walk would exceed that. The range 24 to 12 gives -11, which has to be handled before
    // the logarithm and must cause no probe at all.
    const int rangeSize = maxSize - minSize + 1;
    if (rangeSize <= 0)
        QVERIFY(probes.isEmpty());
    else
        QVERIFY2(probes.size() <= int(std::floor(std::log2(rangeSize))) + 1,
                 qPrintable(QString::number(probes.size())));
}

// Rows with -1 depend on the font and are checked by the scan alone. A fixed number appears where
// the range or an empty text settles the result: one size, an empty range, or no text, which fits
// up to the upper bound.
void TestFontFitting::fitPointSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<int>("boxFromTextAt"); // when set, the box is the text's bounding rectangle at this size
    QTest::addColumn<int>("expected");      // when set, a result that holds for every font; else the scan decides
    QTest::addColumn<bool>("tooWideAtMin");

    const QString countdown = QStringLiteral("2天 03:04:05");
    const QString longTitle = QStringLiteral("Launch of the annual general assembly of all members, second day");

    QTest::newRow("200x150 countdown, dots")
        << QStringLiteral("...") << QSize(180, 135) << 24 << 30 << 0 << -1 << false;
    QTest::newRow("200x150 countdown, days") << countdown << QSize(180, 135) << 24 << 30 << 0 << -1 << false;
    QTest::newRow("200x150 title") << QStringLiteral("Launch") << QSize(180, 135) << 12 << 15 << 0 << -1 << false;
    QTest::newRow("640x360 countdown, days") << countdown << QSize(576, 324) << 24 << 72 << 0 << -1 << false;
    QTest::newRow("640x360 countdown, time")
        << QStringLiteral("03:04:05") << QSize(576, 324) << 24 << 72 << 0 << -1 << false;
    QTest::newRow("640x360 title")
        << QStringLiteral("发布会 Launch") << QSize(576, 324) << 12 << 36 << 0 << -1 << false;
    QTest::newRow("300x120 one size") << countdown << QSize(270, 108) << 24 << 24 << 0 << 24 << false;
    QTest::newRow("300x120 title") << QStringLiteral("Launch") << QSize(270, 108) << 12 << 12 << 0 << 12 << false;
    QTest::newRow("100x60 no probe") << countdown << QSize(90, 54) << 24 << 12 << 0 << 24 << false;
    // The minimum comes back here because nothing fits. tooWideAtMin makes the test confirm that
    // first; otherwise a narrow font could let the row pass for another reason.
    QTest::newRow("too wide even at the lower bound") << longTitle << QSize(270, 108) << 12 << 40 << 0 << 12 << true;
    QTest::newRow("box equals the bounding rectangle") << countdown << QSize() << 24 << 72 << 40 << -1 << false;
    QTest::newRow("empty text") << QString() << QSize(180, 135) << 24 << 30 << 0 << 30 << false;
    QTest::newRow("empty text, empty range") << QString() << QSize(90, 54) << 24 << 12 << 0 << 24 << false;
}

void TestFontFitting::fitPointSize()
{
    QFETCH(QString, text);
    QFETCH(QSize, box);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);
    QFETCH(int, boxFromTextAt);
    QFETCH(int, expected);
    QFETCH(bool, tooWideAtMin);

    // Declared before the widget and therefore destroyed after it, so the temporary directory
    // outlasts the widget's destructor.
    TemporaryWorkingDirectory workingDirectory;
    Widget widget;
    WidgetProbe probe(widget);
    // The panel's font decides, not a label's: give the labels a font that measures very differently.
    QFont wide = widget.font();
    // At 300 percent each character advances three times its normal width, so measuring with a
    // label's font would give a smaller size than the scan wherever there is a range to search.
    wide.setLetterSpacing(QFont::PercentageSpacing, 300);
    probe.titleLabel()->setFont(wide);
    probe.countdownLabel()->setFont(wide);
    const QFont panelFont = widget.font();

    if (boxFromTextAt > 0) {
        QFont exact = panelFont;
        exact.setPointSize(boxFromTextAt);
        // Replaces the row's empty box; QFETCH made a local copy, so the table stays as it was.
        box = QFontMetrics(exact).boundingRect(text).size();
    }
    if (tooWideAtMin)
        QVERIFY(!fitsAt(panelFont, text, box, minSize));

    const int result = probe.fitPointSize(text, box, minSize, maxSize);

    QCOMPARE(result, largestFittingByScan(panelFont, text, box, minSize, maxSize));
    if (expected > 0)
        QCOMPARE(result, expected);
    // Not an equality: a slightly larger size may round to the same rectangle and fit as well.
    if (boxFromTextAt > 0)
        QVERIFY2(result >= boxFromTextAt, "a rectangle equal to the box must fit");
}

void TestFontFitting::titleAsShown_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("width"); // 0: exactly the width of the expected text
    QTest::addColumn<QString>("expected"); // empty: cut short, see below

    QTest::newRow("fits as it is") << QStringLiteral("Launch 发布会") << 1000 << QStringLiteral("Launch 发布会");
    // Width 0 needs an expected text, because the test measures that text to get the limit. It
    // pins the limit as inclusive.
    QTest::newRow("exactly as wide as allowed") << QStringLiteral("Launch 发布会") << 0 << QStringLiteral("Launch 发布会");
    QTest::newRow("line feed") << QStringLiteral("Launch\nday two") << 1000 << QStringLiteral("Launch day two");
    QTest::newRow("CR LF is one space") << QStringLiteral("Launch\r\nday two") << 1000 << QStringLiteral("Launch day two");
    QTest::newRow("carriage return") << QStringLiteral("Launch\rday two") << 1000 << QStringLiteral("Launch day two");
    QTest::newRow("Unicode line and paragraph separators")
        << QStringLiteral("Launch\u2028day\u2029two") << 1000 << QStringLiteral("Launch day two");
    // The final line feed becomes a space too and is kept, so the result ends in a space.
    QTest::newRow("ten lines") << QStringLiteral("line\n").repeated(10) << 1000 << QStringLiteral("line ").repeated(10);
    QTest::newRow("300 characters") << QStringLiteral("Launch of ").repeated(30) << 500 << QString();
    QTest::newRow("10,000 characters") << QStringLiteral("x").repeated(10000) << 1728 << QString();
    QTest::newRow("ten long lines") << QStringLiteral("Launch of the annual assembly\n").repeated(10) << 300
                                    << QString();
}

// The title line's smallest font decides: the panel's minimum width follows the title measured in it.
void TestFontFitting::titleAsShown()
{
    QFETCH(QString, title);
    QFETCH(int, width);
    QFETCH(QString, expected);

    QFont smallest = QGuiApplication::font();
    smallest.setPointSize(titleMinPointSize);
    const QFontMetrics metrics(smallest);
    if (width == 0)
        width = metrics.horizontalAdvance(expected);

    // The leading :: is required: inside this method the plain name would find the test slot
    // itself.
    const QString shown = ::titleAsShown(title, smallest, width);
    QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown.left(200)));
    QVERIFY(!shown.contains(QLatin1Char('\n')) && !shown.contains(QLatin1Char('\r')));
    if (!expected.isEmpty()) {
        QCOMPARE(shown, expected);
        return;
    }
    // Cut short with an ellipsis, keeping as much of the beginning as the width holds.
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown.left(200)));
    // The ellipsis is a single QChar, so dropping one leaves the kept beginning.
    const QString kept = shown.chopped(1);
    QVERIFY(!kept.isEmpty());
    // Line breaks are shown as spaces, so the title is converted before comparing. Line feeds
    // suffice, as the titles in the cut rows contain no other break.
    QVERIFY(QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')).startsWith(kept));
    // Rejects a cut that keeps far too little: at width 500 the shown text must measure more than
    // 250.
    QVERIFY(metrics.horizontalAdvance(shown) > width / 2);
}

// Fonts and widgets need an application object, which this macro creates before running the tests.
QTEST_MAIN(TestFontFitting)
#include "tst_fontfitting.moc"
