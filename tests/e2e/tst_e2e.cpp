#include "httpfixture.h"
#include "windowmanagergrab.h"
#include "xdesktop.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// The real velmora binary on a private desktop (Xvfb, openbox, xcompmgr, trayer), driven only from outside:
// the mouse and keyboard through xdotool, what the window manager and the tray see through xwininfo and xprop.
// Every state the user would see is kept as a screenshot in the artefact directory.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void trayIconMenuAndRefresh();
    void pinSwitchesStacking();
    void dragMovesAndBorderResizes_data();
    void dragMovesAndBorderResizes();
    void idlePanelIsUnmapped();
    void quitSavesAndRestartComesBack();
    void secondPanelInTheSameDirectoryLeaves();

private:
    // A window of the X tree as xwininfo prints it, with its absolute position.
    struct XWindow
    {
        QString id;
        QRect rect;
        bool inTray = false;
    };
    struct WindowState
    {
        QRect rect;
        bool viewable = false;
        bool overrideRedirect = false;
    };
    enum MenuRow { Online = 1, Refresh, Pin, Quit }; // Down presses from an opened menu; the separator is skipped

    void writeConfig(const QRect &geometry, bool pin);
    void startPanel(const QString &title, bool withTrayIcon = true);
    bool panelProcessEnded() const { return !panel || panel->state() == QProcess::NotRunning; }

    static QByteArray run(const QString &program, const QStringList &arguments);
    static QList<XWindow> velmoraWindows();
    static std::optional<QRect> trayIcon();
    static WindowState windowState(const QString &id);
    static QString panelWindow();
    static bool menuOpen();
    static QStringList netWmState(const QString &id);
    static QRect panelGeometry() { return windowState(panelWindow()).rect; }
    static bool drag(const QPoint &from, const QPoint &to, const QRect &expected);
    bool choose(MenuRow row);
    QImage screenshot(const QString &state);
    static bool panelOnScreen(const QImage &shot, const QRect &panelRect);

    static QByteArray schedule(const QString &title);
    QByteArray localSchedule() const;

    QString artifacts;
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<HttpFixture> server;
    std::unique_ptr<QProcess> panel;
    int starts = 0;
};

namespace {

constexpr int startTimeout = 15000;
constexpr int actionTimeout = 10000;

int field(const QByteArray &text, const char *label)
{
    const QRegularExpression line(QStringLiteral(R"(%1:\s*(-?\d+))").arg(QLatin1String(label)));
    return line.match(QString::fromUtf8(text)).captured(1).toInt();
}

} // namespace

void TestEndToEnd::initTestCase()
{
    artifacts = QStringLiteral(VELMORA_ARTIFACTS);
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through tests/with-display.sh");
    QVERIFY2(QFileInfo(QStringLiteral(VELMORA_BINARY)).isExecutable(), VELMORA_BINARY);
    QDir(artifacts).removeRecursively();
    QVERIFY(QDir().mkpath(artifacts));
}

void TestEndToEnd::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    server = std::make_unique<HttpFixture>();
}

void TestEndToEnd::cleanup()
{
    if (panel && panel->state() != QProcess::NotRunning) {
        panel->terminate();
        if (!panel->waitForFinished(5000))
            panel->kill();
        panel->waitForFinished(5000);
    }
    panel.reset();
    // The next test must not find this run's icon or windows, and finds the tray on the first workspace.
    run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(velmoraWindows().isEmpty(), actionTimeout);
    server.reset();
    directory.reset();
}

void TestEndToEnd::cleanupTestCase()
{
    qInfo("screenshots: %s", qPrintable(artifacts));
}

QByteArray TestEndToEnd::schedule(const QString &title)
{
    const qint64 inThirtyDays = QDateTime::currentMSecsSinceEpoch() + 30LL * 24 * 3600 * 1000;
    return QStringLiteral(R"([{"time": %1, "type": "sec", "title": "%2"}])").arg(inThirtyDays).arg(title).toUtf8();
}

