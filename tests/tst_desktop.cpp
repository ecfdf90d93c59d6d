#include "widgetprobe.h"
#include "windowmanagergrab.h"
#include "workingdirectory.h"

#include <QProcess>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

// The panel on a real X server with a window manager: dragging, the sizing border, and the two desktop modes,
// driven with real pointer input and read back from the window manager's own properties.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dragFromTheMiddleMoves_data();
    void dragFromTheMiddleMoves();
    void dragFromABandResizes_data();
    void dragFromABandResizes();
    void pinnedEmbeddedPinned();
    void stackingAgainstAnOrdinaryWindow();
    void bothModesComeBackAfterShowDesktop();
    void checkMarkFromCodeSwitchesNothing();
    void embeddedFormSurvivesHideAndShow();
    void noMaskWithACompositor();
    void cornersClippedWithoutACompositor();

private:
    void showAt(const QRect &geometry);
    void enterMode(bool pinned);
    QString netWmState() const;
    bool viewable() const;
    int stackingIndex(WId window) const;
    QString property(const char *name) const;
    WId nativeWindow() const { return panel->windowHandle()->winId(); }

    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
    std::unique_ptr<Widget> panel;
};

namespace {

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

void pointerTo(const QPoint &point)
{
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

// A left-button drag the way a hand makes it: press, a wait until the panel has handed the drag to the window
// manager (see windowmanagergrab.h), then the way in a few steps, and the release.
bool drag(const QPoint &from, const QPoint &to)
{
    pointerTo(from);
    QTest::qWait(100);
    if (!pressForWindowManagerDrag(5000))
        return false;
    const int steps = 5;
    for (int step = 1; step <= steps; ++step) {
        pointerTo(from + (to - from) * step / steps);
        QTest::qWait(40);
    }
    QTest::qWait(100);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(100);
    return true;
}

bool compositorRunning()
{
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool running = owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return running;
}

// Sorted, as netWmState() gives them. Openbox keeps "on all workspaces" in _NET_WM_DESKTOP alone, not as a state.
const QString embeddedState =
    QStringLiteral("_NET_WM_STATE_BELOW _NET_WM_STATE_SKIP_PAGER _NET_WM_STATE_SKIP_TASKBAR");
const QString allDesktops = QStringLiteral("4294967295");

} // namespace

void TestDesktop::init()
{
    workingDirectory.reset(new TemporaryWorkingDirectory);
    panel.reset(new Widget);
}

void TestDesktop::cleanup()
{
    panel.reset();
    workingDirectory.reset();
}

void TestDesktop::showAt(const QRect &geometry)
{
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    panel->setGeometry(geometry);
    QTRY_COMPARE(panel->geometry(), geometry);
    QTest::qWait(100); // let the window manager's own reply to the move settle
    QCOMPARE(panel->geometry(), geometry);
}

void TestDesktop::enterMode(bool pinned)
{
    WidgetProbe probe(*panel);
    if (probe.pinAction()->isChecked() != pinned)
        probe.pinAction()->trigger(); // as the tray menu does: flip the check mark, then run the handler
    QCOMPARE(probe.pinAction()->isChecked(), pinned);
    QVERIFY(panel->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
}

QString TestDesktop::property(const char *name) const
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(nativeWindow()), QString::fromLatin1(name)});
    if (!xprop.waitForFinished(5000) || xprop.exitCode() != 0)
        return QString();
    const QString line = QString::fromLatin1(xprop.readAllStandardOutput()).trimmed();
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.mid(equals + 1).trimmed(); // "not found" has no value
}

bool TestDesktop::viewable() const
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(nativeWindow())});
    return xwininfo.waitForFinished(5000) && xwininfo.readAllStandardOutput().contains("Map State: IsViewable");
}

// The window's state atoms, sorted and joined, so a failed comparison shows them all.
// Where the window manager has a window in its stacking order, bottom first; -1 when it is not listed.
int TestDesktop::stackingIndex(WId window) const
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(5000))
        return -1;
    const QString line = QString::fromLatin1(xprop.readAllStandardOutput());
    const QStringList ids = line.mid(line.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','));
    for (int i = 0; i < ids.size(); ++i) {
        if (ids[i].trimmed().toULongLong(nullptr, 16) == window)
            return i;
    }
    return -1;
}

QString TestDesktop::netWmState() const
{
    QStringList atoms = property("_NET_WM_STATE").split(QStringLiteral(", "), Qt::SkipEmptyParts);
    atoms.sort();
    return atoms.join(QLatin1Char(' '));
}

