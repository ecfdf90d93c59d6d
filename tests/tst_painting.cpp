#include "fittingoracle.h"
#include "panel/fontfitting.h"
#include "panel/screenfollower.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QtTest>

namespace {

// A panel shown without its start-up (no settings, no tick), so only painting and fitting act on it.
class QuietPanel
{
public:
    QuietPanel(const QSize &size, const QString &title, const QString &countdown)
    {
        probe.started() = true;
        probe.titleLabel()->setText(title);
        probe.countdownLabel()->setText(countdown);
        widget.resize(size);
        widget.show();
    }

    Widget widget;
    WidgetProbe probe{widget};
};

int expectedCountdownSize(Widget &widget, const QString &text)
{
    const int upperBound = qMin(widget.width(), widget.height()) / 5;
    return largestFittingByScan(widget.font(), text, fitBox(widget.size()), 24, upperBound);
}

int expectedTitleSize(Widget &widget, const QString &text, int countdownSize)
{
    return largestFittingByScan(widget.font(), text, fitBox(widget.size()), 12, countdownSize / 2);
}

// Premultiplied result of drawing colour with the given coverage over a premultiplied pixel.
QRgb sourceOver(const QColor &colour, double coverage, QRgb below)
{
    const double alpha = colour.alphaF() * coverage;
    const auto channel = [&](double source, int under) { return qRound(source * alpha * 255 + under * (1 - alpha)); };
    return qRgba(channel(colour.redF(), qRed(below)), channel(colour.greenF(), qGreen(below)),
                 channel(colour.blueF(), qBlue(below)), qRound(alpha * 255 + qAlpha(below) * (1 - alpha)));
}

QByteArray describe(QRgb pixel)
{
    return QByteArray("rgba(") + QByteArray::number(qRed(pixel)) + ", " + QByteArray::number(qGreen(pixel)) + ", "
           + QByteArray::number(qBlue(pixel)) + ", " + QByteArray::number(qAlpha(pixel)) + ")";
}

// Antialiasing and premultiplication round by a few steps; a wrong colour, alpha or coverage is far off.
bool near(QRgb actual, QRgb expected)
{
    const int tolerance = 6;
    return qAbs(qRed(actual) - qRed(expected)) <= tolerance && qAbs(qGreen(actual) - qGreen(expected)) <= tolerance
           && qAbs(qBlue(actual) - qBlue(expected)) <= tolerance
           && qAbs(qAlpha(actual) - qAlpha(expected)) <= tolerance;
}

} // namespace

// The panel's rounded background and the fitting of its two lines to its size.
class TestPainting : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void resizeFitsBothLines_data();
    void resizeFitsBothLines();
    void textChangeOfAnotherLengthRefits_data();
    void textChangeOfAnotherLengthRefits();
    void textChangeBeforeTheFirstResizeWaitsForIt();
    void minimumSizeHintStaysAtTheSmallSize();
    void panelShrinksAfterGrowing();
    void paintedBackground();
    void paintHandsThePanelFontToTheNextFit();
    void longTitleKeepsThePanelOnItsScreen_data();
    void longTitleKeepsThePanelOnItsScreen();
    void markupInATitleIsShownAsWritten();
    void growthStaysInsideTheFreeArea_data();
    void growthStaysInsideTheFreeArea();
    void longerTitleMovesThePanelBackOntoItsScreen();

private:
    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestPainting::resizeFitsBothLines_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<int>("countdownSize"); // when set, the size for every font; else the scan decides
    QTest::addColumn<int>("titleSize");

    QTest::newRow("200x150") << QSize(200, 150) << QStringLiteral("Launch") << QStringLiteral("03:04:05") << -1 << -1;
    QTest::newRow("200x150 placeholder") << QSize(200, 150) << QString() << QStringLiteral("...") << 30 << 15;
    QTest::newRow("640x360") << QSize(640, 360) << QStringLiteral("Launch") << QStringLiteral("2天 03:04:05") << -1
                             << -1;
    QTest::newRow("640x360 long title") << QSize(640, 360)
                                        << QStringLiteral("发布会 Launch of the annual assembly, second day")
                                        << QStringLiteral("03:04:05") << -1 << -1;
    QTest::newRow("300x120 one size each") << QSize(300, 120) << QStringLiteral("Launch")
                                           << QStringLiteral("03:04:05") << 24 << 12;
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QStringLiteral("Launch") << QStringLiteral("2天 03:04:05") << -1
                               << -1;
}