QByteArray TestEndToEnd::localSchedule() const
{
    QFile file(directory->filePath(QStringLiteral("time.json")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestEndToEnd::writeConfig(const QRect &geometry, bool pin)
{
    QSettings config(directory->filePath(QStringLiteral("velmora-config.ini")), QSettings::IniFormat);
    config.setValue(QStringLiteral("window/x"), uint(geometry.x()));
    config.setValue(QStringLiteral("window/y"), uint(geometry.y()));
    config.setValue(QStringLiteral("window/w"), uint(geometry.width()));
    config.setValue(QStringLiteral("window/h"), uint(geometry.height()));
    config.setValue(QStringLiteral("window/pin"), pin);
    config.setValue(QStringLiteral("time/online"), true);
    config.setValue(QStringLiteral("time/url"), server->url());
    config.sync();
    QCOMPARE(config.status(), QSettings::NoError);
}

// Starts the binary in the test's directory and waits for its panel, its first download (the program keeps a
// copy of what it downloaded, naming the event's title) and, for the tests that use it, its tray icon.
void TestEndToEnd::startPanel(const QString &title, bool withTrayIcon)
{
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory->path());
    panel->setProcessChannelMode(QProcess::MergedChannels);
    panel->setStandardOutputFile(QStringLiteral("%1/velmora-%2.log").arg(artifacts).arg(++starts));
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY2(panel->waitForStarted(), qPrintable(panel->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!panelWindow().isEmpty(), startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(localSchedule().contains(title.toUtf8()), startTimeout);
    if (withTrayIcon)
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), startTimeout);
}

QByteArray TestEndToEnd::run(const QString &program, const QStringList &arguments)
{
    return runTool(program, arguments, actionTimeout);
}

// Every window of class "velmora": the panel, the menu, and the icon that trayer swallowed.
QList<TestEndToEnd::XWindow> TestEndToEnd::velmoraWindows()
{
    QList<XWindow> found;
    const auto windows = xWindowTree();
    for (const XTreeWindow &window : windows) {
        if (window.windowClass == QLatin1String("\"velmora\" \"velmora\""))
            found.append({window.id, window.rect, window.inTray});
    }
    return found;
}

std::optional<QRect> TestEndToEnd::trayIcon()
{
    const auto windows = velmoraWindows();
    for (const XWindow &window : windows) {
        if (window.inTray && windowState(window.id).viewable)
            return window.rect;
    }
    return std::nullopt;
}

TestEndToEnd::WindowState TestEndToEnd::windowState(const QString &id)
{
    if (id.isEmpty())
        return {};
    const QByteArray info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    return {QRect(field(info, "Absolute upper-left X"), field(info, "Absolute upper-left Y"), field(info, "Width"),
                  field(info, "Height")),
            info.contains("Map State: IsViewable"), info.contains("Override Redirect State: yes")};
}

// The panel is the managed (not override-redirect) velmora window outside the tray that is on screen.
QString TestEndToEnd::panelWindow()
{
    const auto windows = velmoraWindows();
    for (const XWindow &window : windows) {
        if (window.inTray)
            continue;
        const WindowState state = windowState(window.id);
        if (state.viewable && !state.overrideRedirect)
            return window.id;
    }
    return {};
}

bool TestEndToEnd::menuOpen()
{
    const auto windows = velmoraWindows();
    for (const XWindow &window : windows) {
        const WindowState state = window.inTray ? WindowState() : windowState(window.id);
        if (state.viewable && state.overrideRedirect)
            return true;
    }
    return false;
}

QStringList TestEndToEnd::netWmState(const QString &id)
{
    if (id.isEmpty())
        return {}; // xprop without a window would wait for a click
    // "_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE, _NET_WM_STATE_STICKY"
    const QString line = QString::fromUtf8(run(QStringLiteral("xprop"), {QStringLiteral("-id"), id,
                                                                          QStringLiteral("_NET_WM_STATE")}));
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    QStringList atoms = line.mid(equals + 1).split(u',', Qt::SkipEmptyParts);
    for (QString &atom : atoms)
        atom = atom.trimmed();
    return atoms;
}

// Presses, moves in steps and releases once the panel is where the drag should take it, as a person holds the
// button until the panel has followed. The steps start only once the window manager has taken the pointer (see
// windowmanagergrab.h); the pointer is then nudged at the end until the panel has reached its place, in case
// the window manager folded the last motion into an earlier one.
bool TestEndToEnd::drag(const QPoint &from, const QPoint &to, const QRect &expected)
{
    const auto at = [](const QPoint &point) { return QStringList{QStringLiteral("mousemove"),
                                                                 QString::number(point.x()),
                                                                 QString::number(point.y())}; };
    const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.05")};
    run(QStringLiteral("xdotool"), at(from));
    if (!pressForWindowManagerDrag(actionTimeout))
        return false;
    QStringList steps;
    constexpr int count = 10;
    for (int step = 1; step <= count; ++step)
        steps += at(from + (to - from) * step / count) + pause;
    run(QStringLiteral("xdotool"), steps);

    QElapsedTimer clock;
    clock.start();
    while (panelGeometry() != expected && clock.elapsed() < actionTimeout) {
        run(QStringLiteral("xdotool"), at(to + QPoint(1, 1)) + pause + at(to));
        QTest::qWait(100);
    }
    run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    return true;
}

// Opens the tray menu with a right click on the icon and picks a row with the keyboard; false when the menu
// did not open or did not close.
bool TestEndToEnd::choose(MenuRow row)
{
    const std::optional<QRect> icon = trayIcon();
    if (!icon || menuOpen())
        return false;
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(icon->center().x()),
                                    QString::number(icon->center().y()), QStringLiteral("click"), QStringLiteral("3")});
    if (!QTest::qWaitFor([] { return menuOpen(); }, actionTimeout)) {
        qWarning("the tray menu did not open");
        return false;
    }
    if (!QFile::exists(artifacts + QStringLiteral("/menu.png"))) // the first menu of the run
        screenshot(QStringLiteral("menu"));
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    for (int down = 0; down < row; ++down)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    run(QStringLiteral("xdotool"), keys);
    if (!QTest::qWaitFor([this] { return !menuOpen() || panelProcessEnded(); }, actionTimeout)) {
        qWarning("the tray menu did not close");
        return false;
    }
    // At a person's pace: Qt's menu on X drops a right click that comes within a few tenths of a second of
    // the previous choice.
    QTest::qWait(500);
    return true;
}