void TestDesktop::dragFromTheMiddleMoves_data()
{
    QTest::addColumn<bool>("pinned");
    QTest::newRow("embedded") << false;
    QTest::newRow("pinned") << true;
}

void TestDesktop::dragFromTheMiddleMoves()
{
    QFETCH(bool, pinned);
    showAt(QRect(600, 400, 300, 200));
    enterMode(pinned);
    const QRect start = panel->geometry();

    // The middle of the panel is the countdown line: a press there still belongs to the panel.
    WidgetProbe probe(*panel);
    const QPoint middle = start.center();
    QVERIFY(probe.countdownLabel()->geometry().translated(start.topLeft()).contains(middle));
    QVERIFY(drag(middle, middle + QPoint(120, -80)));

    QTRY_COMPARE(panel->geometry(), start.translated(120, -80));
}

void TestDesktop::dragFromABandResizes_data()
{
    QTest::addColumn<QPoint>("grab"); // from the panel's top left pixel
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QMargins>("grown"); // how far each edge moves out
    QTest::addColumn<int>("cursor");

    // The panel is 300 x 200; each grab lies well inside its band, the last pixel of a band where it matters.
    QTest::newRow("left") << QPoint(15, 100) << QPoint(-40, 25) << QMargins(40, 0, 0, 0) << int(Qt::SizeHorCursor);
    QTest::newRow("right") << QPoint(290, 100) << QPoint(50, 25) << QMargins(0, 0, 50, 0) << int(Qt::SizeHorCursor);
    QTest::newRow("top") << QPoint(150, 15) << QPoint(30, -35) << QMargins(0, 35, 0, 0) << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << QPoint(150, 190) << QPoint(30, 45) << QMargins(0, 0, 0, 45) << int(Qt::SizeVerCursor);
    QTest::newRow("top left") << QPoint(5, 5) << QPoint(-30, -20) << QMargins(30, 20, 0, 0)
                              << int(Qt::SizeFDiagCursor);
    QTest::newRow("top right") << QPoint(294, 8) << QPoint(30, -20) << QMargins(0, 20, 30, 0)
                               << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom left") << QPoint(8, 194) << QPoint(-30, 20) << QMargins(30, 0, 0, 20)
                                 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom right") << QPoint(290, 190) << QPoint(30, 20) << QMargins(0, 0, 30, 20)
                                  << int(Qt::SizeFDiagCursor);
}

void TestDesktop::dragFromABandResizes()
{
    QFETCH(QPoint, grab);
    QFETCH(QPoint, delta);
    QFETCH(QMargins, grown);
    QFETCH(int, cursor);

    showAt(QRect(600, 400, 300, 200));
    enterMode(false);
    const QRect start = panel->geometry();
    const QPoint from = start.topLeft() + grab;

    pointerTo(from);
    QTRY_COMPARE(int(panel->cursor().shape()), cursor);
    QVERIFY(drag(from, from + delta));

    QTRY_COMPARE(panel->geometry(), start.marginsAdded(grown));
    pointerTo(panel->geometry().center());
    QTRY_COMPARE(panel->cursor().shape(), Qt::ArrowCursor); // the plain arrow again over the middle
}

void TestDesktop::pinnedEmbeddedPinned()
{
    showAt(QRect(600, 400, 300, 200));

    for (bool pinned : {true, false, true}) {
        enterMode(pinned);
        QCOMPARE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint), pinned);
        QTRY_VERIFY(viewable());
        if (pinned) {
            QTRY_COMPARE(netWmState(), QStringLiteral("_NET_WM_STATE_ABOVE"));
            QVERIFY(property("_NET_WM_DESKTOP") != allDesktops);
        } else {
            QTRY_COMPARE(property("_NET_WM_DESKTOP"), allDesktops);
            QTRY_COMPARE(netWmState(), embeddedState);
        }
        QCOMPARE(panel->geometry().size(), QSize(300, 200));
    }
}