void TestPainting::resizeFitsBothLines()
{
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QString, countdown);
    QFETCH(int, countdownSize);
    QFETCH(int, titleSize);

    QuietPanel panel(size, title, countdown);
    QCOMPARE(panel.widget.size(), size); // the layout's minimum did not push the panel larger

    const int fittedCountdown = panel.probe.countdownLabel()->font().pointSize();
    const int fittedTitle = panel.probe.titleLabel()->font().pointSize();
    QCOMPARE(fittedCountdown, expectedCountdownSize(panel.widget, countdown));
    QCOMPARE(fittedTitle, expectedTitleSize(panel.widget, title, fittedCountdown));
    if (countdownSize > 0) {
        QCOMPARE(fittedCountdown, countdownSize);
        QCOMPARE(fittedTitle, titleSize);
    }
    QVERIFY(fittedTitle <= fittedCountdown / 2);

    // Every later resize fits again, from the texts the lines show now.
    panel.probe.countdownLabel()->setText(QStringLiteral("..."));
    panel.widget.resize(size + QSize(20, 20));
    QCOMPARE(panel.probe.countdownLabel()->font().pointSize(), expectedCountdownSize(panel.widget, "..."));
}

void TestPainting::textChangeOfAnotherLengthRefits_data()
{
    QTest::addColumn<bool>("countdownLine");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("refit");

    QTest::newRow("placeholder to a day countdown") << true << QStringLiteral("...") << QStringLiteral("2天 03:04:05")
                                                    << true;
    QTest::newRow("a second passes") << true << QStringLiteral("2天 03:04:05") << QStringLiteral("2天 03:04:04")
                                     << false;
    QTest::newRow("one day digit fewer") << true << QStringLiteral("10天 00:00:00") << QStringLiteral("9天 23:59:59")
                                         << true;
    QTest::newRow("status word of the same length") << true << QStringLiteral("...") << QStringLiteral("加载中")
                                                    << false;
    QTest::newRow("same text") << true << QStringLiteral("03:04:05") << QStringLiteral("03:04:05") << false;
    QTest::newRow("title appears") << false << QString() << QStringLiteral("Launch") << true;
    QTest::newRow("title of the same length") << false << QStringLiteral("Launch") << QStringLiteral("Review")
                                              << false;
    QTest::newRow("emoji for two letters") << false << QStringLiteral("🚀") << QStringLiteral("ab") << true;
}

void TestPainting::textChangeOfAnotherLengthRefits()
{
    QFETCH(bool, countdownLine);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, refit);

    QuietPanel panel(QSize(640, 360), countdownLine ? QStringLiteral("Launch") : before,
                     countdownLine ? before : QStringLiteral("03:04:05"));
    NonBlockingLabel *line = countdownLine ? panel.probe.countdownLabel() : panel.probe.titleLabel();

    // A size no fit can give at this panel shows whether a line was measured again.
    QFont untouched = panel.widget.font();
    untouched.setPointSize(99);
    panel.probe.countdownLabel()->setFont(untouched);
    panel.probe.titleLabel()->setFont(untouched);

    panel.probe.setLineText(line, after);
    QCOMPARE(line->text(), after);

    const int countdownSize = panel.probe.countdownLabel()->font().pointSize();
    const int titleSize = panel.probe.titleLabel()->font().pointSize();
    if (!refit) {
        QCOMPARE(countdownSize, 99);
        QCOMPARE(titleSize, 99);
        return;
    }
    if (countdownLine) {
        QCOMPARE(countdownSize, expectedCountdownSize(panel.widget, after));
        // Not clipped: the text fits the box, or nothing fits and it keeps the lower bound.
        QVERIFY(countdownSize == 24 || fitsAt(panel.widget.font(), after, fitBox(panel.widget.size()), countdownSize));
    } else {
        QCOMPARE(countdownSize, 99); // a title change leaves the countdown line alone
    }
    QCOMPARE(titleSize, expectedTitleSize(panel.widget, panel.probe.titleLabel()->text(), countdownSize));
}

void TestPainting::textChangeBeforeTheFirstResizeWaitsForIt()
{
    Widget widget;
    WidgetProbe probe(widget);
    probe.started() = true;
    const int inherited = probe.countdownLabel()->font().pointSize();

    probe.setLineText(probe.countdownLabel(), QStringLiteral("2天 03:04:05"));
    QCOMPARE(probe.countdownLabel()->font().pointSize(), inherited);

    widget.resize(640, 360);
    widget.show();
    QCOMPARE(probe.countdownLabel()->font().pointSize(),
             expectedCountdownSize(widget, QStringLiteral("2天 03:04:05")));
}