QImage TestEndToEnd::screenshot(const QString &state)
{
    QTest::qWait(250); // the 100 ms tick paints what the last step changed
    const QString file = QStringLiteral("%1/%2.png").arg(artifacts, state);
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    const QImage shot(file);
    if (shot.isNull())
        qWarning("no screenshot in %s", qPrintable(file));
    return shot;
}

// The panel paints its own background; where it is not mapped the desktop shows through. Compare a point
// inside its top edge with one just above it.
bool TestEndToEnd::panelOnScreen(const QImage &shot, const QRect &panelRect)
{
    const int x = panelRect.center().x();
    return shot.pixel(x, panelRect.top() + 8) != shot.pixel(x, panelRect.top() - 8);
}

void TestEndToEnd::trayIconMenuAndRefresh()
{
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Launch")))});
    const QRect place(400, 300, 300, 200);
    writeConfig(place, true);
    startPanel(QStringLiteral("Launch"));
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(server->requests().first(), QByteArrayLiteral("GET /time.json HTTP/1.1"));

    // The icon stands in trayer's panel, at the top right of the screen.
    const QRect icon = *trayIcon();
    QVERIFY2(icon.top() < 32 && icon.left() > 1800,
             qPrintable(QStringLiteral("icon at %1,%2").arg(icon.x()).arg(icon.y())));
    QCOMPARE(panelGeometry(), place);
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("tray")), place));

    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Refreshed")))});
    QVERIFY(choose(Refresh));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 2, actionTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(localSchedule().contains("Refreshed"), actionTimeout);
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("refreshed")), place));

    // One refresh is one request: nothing more arrives afterwards.
    QTest::qWait(500);
    QCOMPARE(server->requestCount(), 2);

    // With "联网" off, a refresh reads the local copy and leaves the server alone.
    QVERIFY(choose(Online));
    QVERIFY(choose(Refresh));
    QTest::qWait(500);
    QCOMPARE(server->requestCount(), 2);
    QVERIFY(!panelProcessEnded());
    QVERIFY(!panelWindow().isEmpty());
}