// Embedded stays under an ordinary window even when the panel is the one clicked; pinned stays over it even when
// the ordinary window is raised.
void TestDesktop::stackingAgainstAnOrdinaryWindow()
{
    showAt(QRect(600, 400, 300, 200));
    QWidget ordinary;
    ordinary.setGeometry(650, 450, 300, 200);
    ordinary.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ordinary));
    const WId other = ordinary.windowHandle()->winId();

    enterMode(false);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("610"), QStringLiteral("410"), QStringLiteral("click"),
             QStringLiteral("1")});
    QTest::qWait(200);
    QTRY_VERIFY(stackingIndex(nativeWindow()) >= 0 && stackingIndex(other) >= 0);
    QVERIFY(stackingIndex(nativeWindow()) < stackingIndex(other));

    enterMode(true);
    ordinary.raise();
    ordinary.activateWindow();
    QTest::qWait(200);
    QTRY_VERIFY(stackingIndex(nativeWindow()) > stackingIndex(other));
}

// "Show desktop" on openbox: both modes leave the screen with the other windows and come back as they were.
void TestDesktop::bothModesComeBackAfterShowDesktop()
{
    showAt(QRect(600, 400, 300, 200));
    for (bool pinned : {false, true}) {
        enterMode(pinned);
        const QString state = pinned ? QStringLiteral("_NET_WM_STATE_ABOVE") : embeddedState;
        QTRY_COMPARE(netWmState(), state);

        xdotool({QStringLiteral("key"), QStringLiteral("super+d")}); // openbox's own binding for it
        QTRY_VERIFY(!viewable());
        xdotool({QStringLiteral("key"), QStringLiteral("super+d")});
        QTRY_VERIFY(viewable());
        QTRY_COMPARE(netWmState(), state);
        QCOMPARE(panel->geometry(), QRect(600, 400, 300, 200));
    }
}

void TestDesktop::checkMarkFromCodeSwitchesNothing()
{
    showAt(QRect(600, 400, 300, 200)); // no settings file: the panel starts embedded
    WidgetProbe probe(*panel);
    QVERIFY(!probe.pinAction()->isChecked());
    QTRY_COMPARE(property("_NET_WM_DESKTOP"), allDesktops);
    const WId window = nativeWindow();
    const Qt::WindowFlags flags = panel->windowFlags();

    probe.pinAction()->setChecked(true);
    QTest::qWait(200);
    QCOMPARE(panel->windowFlags(), flags);
    QVERIFY(!panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(nativeWindow(), window);
    QVERIFY(netWmState().contains(QStringLiteral("_NET_WM_STATE_BELOW")));

    // The settings' start-up path: the handler itself, run for the restored check mark.
    probe.onPinTriggered();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTRY_VERIFY(netWmState().contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
}

// The idle panel hides and comes back, and the window manager forgets a window's state when it is unmapped.
void TestDesktop::embeddedFormSurvivesHideAndShow()
{
    showAt(QRect(600, 400, 300, 200));
    enterMode(false);
    QTRY_COMPARE(property("_NET_WM_DESKTOP"), allDesktops);

    panel->hide();
    // Each look runs xprop; under a loaded machine a handful of looks can take longer than QTRY's default 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(property("_NET_WM_DESKTOP"), QString(), 20000);
    panel->show();
    QTRY_COMPARE(netWmState(), embeddedState);
    QTRY_COMPARE(property("_NET_WM_DESKTOP"), allDesktops);
}

void TestDesktop::noMaskWithACompositor()
{
    if (!compositorRunning())
        QSKIP("needs a compositing manager");
    showAt(QRect(600, 400, 300, 200));
    panel->resize(400, 260);
    QTRY_COMPARE(panel->size(), QSize(400, 260));
    QVERIFY(panel->mask().isEmpty());
}

// Without a compositing manager X11 drops the alpha channel: the corners must be cut off, at every size.
void TestDesktop::cornersClippedWithoutACompositor()
{
    if (compositorRunning())
        QSKIP("needs a display without a compositing manager (ctest runs it as tst_desktop_nocompositor)");
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));

    for (const QSize size : {QSize(300, 200), QSize(420, 260), QSize(120, 90)}) {
        panel->resize(size);
        QTRY_COMPARE(panel->mask().boundingRect(), QRect(QPoint(0, 0), size));
        const QRegion mask = panel->mask();
        const int right = size.width() - 1;
        const int bottom = size.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom),
                                    QPoint(1, 1), QPoint(right - 1, bottom - 1)})
            QVERIFY2(!mask.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        for (const QPoint inside : {QPoint(size.width() / 2, 0), QPoint(0, size.height() / 2),
                                    QPoint(right, size.height() / 2), QPoint(size.width() / 2, bottom),
                                    QPoint(10, 10), QPoint(right - 10, bottom - 10)})
            QVERIFY2(mask.contains(inside), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
    }
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