void TestPainting::minimumSizeHintStaysAtTheSmallSize()
{
    NonBlockingLabel label(nullptr);
    label.setMinPointSize(24);
    label.setText(QStringLiteral("2天 03:04:05"));
    label.setMargin(20); // margins and indent are left out of the hint
    label.setIndent(30);

    QFont small = label.font();
    small.setPointSize(24);
    const QFontMetrics metrics(small);
    const QSize atMinimum(metrics.horizontalAdvance(label.text()), metrics.height());

    for (int pointSize : {8, 24, 80, 200}) {
        QFont font = label.font();
        font.setPointSize(pointSize);
        label.setFont(font);
        QCOMPARE(label.minimumSizeHint(), atMinimum);
    }
    QVERIFY(label.sizeHint().height() > atMinimum.height()); // the size hint does follow the font

    label.setText(QStringLiteral("..."));
    QCOMPARE(label.minimumSizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("...")), metrics.height()));
}

void TestPainting::panelShrinksAfterGrowing()
{
    QuietPanel panel(QSize(200, 150), QStringLiteral("Launch"), QStringLiteral("03:04:05"));

    panel.widget.resize(1600, 900);
    QCoreApplication::processEvents(); // lets the layout take in the grown fonts
    QVERIFY(panel.probe.countdownLabel()->font().pointSize() > 100);
    QCOMPARE(panel.widget.size(), QSize(1600, 900));

    panel.widget.resize(200, 150);
    QCoreApplication::processEvents();
    QCOMPARE(panel.widget.size(), QSize(200, 150));
    QCOMPARE(panel.probe.countdownLabel()->font().pointSize(), expectedCountdownSize(panel.widget, "03:04:05"));
}

void TestPainting::paintedBackground()
{
    QuietPanel panel(QSize(240, 160), QString(), QStringLiteral("..."));
    const int w = panel.widget.width();
    const int h = panel.widget.height();

    QImage image(panel.widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel.widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    const QRgb fill = sourceOver(QColor(238, 238, 238, 153), 1.0, qRgba(0, 0, 0, 0));
    // The outline's centre runs along the outer edge, so it covers the outermost pixels by half.
    const QRgb edge = sourceOver(QColor(119, 119, 119, 187), 0.5, fill);

    for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        QVERIFY2(qAlpha(image.pixel(corner)) == 0, describe(image.pixel(corner)).constData());
    for (QPoint inside : {QPoint(w / 2, 4), QPoint(12, h / 2), QPoint(w / 2, h - 5), QPoint(w - 13, h / 2)})
        QVERIFY2(near(image.pixel(inside), fill), describe(image.pixel(inside)).constData());
    for (QPoint onEdge : {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)})
        QVERIFY2(near(image.pixel(onEdge), edge), describe(image.pixel(onEdge)).constData());
    // A 10-pixel corner radius: clear just outside the arc, filled just inside it.
    QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
    QVERIFY2(near(image.pixel(6, 6), fill), describe(image.pixel(6, 6)).constData());
}

void TestPainting::paintHandsThePanelFontToTheNextFit()
{
    QuietPanel panel(QSize(640, 360), QStringLiteral("Launch"), QStringLiteral("03:04:05"));
    QFont panelFont(panel.widget.font());
    panelFont.setBold(true);
    panelFont.setPointSize(11);
    panel.widget.setFont(panelFont);
    const int fittedCountdown = panel.probe.countdownLabel()->font().pointSize();

    QImage image(panel.widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel.widget.render(&image);

    QCOMPARE(panel.probe.titleFont(), panel.widget.font());
    QCOMPARE(panel.probe.countdownFont(), panel.widget.font());
    QCOMPARE(panel.probe.countdownLabel()->font().pointSize(), fittedCountdown); // the labels keep their fit

    panel.widget.resize(600, 360);
    const QFont countdownFont = panel.probe.countdownLabel()->font();
    QVERIFY(countdownFont.bold());
    QCOMPARE(countdownFont.pointSize(), expectedCountdownSize(panel.widget, QStringLiteral("03:04:05")));
    QCOMPARE(panel.probe.countdownFont(), countdownFont);
}

void TestPainting::longTitleKeepsThePanelOnItsScreen_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("cutShort");

    QTest::newRow("300 characters") << QStringLiteral("Launch of ").repeated(30) << true;
    QTest::newRow("10,000 characters") << QStringLiteral("x").repeated(10000) << true;
    QTest::newRow("ten lines") << QStringLiteral("day\n").repeated(10).chopped(1) << false;
    QTest::newRow("ten long lines") << QStringLiteral("Launch of the annual assembly\n").repeated(10) << true;
}