void TestEndToEnd::pinSwitchesStacking()
{
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Pinned")))});
    writeConfig(QRect(400, 300, 300, 200), true);
    startPanel(QStringLiteral("Pinned"));
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_ABOVE")), actionTimeout);
    QVERIFY(!netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_BELOW")));
    screenshot(QStringLiteral("pinned"));

    QVERIFY(choose(Pin));
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_BELOW")), actionTimeout);
    const QStringList embedded = netWmState(panelWindow());
    QVERIFY2(!embedded.contains(QLatin1String("_NET_WM_STATE_ABOVE")), qPrintable(embedded.join(u' ')));
    QVERIFY2(embedded.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(embedded.join(u' ')));
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("embedded")), QRect(400, 300, 300, 200)));

    // On every workspace: openbox keeps that as the all-desktops number rather than a sticky state, so ask
    // for the effect itself, the panel staying on screen on another workspace.
    QVERIFY(run(QStringLiteral("xprop"), {QStringLiteral("-id"), panelWindow(), QStringLiteral("_NET_WM_DESKTOP")})
                .contains("= 4294967295"));
    const QString window = panelWindow();
    run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("1")});
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("xdotool"), {QStringLiteral("get_desktop")}).trimmed(),
                              QByteArrayLiteral("1"), actionTimeout);
    QTest::qWait(200);
    QCOMPARE(panelWindow(), window);
    run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("0")});
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), actionTimeout);

    QVERIFY(choose(Pin));
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_ABOVE")), actionTimeout);
    QVERIFY(!netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_BELOW")));
    // Switching modes keeps the panel where it was.
    QCOMPARE(panelGeometry(), QRect(400, 300, 300, 200));
}

void TestEndToEnd::dragMovesAndBorderResizes_data()
{
    QTest::addColumn<bool>("pin");
    QTest::newRow("pinned") << true;
    QTest::newRow("embedded") << false;
}

void TestEndToEnd::dragMovesAndBorderResizes()
{
    QFETCH(bool, pin);
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Dragged")))});
    const QRect start(400, 300, 300, 200);
    writeConfig(start, pin);
    startPanel(QStringLiteral("Dragged"), false); // the drags need no tray
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), start, actionTimeout);
    const QString mode = QString::fromLatin1(QTest::currentDataTag());

    // Pressing in the middle moves the whole panel by the drag distance.
    const QRect moved = start.translated(150, 100);
    QVERIFY(drag(start.center(), start.center() + QPoint(150, 100), moved));
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), moved, actionTimeout);
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("moved-") + mode), moved));

    // Pressing in the 16-pixel border by the bottom right corner drags that corner.
    const QPoint corner = moved.bottomRight() - QPoint(5, 5);
    const QRect resized(moved.topLeft(), moved.size() + QSize(80, 60));
    QVERIFY(drag(corner, corner + QPoint(80, 60), resized));
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), resized, actionTimeout);

    // The left edge drags the left side alone: the right side stays put.
    const QPoint leftEdge(resized.left() + 5, resized.center().y());
    const QRect widened = resized.adjusted(-40, 0, 0, 0);
    QVERIFY(drag(leftEdge, leftEdge - QPoint(40, 0), widened));
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), widened, actionTimeout);
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("resized-") + mode), widened));

    // Dragging and resizing leave the mode as it was.
    const QStringList state = netWmState(panelWindow());
    QCOMPARE(state.contains(QLatin1String("_NET_WM_STATE_ABOVE")), pin);
    QCOMPARE(state.contains(QLatin1String("_NET_WM_STATE_BELOW")), !pin);
}

