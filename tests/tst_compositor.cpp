#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

const QColor backdropColour(40, 90, 200);

// What the screen shows at a point, read back from the X server (through the compositor's picture when one
// runs).
QColor onScreen(const QPoint &point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor &actual, const QColor &expected)
{
    const int tolerance = 8;
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
           && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QByteArray describe(const QColor &colour)
{
    return colour.name().toLatin1();
}

} // namespace

// A compositing manager that starts or stops while the panel runs, on an X server that has none at first.
// Without one, X11 shows the panel's transparent corners as black, so the panel must clip them; with one, the
// clip must go again so the panel is translucent and round.
class TestCompositor : public QObject
{
    Q_OBJECT

private slots:
    void shapeFollowsTheCompositor();
};

void TestCompositor::shapeFollowsTheCompositor()
{
    TemporaryWorkingDirectory workingDirectory;
    // A plain window of a known colour behind the panel: the root window of Xvfb is black, like the corners.
    QWidget backdrop(nullptr, Qt::FramelessWindowHint);
    QPalette palette;
    palette.setColor(QPalette::Window, backdropColour);
    backdrop.setPalette(palette);
    backdrop.setAutoFillBackground(true);
    backdrop.setGeometry(0, 0, 800, 600);
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    Widget panel;
    WidgetProbe probe(panel);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    probe.tickTimer()->stop();
    panel.setGeometry(100, 100, 300, 200);
    QTRY_COMPARE(panel.geometry(), QRect(100, 100, 300, 200));

    const QPoint corner = panel.geometry().topLeft();
    const QPoint inside = corner + QPoint(20, 20);
    // The fill, 60 % light grey, over the backdrop; X11 without a compositor shows it unblended.
    const QColor blended(qRound(238 * 0.6 + 40 * 0.4), qRound(238 * 0.6 + 90 * 0.4), qRound(238 * 0.6 + 200 * 0.4));

    QTRY_VERIFY(!panel.mask().isEmpty());
    QTRY_VERIFY2(near(onScreen(corner), backdropColour), describe(onScreen(corner)));

    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), QStringList());
    QVERIFY(compositor.waitForStarted());
    QTRY_VERIFY(panel.mask().isEmpty());
    QTRY_VERIFY2(near(onScreen(inside), blended), describe(onScreen(inside)));
    QTRY_VERIFY2(near(onScreen(corner), backdropColour), describe(onScreen(corner)));

    compositor.kill();
    QVERIFY(compositor.waitForFinished());
    QTRY_VERIFY(!panel.mask().isEmpty());
    QTRY_VERIFY2(near(onScreen(corner), backdropColour), describe(onScreen(corner)));
    QVERIFY2(!near(onScreen(inside), blended), describe(onScreen(inside)));
}

QTEST_MAIN(TestCompositor)
#include "tst_compositor.moc"