// A title wider than the screen would make the panel's minimum width, and so the panel, wider than the screen,
// with the countdown out of sight.
void TestPainting::longTitleKeepsThePanelOnItsScreen()
{
    QFETCH(QString, title);
    QFETCH(bool, cutShort);

    Widget widget;
    WidgetProbe probe(widget);
    widget.show(); // a real start: the panel's bounds come from its screen
    probe.tickTimer()->stop();
    const QRect available = widget.screen()->availableGeometry();

    probe.setLineText(probe.titleLabel(), title);
    probe.setLineText(probe.countdownLabel(), QStringLiteral("2天 03:04:05"));
    QCoreApplication::processEvents(); // the layout takes in the new minimum size
    widget.resize(200, 150); // as small as the user can make it

    QVERIFY2(widget.width() <= available.width(), qPrintable(QString::number(widget.width())));
    QVERIFY(widget.height() <= available.height());
    QVERIFY(widget.rect().contains(probe.countdownLabel()->geometry()));
    const QString shown = probe.titleLabel()->text();
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    QCOMPARE(shown.endsWith(QChar(0x2026)), cutShort);
    QVERIFY(QString(title).replace(QLatin1Char('\n'), QLatin1Char(' ')).startsWith(cutShort ? shown.chopped(1) : shown));
    QCOMPARE(probe.titleLabel()->font().pointSize(), 12);

    // The full title stays the one compared on every tick: the same title again changes nothing.
    probe.titleLabel()->setText(QStringLiteral("marker"));
    probe.setLineText(probe.titleLabel(), title);
    QCOMPARE(probe.titleLabel()->text(), QStringLiteral("marker"));
}

// A served title such as "<img src=...>" must not make the label load files or restyle itself: it is text.
void TestPainting::markupInATitleIsShownAsWritten()
{
    QuietPanel panel(QSize(640, 360), QString(), QStringLiteral("05"));
    const QString markup = QStringLiteral("<b></b><img src=\"missing.png\">");
    panel.probe.setLineText(panel.probe.titleLabel(), markup);

    NonBlockingLabel *title = panel.probe.titleLabel();
    QCOMPARE(title->text(), markup);
    // As rich text the markup has no characters to show and the label would want next to no width.
    const QFontMetrics metrics(title->font());
    QVERIFY2(title->sizeHint().width() >= metrics.horizontalAdvance(markup),
             qPrintable(QString::number(title->sizeHint().width())));
}

void TestPainting::growthStaysInsideTheFreeArea_data()
{
    QTest::addColumn<QRect>("grown");
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QPoint>("place");

    const QSize small(200, 150);
    // The free area is 1920 × 1040 at (0, 0).
    QTest::newRow("still inside") << QRect(1000, 150, 700, 150) << small << QPoint(1000, 150);
    QTest::newRow("right edge pushed out") << QRect(1570, 150, 700, 150) << small << QPoint(1220, 150);
    QTest::newRow("exactly to the edge") << QRect(1220, 150, 700, 150) << small << QPoint(1220, 150);
    QTest::newRow("wider than the room on the left") << QRect(100, 150, 1900, 150) << small << QPoint(20, 150);
    QTest::newRow("bottom edge pushed out") << QRect(300, 800, 200, 300) << small << QPoint(300, 740);
    QTest::newRow("already out on the right: the user's place") << QRect(1800, 150, 700, 150) << small
                                                                 << QPoint(1800, 150);
    QTest::newRow("partly left of the area: no further left") << QRect(-50, 150, 2000, 150) << small
                                                               << QPoint(-50, 150);
}

void TestPainting::growthStaysInsideTheFreeArea()
{
    QFETCH(QRect, grown);
    QFETCH(QSize, before);
    QFETCH(QPoint, place);
    QCOMPARE(keptInsideAfterGrowth(grown, before, QRect(0, 0, 1920, 1040)), place);
}

// The default place leaves 150 pixels on the right; a title that needs more grows the panel past the screen's
// edge, with the countdown out of sight, unless the panel moves back.
void TestPainting::longerTitleMovesThePanelBackOntoItsScreen()
{
    Widget widget;
    WidgetProbe probe(widget);
    widget.show();
    probe.tickTimer()->stop();
    const QRect available = widget.screen()->availableGeometry();
    const QPoint nearTheEdge(available.right() - widget.width() - 150, available.top() + 150);
    widget.move(nearTheEdge);
    QTRY_COMPARE(widget.pos(), nearTheEdge);

    probe.setLineText(probe.titleLabel(), QStringLiteral("Quarterly planning review with the whole platform team"));
    probe.setLineText(probe.countdownLabel(), QStringLiteral("01:01:40"));
    QTRY_VERIFY(widget.width() > 350);
    QTRY_VERIFY2(widget.geometry().right() <= available.right(), qPrintable(QString::number(widget.x())));
    QVERIFY(widget.x() >= available.left());

    // A size the user gives it is theirs: dragged wider past the edge, it stays where it is.
    const QPoint place = widget.pos();
    widget.resize(widget.width() + 300, widget.height());
    QCoreApplication::processEvents();
    QCOMPARE(widget.pos(), place);
}

QTEST_MAIN(TestPainting)
#include "tst_painting.moc"