void TestEndToEnd::idlePanelIsUnmapped()
{
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Busy")))});
    const QRect start(400, 300, 300, 200);
    writeConfig(start, false);
    startPanel(QStringLiteral("Busy"));
    const QString window = panelWindow();

    // A schedule without events makes the panel idle: it leaves the screen, the program and its icon stay.
    server->answerNext({HttpFixture::ok("[]")});
    QVERIFY(choose(Refresh));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 2, actionTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!windowState(window).viewable, actionTimeout);
    QVERIFY(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains("Map State: IsUnMapped"));
    QVERIFY(panelWindow().isEmpty());
    QVERIFY(trayIcon());
    QVERIFY(!panelProcessEnded());
    QVERIFY(!panelOnScreen(screenshot(QStringLiteral("idle")), start));
    // An empty schedule is not reloaded on its own.
    QTest::qWait(500);
    QCOMPARE(server->requestCount(), 2);

    // A refresh that brings an event back shows the panel again, where it was.
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Back")))});
    QVERIFY(choose(Refresh));
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 3, actionTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!panelWindow().isEmpty(), actionTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), start, actionTimeout);
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("back-from-idle")), start));
}

void TestEndToEnd::quitSavesAndRestartComesBack()
{
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Saved")))});
    const QRect start(400, 300, 300, 200);
    writeConfig(start, false);
    startPanel(QStringLiteral("Saved"));

    // What the run changes: the place (a drag) and the mode (pinned from the tray).
    const QRect moved = start.translated(-200, -120);
    QVERIFY(drag(start.center(), start.center() - QPoint(200, 120), moved));
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), moved, actionTimeout);
    QVERIFY(choose(Pin));
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_ABOVE")), actionTimeout);
    QFile::remove(directory->filePath(QStringLiteral("velmora-config.ini")));

    QVERIFY(choose(Quit));
    QTRY_VERIFY_WITH_TIMEOUT(panelProcessEnded(), actionTimeout);
    QCOMPARE(panel->exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(velmoraWindows().isEmpty(), actionTimeout);
    QVERIFY(!panelOnScreen(screenshot(QStringLiteral("quit")), moved));

    // The file was written afresh at quit.
    QSettings saved(directory->filePath(QStringLiteral("velmora-config.ini")), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("window/x")).toUInt(), uint(moved.x()));
    QCOMPARE(saved.value(QStringLiteral("window/y")).toUInt(), uint(moved.y()));
    QCOMPARE(saved.value(QStringLiteral("window/w")).toUInt(), uint(moved.width()));
    QCOMPARE(saved.value(QStringLiteral("window/h")).toUInt(), uint(moved.height()));
    QCOMPARE(saved.value(QStringLiteral("window/pin")).toBool(), true);
    QCOMPARE(saved.value(QStringLiteral("time/online")).toBool(), true);
    QCOMPARE(saved.value(QStringLiteral("time/url")).toString(), server->url());

    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Restarted")))});
    startPanel(QStringLiteral("Restarted"));
    QCOMPARE(server->requestCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(panelGeometry(), moved, actionTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(panelWindow()).contains(QLatin1String("_NET_WM_STATE_ABOVE")), actionTimeout);
    QVERIFY(panelOnScreen(screenshot(QStringLiteral("restarted")), moved));
}

void TestEndToEnd::secondPanelInTheSameDirectoryLeaves()
{
    server->answerNext({HttpFixture::ok(schedule(QStringLiteral("Only one")))});
    writeConfig(QRect(400, 300, 300, 200), true);
    startPanel(QStringLiteral("Only one"));
    const QString first = panelWindow();

    QProcess second;
    second.setWorkingDirectory(directory->path());
    second.start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY(second.waitForFinished(startTimeout));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QVERIFY(!panelProcessEnded());
    QCOMPARE(panelWindow(), first);
    int icons = 0;
    const auto windows = velmoraWindows();
    for (const XWindow &window : windows)
        icons += window.inTray ? 1 : 0;
    QCOMPARE(icons, 1);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
