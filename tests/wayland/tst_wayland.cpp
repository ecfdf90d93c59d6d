#include "tray/statusnotifierwatcher.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

// The real velmora binary in a Wayland session (see session.sh): which Qt platform it runs on, and, on XWayland,
// whether its window is where it was left and in its mode. WAYLAND_COMPOSITOR names the compositor: weston's
// X window manager places and stacks X windows by itself, so there only the platform is checked. On sway, which
// offers the layer shell, the panel is a layer surface: its place and layer are judged by the screen's pixels,
// against a floating window of the suite's own. KWin offers both the layer shell and XWayland: there both of the
// panel's ways are tried, against an xterm.
class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void platformOfThePanel_data();
    void platformOfThePanel();
    void layerSurfacePlaceAndLayer_data();
    void layerSurfacePlaceAndLayer();
    void layerSurfaceKeepsPlaceOverRestart();
    void layerSurfaceFollowsThePointer_data();
    void layerSurfaceFollowsThePointer();
    void menuOpensAtThePointerAndClosesOnAClickElsewhere();
    void pinSwitchedFromTheMenu();
    void trayClickOpensTheMenuAtThePointer_data();
    void trayClickOpensTheMenuAtThePointer();
    // These two add a second output and switch it off after them. The drag goes first: after a switched-off
    // output, its panel was not seen where it should be within the function's time (the cause is not known).
    void layerSurfaceDraggedOntoAnotherOutput();
    void layerSurfaceWholeOnAScaledOutput();
    void menuOpenWhenItsOutputIsRemoved();

    // KWin, on both of the panel's ways there: XWayland and the layer surface.
    void kwinPlaceAndStacking_data();
    void kwinPlaceAndStacking();
    void kwinClickGivesFocus_data();
    void kwinClickGivesFocus();
    void kwinPinAtRunTime_data();
    void kwinPinAtRunTime();
    void kwinMoveResizeQuitRestore_data();
    void kwinMoveResizeQuitRestore();
    void kwinMenuOpensAndCloses_data();
    void kwinMenuOpensAndCloses();

private:
    void writeConfig(const QRect &place, bool pin);
    void startPanel(const QProcessEnvironment &environment);
    void startStacker();
    void startPointer();
    void pointTo(const QStringList &steps);
    QByteArray quitAndReadConfig();
    QImage screenshot(const QString &output = {}, const QRect &area = {}) const;
    static QStringList swayOutputs();
    QString addSwayOutput(const QStringList &settings);
    void removeSwayOutput(const QString &output);
    void startNestedSway(const QString &outerSway);
    static QList<QRect> swayOutputPlaces();
    static bool nestedOutputsSettled(const QString &outerSway);
    static bool isLayerShellSession();
    static QByteArray run(const QString &program, const QStringList &arguments);
    QString loadedPlatformPlugin() const;
    QStringList xWindowsOfThePanel() const;
    void saveWhatWasSeen();

    struct KwinWindow
    {
        qint64 pid = 0;
        QRect geometry;
        int stacking = -1; // place in KWin's stacking order, bottom first
        bool active = false;
        bool interactive = false; // in a move or resize that KWin carries out
    };
    static bool isKwinSession();
    static void addKwinPaths();
    QList<KwinWindow> kwinWindows();
    std::optional<KwinWindow> kwinPanel();
    std::optional<KwinWindow> kwinStacker();
    static QImage kwinScreenshot();
    void startKwinPanel();
    void startKwinCase(bool pin);
    bool kwinClick(const QPoint &at, const QString &button = QStringLiteral("left"));
    void kwinDrag(const QPoint &from, const QPoint &to, const QRect &place);
    void startKwinStacker();
    QRect kwinPanelMenu();
    bool kwinPanelAbove();
    void kwinMenuChoice(const QPoint &at, double rowFraction);
    int kwinScripts = 0;

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QProcess> panel;
    std::unique_ptr<QProcess> stacker; // an ordinary window that overlaps the panel
    std::unique_ptr<QProcess> pointer; // the seat's pointer: sway's and KWin's headless seats have none
    QStringList heldButtons; // pressed and not yet released by the pointer
    std::unique_ptr<QProcess> watcher; // a tray's StatusNotifierWatcher
    std::unique_ptr<QProcess> nestedSway; // a sway in a window of the session's, whose outputs can go away
};

void TestWayland::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory->path());
    panel->setStandardErrorFile(directory->filePath(QStringLiteral("panel.log")));
}

void TestWayland::cleanup()
{
    if (QTest::currentTestFailed())
        saveWhatWasSeen();
    // KWin keeps a button pressed when the device that pressed it goes away: the next row's clicks would all
    // come with it held.
    while (pointer && pointer->state() == QProcess::Running && !heldButtons.isEmpty())
        pointTo({QStringLiteral("release ") + heldButtons.first()});
    heldButtons.clear();
    for (QProcess *process : {panel.get(), stacker.get(), pointer.get(), watcher.get(), nestedSway.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(5000);
    }
    stacker.reset();
    pointer.reset();
    panel.reset();
    nestedSway.reset();
    watcher.reset();
    directory.reset();
}

// A failed row keeps what it saw, for reading after the run: the screen, the compositor's own list of windows,
// the panel's standard error and the compositor's log, in a folder named after the row.
void TestWayland::saveWhatWasSeen()
{
    const QString compositor = qEnvironmentVariable("WAYLAND_COMPOSITOR");
    QString row = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        row += u'-' + QString::fromUtf8(QTest::currentDataTag());
    row.replace(QRegularExpression(QStringLiteral("[^\\w-]+")), QStringLiteral("_"));
    const QString folder = QStringLiteral(VELMORA_ARTIFACTS "/%1/%2").arg(compositor, row);
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        return;
    const auto save = [&](const char *name, const QByteArray &data) {
        QFile file(folder + u'/' + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(data);
    };

    QImage screen;
    QByteArray windows;
    if (isKwinSession()) {
        screen = kwinScreenshot();
        for (const KwinWindow &window : kwinWindows())
            windows += QStringLiteral("pid %1 stacking %2 active %3 interactive %4 at %5,%6 %7x%8\n")
                           .arg(window.pid)
                           .arg(window.stacking)
                           .arg(window.active)
                           .arg(window.interactive)
                           .arg(window.geometry.x())
                           .arg(window.geometry.y())
                           .arg(window.geometry.width())
                           .arg(window.geometry.height())
                           .toUtf8();
    } else if (isLayerShellSession()) {
        screen = screenshot();
        windows = run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    } else {
        windows = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    }
    if (!screen.isNull())
        screen.save(folder + QStringLiteral("/screen.png"));
    if (panel && panel->state() != QProcess::NotRunning)
        windows += "\npanel: pid " + QByteArray::number(panel->processId()) + ", platform "
            + loadedPlatformPlugin().toLatin1() + '\n';
    else if (panel)
        windows += "\npanel: not running, exit code " + QByteArray::number(panel->exitCode()) + '\n';
    save("windows.txt", windows);
    QFile panelLog(directory->filePath(QStringLiteral("panel.log")));
    if (panelLog.open(QIODevice::ReadOnly))
        save("panel.log", panelLog.readAll());
    QFile sessionLog(qEnvironmentVariable("SESSION_LOG"));
    if (sessionLog.open(QIODevice::ReadOnly))
        save("compositor.log", sessionLog.readAll());
    qInfo("what the failed row saw: %s", qPrintable(folder));
}

QByteArray TestWayland::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

// The platform plugin the panel process has loaded, read from its memory map: the program says nothing about it.
QString TestWayland::loadedPlatformPlugin() const
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(panel->processId()));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression plugin(QStringLiteral("/platforms/libq(xcb|wayland)[^/\\s]*\\.so"));
    const QRegularExpressionMatch match = plugin.match(QString::fromLocal8Bit(maps.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The panel's mapped X windows on XWayland, found by the process id that Qt puts on them.
QStringList TestWayland::xWindowsOfThePanel() const
{
    QStringList viewable;
    const QStringList ids = QString::fromLatin1(run(QStringLiteral("xdotool"),
                                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(panel->processId())}))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        if (run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).contains("IsViewable"))
            viewable << id;
    }
    return viewable;
}

void TestWayland::platformOfThePanel_data()
{
    QTest::addColumn<QString>("platformVariable"); // "-" leaves QT_QPA_PLATFORM unset
    QTest::addColumn<bool>("xwayland");
    QTest::addColumn<bool>("pin");
    QTest::addColumn<QString>("plugin");

    QTest::newRow("session default, pinned") << QStringLiteral("-") << true << true << QStringLiteral("xcb");
    QTest::newRow("session default, embedded") << QStringLiteral("-") << true << false << QStringLiteral("xcb");
    QTest::newRow("explicit wayland wins") << QStringLiteral("wayland") << true << true << QStringLiteral("wayland");
    QTest::newRow("no XWayland") << QStringLiteral("-") << false << true << QStringLiteral("wayland");
}

void TestWayland::writeConfig(const QRect &place, bool pin)
{
    QFile config(directory->filePath(QStringLiteral("velmora-config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[window]\nx=%1\ny=%2\nw=%3\nh=%4\npin=%5\n[time]\nonline=false\n")
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .arg(pin ? QStringLiteral("true") : QStringLiteral("false"))
                     .toLatin1());
}

bool TestWayland::isLayerShellSession()
{
    return qEnvironmentVariable("WAYLAND_COMPOSITOR") == QLatin1String("sway");
}

void TestWayland::platformOfThePanel()
{
    if (isLayerShellSession())
        QSKIP("this session has no XWayland; its own cases are the layer surface's");
    QFETCH(QString, platformVariable);
    QFETCH(bool, xwayland);
    QFETCH(bool, pin);
    QFETCH(QString, plugin);
    const QRect stored(300, 200, 320, 160);

    writeConfig(stored, pin);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QVERIFY(!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty());
    QVERIFY(!environment.value(QStringLiteral("DISPLAY")).isEmpty());
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (platformVariable != QLatin1String("-"))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platformVariable);
    if (!xwayland)
        environment.remove(QStringLiteral("DISPLAY"));
    panel->setProcessEnvironment(environment);
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY(panel->waitForStarted());

    QTRY_COMPARE_WITH_TIMEOUT(loadedPlatformPlugin(), plugin, 15000);
    if (plugin == QLatin1String("wayland")) {
        // A native Wayland panel runs on: shown, ticking, and no X window of its own anywhere.
        QTest::qWait(1000);
        QCOMPARE(panel->state(), QProcess::Running);
        if (xwayland)
            QVERIFY(xWindowsOfThePanel().isEmpty());
        return;
    }

    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = xWindowsOfThePanel()).isEmpty(), 15000);
    QCOMPARE(windows.size(), 1);
    const QString window = windows.first();
    const QByteArray windowClass = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                                 QStringLiteral("WM_CLASS")});
    QVERIFY2(windowClass.contains("\"velmora\", \"velmora\""), windowClass.constData());
    if (qEnvironmentVariable("WAYLAND_COMPOSITOR") == QLatin1String("weston"))
        return;

    const auto geometry = [&] {
        const QString info = QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}));
        const auto number = [&](const char *label) {
            const QRegularExpression line(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
            return line.match(info).captured(1).toInt();
        };
        return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                     number("Height"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(geometry(), stored, 10000);
    const QByteArray state = pin ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_BELOW";
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-id"), window,
                                                           QStringLiteral("_NET_WM_STATE")})
                                 .contains(state),
                             10000);
}

void TestWayland::startPanel(const QProcessEnvironment &environment)
{
    panel->setProcessEnvironment(environment);
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY(panel->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(loadedPlatformPlugin(), QStringLiteral("wayland"), 15000);
}

// A red terminal that sway floats at 400,250, 400x250 (session.sh): over the panel's lower right part.
void TestWayland::startStacker()
{
    stacker = std::make_unique<QProcess>();
    stacker->start(QStringLiteral("foot"), {QStringLiteral("--app-id=stacker"),
                                            QStringLiteral("--override=colors.background=ff0000"),
                                            QStringLiteral("sleep"), QStringLiteral("600")});
    QVERIFY(stacker->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")})
                                 .contains("\"app_id\": \"stacker\""),
                             15000);
}

// The compositor's own pointer client: the wlroots virtual pointer, or KWin's fake input.
void TestWayland::startPointer()
{
    QString program;
#ifdef POINTER_BINARY
    if (!isKwinSession())
        program = QStringLiteral(POINTER_BINARY);
#endif
#ifdef KWIN_POINTER
    if (isKwinSession())
        program = QStringLiteral(KWIN_POINTER);
#endif
    if (program.isEmpty())
        QSKIP("built without a pointer for this compositor");
    pointer = std::make_unique<QProcess>();
    pointer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pointer->start(program, {});
    QVERIFY(pointer->waitForStarted());
    QVERIFY(pointer->waitForReadyRead(10000));
    QCOMPARE(pointer->readLine(), QByteArray("ready\n"));
}

// Each step ("move X Y", "press left", "click right", ...) once the compositor has passed the last one on.
void TestWayland::pointTo(const QStringList &steps)
{
    for (const QString &step : steps) {
        const QString button = step.section(u' ', 1);
        if (step.startsWith(QLatin1String("press ")) && !heldButtons.contains(button))
            heldButtons << button;
        else if (step.startsWith(QLatin1String("release ")))
            heldButtons.removeAll(button);
        pointer->write(step.toLatin1() + '\n');
        QVERIFY(pointer->waitForReadyRead(10000));
        QCOMPARE(pointer->readLine(), QByteArray("ok\n"));
    }
}

// Quits the panel as a session's end does, and reads what it saved.
QByteArray TestWayland::quitAndReadConfig()
{
    panel->terminate();
    if (!panel->waitForFinished(10000))
        return {};
    QFile config(directory->filePath(QStringLiteral("velmora-config.ini")));
    if (!config.open(QIODevice::ReadOnly))
        return {};
    return config.readAll();
}

// The whole layout, or one output in its own pixels, or an area of the layout (grim then takes only the outputs
// it meets: one that a test switched off stays out of the way).
QImage TestWayland::screenshot(const QString &output, const QRect &area) const
{
    const QString file = directory->filePath(QStringLiteral("screen.png"));
    QFile::remove(file);
    QStringList arguments{file};
    if (!output.isEmpty())
        arguments = QStringList{QStringLiteral("-o"), output, file};
    else if (!area.isNull())
        arguments = QStringList{QStringLiteral("-g"), QStringLiteral("%1,%2 %3x%4")
                                                          .arg(area.x())
                                                          .arg(area.y())
                                                          .arg(area.width())
                                                          .arg(area.height()),
                                file};
    run(QStringLiteral("grim"), arguments);
    return QImage(file);
}

// The names of sway's outputs that are switched on.
QStringList TestWayland::swayOutputs()
{
    QStringList names;
    const QJsonArray outputs =
        QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"),
                                                                QStringLiteral("get_outputs")}))
            .array();
    for (const QJsonValue &output : outputs) {
        if (output[QLatin1String("active")].toBool())
            names << output[QLatin1String("name")].toString();
    }
    return names;
}

namespace {

// The pointer's step to a place.
QString moveStep(const QPoint &to)
{
    return QStringLiteral("move %1 %2").arg(to.x()).arg(to.y());
}

// The moves of a drag after its press, in five steps: the panel, or the compositor, sees the way.
QStringList glideTo(const QPoint &from, const QPoint &to)
{
    QStringList steps;
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = from + (to - from) * step / 5;
        steps << moveStep(at);
    }
    return steps;
}

bool near(QRgb pixel, QRgb expected)
{
    return qAbs(qRed(pixel) - qRed(expected)) < 24 && qAbs(qGreen(pixel) - qGreen(expected)) < 24
        && qAbs(qBlue(pixel) - qBlue(expected)) < 24;
}

const QRgb background = qRgb(0x20, 0x40, 0x60); // session.sh's output colour
const QRgb stackerRed = qRgb(0xff, 0x00, 0x00);

const QRect storedPlace(300, 200, 260, 160);

// The panel at `place`, seen on the screen: inside its edges it is neither the background nor the window; just
// outside them it is the background. Points stay clear of the rounded corners.
bool panelShownAt(const QImage &screen, const QRect &place = storedPlace)
{
    if (screen.isNull())
        return false;
    const auto panelAt = [&](int x, int y) {
        const QRgb pixel = screen.pixel(x, y);
        return !near(pixel, background) && !near(pixel, stackerRed);
    };
    const QPoint middle = place.center();
    return panelAt(place.left() + 3, middle.y()) && panelAt(middle.x(), place.top() + 3)
        && panelAt(place.left() + 30, place.bottom() - 3) && panelAt(place.right() - 3, place.top() + 30)
        && near(screen.pixel(place.left() - 4, middle.y()), background)
        && near(screen.pixel(middle.x(), place.top() - 4), background)
        && near(screen.pixel(place.left() + 30, place.bottom() + 5), background)
        && near(screen.pixel(place.right() + 5, place.top() + 30), background);
}

// The menu opened at `at`: white rows below and to the right of it (Qt's own style), clear of the pointer's
// arrow. Its entries are 22 pixels high under the suite's fonts; 置顶 is the fourth, after the separator.
bool menuShownAt(const QImage &screen, const QPoint &at)
{
    const QRgb white = qRgb(0xff, 0xff, 0xff);
    return !screen.isNull() && near(screen.pixel(at + QPoint(100, 6)), white)
        && near(screen.pixel(at + QPoint(100, 45)), white) && near(screen.pixel(at + QPoint(100, 84)), white);
}
const QPoint pinEntry(70, 57);

} // namespace

void TestWayland::layerSurfacePlaceAndLayer_data()
{
    QTest::addColumn<bool>("pin");
    QTest::addColumn<bool>("windowOnTop");

    QTest::newRow("embedded: below the window") << false << true;
    QTest::newRow("pinned: above the window") << true << false;
}

// The stored place as the surface's margins, and the mode as its layer, with the window focused over the panel.
void TestWayland::layerSurfacePlaceAndLayer()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    QFETCH(bool, pin);
    QFETCH(bool, windowOnTop);

    writeConfig(storedPlace, pin);
    startStacker();
    startPanel(QProcessEnvironment::systemEnvironment());

    QImage screen;
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screen = screenshot()), 15000);
    const QRgb overlap = screen.pixel(500, 320); // inside both the panel and the window
    QVERIFY2(near(overlap, stackerRed) == windowOnTop, qPrintable(QString::number(overlap, 16)));
}

// Quitting saves the place the panel was shown at (Qt would report a top-level window at the output's corner),
// and the next start shows it there again.
void TestWayland::layerSurfaceKeepsPlaceOverRestart()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    writeConfig(storedPlace, false);
    startPanel(QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()), 15000);

    const QByteArray saved = quitAndReadConfig();
    for (const char *line : {"x=300", "y=200", "w=260", "h=160"})
        QVERIFY2(saved.contains(line), saved.constData());

    startPanel(QProcessEnvironment::systemEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()), 15000);
}

// KWin's session (session.sh kwin): it offers both of the panel's ways, XWayland and the layer surface, and each
// is tried. What KWin itself knows of the windows comes from a KWin script, which prints it to KWin's log; the
// screen's pixels come from KWin's screenshot interface; the pointer is the suite's fake-input client.
bool TestWayland::isKwinSession()
{
    return qEnvironmentVariable("WAYLAND_COMPOSITOR") == QLatin1String("kwin");
}

void TestWayland::addKwinPaths()
{
    QTest::addColumn<QString>("platform");
    QTest::newRow("XWayland") << QStringLiteral("xcb");
    QTest::newRow("layer surface") << QStringLiteral("wayland");
}

QList<TestWayland::KwinWindow> TestWayland::kwinWindows()
{
    const int query = ++kwinScripts;
    const QString name = QStringLiteral("velmora-query-%1").arg(query);
    const QString path = directory->filePath(name + QStringLiteral(".js"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(QStringLiteral(R"(var windows = workspace.clientList();
for (var i = 0; i < windows.length; ++i) {
    var w = windows[i], g = w.frameGeometry;
    print("velmora-window %1 " + w.pid + " " + w.stackingOrder + " " + w.active + " " + (w.move || w.resize) + " "
          + g.x + " " + g.y + " " + g.width + " " + g.height);
}
print("velmora-end %1");
)")
                     .arg(query)
                     .toUtf8());
    script.close();

    QFile log(qEnvironmentVariable("KWIN_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    log.seek(log.size());
    QDBusInterface scripting(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                             QStringLiteral("org.kde.kwin.Scripting"));
    const QDBusReply<int> id = scripting.call(QStringLiteral("loadScript"), path, name);
    if (!id.isValid())
        return {};
    QDBusInterface(QStringLiteral("org.kde.KWin"), QStringLiteral("/%1").arg(id.value()),
                   QStringLiteral("org.kde.kwin.Script"))
        .call(QStringLiteral("run"));

    QList<KwinWindow> windows;
    QByteArray pending;
    const QByteArray end = QStringLiteral("velmora-end %1").arg(query).toLatin1();
    QDeadlineTimer deadline(5000);
    while (!pending.contains(end) && !deadline.hasExpired()) {
        QTest::qWait(50);
        pending += log.readAll();
    }
    scripting.call(QStringLiteral("unloadScript"), name);
    const QRegularExpression line(QStringLiteral("velmora-window %1 (\\d+) (-?\\d+) (true|false) (true|false) "
                                                 "(-?\\d+) (-?\\d+) (\\d+) (\\d+)")
                                      .arg(query));
    for (auto match = line.globalMatch(QString::fromUtf8(pending)); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        KwinWindow window;
        window.pid = found.captured(1).toLongLong();
        window.stacking = found.captured(2).toInt();
        window.active = found.captured(3) == QLatin1String("true");
        window.interactive = found.captured(4) == QLatin1String("true");
        window.geometry = QRect(found.captured(5).toInt(), found.captured(6).toInt(), found.captured(7).toInt(),
                                found.captured(8).toInt());
        windows << window;
    }
    return windows;
}

// The panel is the window of its process that KWin stacks lowest: its menu, while open, is above it.
std::optional<TestWayland::KwinWindow> TestWayland::kwinPanel()
{
    std::optional<KwinWindow> lowest;
    for (const KwinWindow &window : kwinWindows()) {
        if (window.pid == panel->processId() && (!lowest || window.stacking < lowest->stacking))
            lowest = window;
    }
    return lowest;
}

std::optional<TestWayland::KwinWindow> TestWayland::kwinStacker()
{
    for (const KwinWindow &window : kwinWindows()) {
        if (stacker && window.pid == stacker->processId())
            return window;
    }
    return std::nullopt;
}

// The whole screen as KWin composes it, Wayland and X11 windows alike.
QImage TestWayland::kwinScreenshot()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    QDBusInterface screenshots(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                               QStringLiteral("org.kde.KWin.ScreenShot2"));
    const QDBusReply<QVariantMap> reply = screenshots.call(
        QStringLiteral("CaptureArea"), 0, 0, 1280u, 800u, QVariantMap(),
        QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
    ::close(ends[1]);
    QFile pixels;
    pixels.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const QByteArray data = pixels.readAll();
    if (!reply.isValid())
        return {};
    const QVariantMap result = reply.value();
    const int width = result.value(QStringLiteral("width")).toInt();
    const int height = result.value(QStringLiteral("height")).toInt();
    const int stride = result.value(QStringLiteral("stride")).toInt();
    if (width <= 0 || data.size() < qint64(stride) * height)
        return {};
    return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride,
                  QImage::Format(result.value(QStringLiteral("format")).toInt()))
        .copy();
}

void TestWayland::startKwinPanel()
{
    QFETCH(QString, platform);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    panel->setProcessEnvironment(environment);
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY(panel->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(loadedPlatformPlugin(), platform, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(kwinPanel().has_value(), 30000);
    if (!pointer)
        startPointer();
}

// The stored panel, 300,200 260x160, and the xterm over part of it.
void TestWayland::startKwinCase(bool pin)
{
    writeConfig(QRect(300, 200, 260, 160), pin);
    startKwinStacker();
    if (!QTest::currentTestFailed())
        startKwinPanel();
}

bool TestWayland::kwinClick(const QPoint &at, const QString &button)
{
    pointTo({moveStep(at), QStringLiteral("click ") + button});
    return !QTest::currentTestFailed();
}

// A drag with the left button that takes the panel to `place`, at a hand's pace rather than a machine's: each
// step of the pointer once KWin shows the panel where the step before led, as a hand waits for a lagging window.
// KWin counts a step sent sooner wrongly on both ways: on XWayland it drops a pointer motion that comes while it
// waits for the panel's answer to the last size (the resize then ends short of the pointer), and a layer surface
// it moves on a timer of its own after the panel asks, reporting the pointer against wherever the surface is
// then (the panel counts against the place it asked for). On XWayland KWin carries the move or resize out: it takes it over
// from the panel's press, so the pointer goes on once KWin has begun.
void TestWayland::kwinDrag(const QPoint &from, const QPoint &to, const QRect &place)
{
    const QRect start = kwinPanel().value_or(KwinWindow()).geometry;
    pointTo({moveStep(from), QStringLiteral("press left")});
    if (loadedPlatformPlugin() == QLatin1String("xcb"))
        QTRY_VERIFY_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).interactive, 10000);
    const QStringList steps = glideTo(from, to);
    for (int step = 1; step <= steps.size() && !QTest::currentTestFailed(); ++step) {
        pointTo({steps.at(step - 1)});
        // The edges that the whole drag moves, moved as far as the pointer has come.
        const QPoint travel = (to - from) * step / steps.size();
        QRect expected = start;
        if (place.left() != start.left())
            expected.setLeft(start.left() + travel.x());
        if (place.right() != start.right())
            expected.setRight(start.right() + travel.x());
        if (place.top() != start.top())
            expected.setTop(start.top() + travel.y());
        if (place.bottom() != start.bottom())
            expected.setBottom(start.bottom() + travel.y());
        QTRY_COMPARE_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).geometry, expected, 10000);
    }
    QCOMPARE(kwinPanel().value_or(KwinWindow()).geometry, place);
    pointTo({QStringLiteral("release left")});
}

// A red xterm at 400,250 that covers the panel's lower right part; clicked at its own lower right, it has the
// focus.
void TestWayland::startKwinStacker()
{
    stacker = std::make_unique<QProcess>();
    stacker->start(QStringLiteral("xterm"), {QStringLiteral("-bg"), QStringLiteral("red"), QStringLiteral("-geometry"),
                                             QStringLiteral("60x16+400+250"), QStringLiteral("-e"),
                                             QStringLiteral("sleep"), QStringLiteral("600")});
    QVERIFY(stacker->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(kwinStacker().has_value(), 15000);
    QCOMPARE(kwinStacker().value_or(KwinWindow()).geometry.topLeft(), QPoint(400, 250));
}

namespace {

const QPoint overlapPoint(500, 320);     // inside both the stored panel (300,200 260x160) and the xterm
const QPoint stackerOnlyPoint(700, 420); // the xterm alone
const QPoint panelOnlyPoint(330, 240);   // the stored panel alone

} // namespace

// The panel over the xterm, in KWin's stacking order and on the screen where the two overlap.
bool TestWayland::kwinPanelAbove()
{
    const std::optional<KwinWindow> own = kwinPanel();
    const std::optional<KwinWindow> other = kwinStacker();
    if (!own || !other)
        return false;
    const QImage screen = kwinScreenshot();
    return own->stacking > other->stacking && !screen.isNull()
        && !near(screen.pixel(overlapPoint), stackerRed);
}

// The panel process's open menu: a Wayland surface of its own that KWin lists, or on XWayland an unmanaged
// X window beside the panel's.
QRect TestWayland::kwinPanelMenu()
{
    const std::optional<KwinWindow> own = kwinPanel();
    if (!own)
        return {};
    if (loadedPlatformPlugin() == QLatin1String("wayland")) {
        for (const KwinWindow &window : kwinWindows()) {
            if (window.pid == panel->processId() && window.stacking != own->stacking)
                return window.geometry;
        }
        return {};
    }
    for (const QString &id : xWindowsOfThePanel()) {
        const QString info = QString::fromLatin1(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
        const auto number = [&](const char *label) {
            return QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)))
                .match(info)
                .captured(1)
                .toInt();
        };
        const QRect geometry(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                             number("Height"));
        if (geometry != own->geometry)
            return geometry;
    }
    return {};
}

// Opens the menu with a right click and chooses the entry at that fraction of the menu's height: "置顶" is the
// fourth of five rows (a separator before it), "退出" the last.
void TestWayland::kwinMenuChoice(const QPoint &at, double rowFraction)
{
    QVERIFY(kwinClick(at, QStringLiteral("right")));
    QRect menu;
    QTRY_VERIFY_WITH_TIMEOUT((menu = kwinPanelMenu()).isValid(), 10000);
    const QPoint entry(menu.x() + menu.width() / 3, menu.y() + int(menu.height() * rowFraction));
    QVERIFY(kwinClick(entry));
}

void TestWayland::kwinPlaceAndStacking_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("pin");
    for (const char *platform : {"xcb", "wayland"}) {
        const char *path = platform[0] == 'x' ? "XWayland" : "layer surface";
        QTest::addRow("%s, embedded: below the window", path) << QString::fromLatin1(platform) << false;
        QTest::addRow("%s, pinned: above the window", path) << QString::fromLatin1(platform) << true;
    }
}

// The stored place, and the stored mode against the focused xterm: embedded below it, pinned above it; a click
// on the panel changes neither.
void TestWayland::kwinPlaceAndStacking()
{
    if (!isKwinSession())
        QSKIP("KWin's own cases");
    QFETCH(bool, pin);
    startKwinCase(pin);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).geometry, QRect(300, 200, 260, 160), 10000);
    QVERIFY(kwinClick(stackerOnlyPoint));
    QTRY_VERIFY_WITH_TIMEOUT(kwinStacker().value_or(KwinWindow()).active, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(kwinPanelAbove(), pin, 10000);
    QVERIFY(kwinClick(panelOnlyPoint));
    QTest::qWait(500);
    QCOMPARE(kwinPanelAbove(), pin);
    const QImage screen = kwinScreenshot();
    QVERIFY(!near(screen.pixel(panelOnlyPoint), stackerRed));
    QVERIFY(near(screen.pixel(stackerOnlyPoint), stackerRed));
}

void TestWayland::kwinClickGivesFocus_data()
{
    addKwinPaths();
}

// The panel takes the focus from the xterm only when clicked, so that its menu can be reached by keyboard.
void TestWayland::kwinClickGivesFocus()
{
    if (!isKwinSession())
        QSKIP("KWin's own cases");
    startKwinCase(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(kwinClick(stackerOnlyPoint));
    QTRY_VERIFY_WITH_TIMEOUT(kwinStacker().value_or(KwinWindow()).active, 10000);
    QTest::qWait(500);
    QVERIFY(!kwinPanel().value_or(KwinWindow()).active);
    QVERIFY(kwinClick(panelOnlyPoint));
    QTRY_VERIFY_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).active, 10000);
    QVERIFY(!kwinStacker().value_or(KwinWindow()).active);
}

void TestWayland::kwinPinAtRunTime_data()
{
    addKwinPaths();
}

// "置顶" from the menu lifts the embedded panel over the focused xterm, and a second time puts it back below.
void TestWayland::kwinPinAtRunTime()
{
    if (!isKwinSession())
        QSKIP("KWin's own cases");
    startKwinCase(false);
    if (QTest::currentTestFailed())
        return;
    for (const bool pinned : {true, false}) {
        kwinMenuChoice(panelOnlyPoint, 0.65);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(kwinClick(stackerOnlyPoint));
        QTRY_COMPARE_WITH_TIMEOUT(kwinPanelAbove(), pinned, 10000);
        QCOMPARE(kwinPanel().value_or(KwinWindow()).geometry, QRect(300, 200, 260, 160));
    }
}

void TestWayland::kwinMoveResizeQuitRestore_data()
{
    addKwinPaths();
}

// A drag inside the panel moves it, a drag at its top-left border band resizes it; "退出" saves the new place,
// and the next start shows the panel there.
void TestWayland::kwinMoveResizeQuitRestore()
{
    if (!isKwinSession())
        QSKIP("KWin's own cases");
    writeConfig(QRect(300, 200, 260, 160), false);
    startKwinPanel();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).geometry, QRect(300, 200, 260, 160), 10000);

    kwinDrag(QPoint(430, 280), QPoint(480, 320), QRect(350, 240, 260, 160));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).geometry, QRect(350, 240, 260, 160), 10000);
    // 5 pixels inside the corner, in both bands; dragged 20 up and left.
    kwinDrag(QPoint(355, 245), QPoint(335, 225), QRect(330, 220, 280, 180));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).geometry, QRect(330, 220, 280, 180), 10000);

    kwinMenuChoice(QPoint(450, 300), 0.88);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(panel->waitForFinished(10000));
    QCOMPARE(panel->exitCode(), 0);
    QFile config(directory->filePath(QStringLiteral("velmora-config.ini")));
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray saved = config.readAll();
    config.close();
    for (const char *line : {"x=330", "y=220", "w=280", "h=180"})
        QVERIFY2(saved.contains(line), saved.constData());

    startKwinPanel();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(kwinPanel().value_or(KwinWindow()).geometry, QRect(330, 220, 280, 180), 10000);
}

void TestWayland::kwinMenuOpensAndCloses_data()
{
    addKwinPaths();
}

// A right click opens the menu at the pointer; a click on another window closes it.
void TestWayland::kwinMenuOpensAndCloses()
{
    if (!isKwinSession())
        QSKIP("KWin's own cases");
    startKwinCase(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(kwinPanelMenu().isNull());
    QVERIFY(kwinClick(panelOnlyPoint, QStringLiteral("right")));
    QRect menu;
    QTRY_VERIFY_WITH_TIMEOUT((menu = kwinPanelMenu()).isValid(), 10000);
    QCOMPARE(menu.topLeft(), panelOnlyPoint);

    QVERIFY(kwinClick(stackerOnlyPoint));
    QTRY_VERIFY_WITH_TIMEOUT(kwinPanelMenu().isNull(), 10000);
    QCOMPARE(panel->state(), QProcess::Running);
}


void TestWayland::layerSurfaceFollowsThePointer_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("place");

    QTest::newRow("drag moves") << QPoint(430, 280) << QPoint(530, 330) << QRect(400, 250, 260, 160);
    QTest::newRow("bottom-right corner resizes") << QPoint(555, 355) << QPoint(615, 395)
                                                 << QRect(300, 200, 320, 200);
    QTest::newRow("left border resizes") << QPoint(303, 280) << QPoint(253, 300) << QRect(250, 200, 310, 160);
}

// A layer surface cannot ask the compositor for a move or a resize: the panel follows the pointer by itself, is
// shown at its new place and size, and saves them.
void TestWayland::layerSurfaceFollowsThePointer()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QRect, place);

    writeConfig(storedPlace, false);
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()), 15000);

    pointTo(QStringList{moveStep(press), QStringLiteral("press left")} + glideTo(press, release)
            << QStringLiteral("release left"));
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot(), place), 10000);

    const QByteArray saved = quitAndReadConfig();
    for (const QString &line : {QStringLiteral("x=%1").arg(place.x()), QStringLiteral("y=%1").arg(place.y()),
                                QStringLiteral("w=%1").arg(place.width()),
                                QStringLiteral("h=%1").arg(place.height())})
        QVERIFY2(saved.contains(line.toLatin1() + '\n'), saved.constData());
}

// The menu of the right click, at the pointer, and gone after a left click on the desktop, as on every desktop.
void TestWayland::menuOpensAtThePointerAndClosesOnAClickElsewhere()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    writeConfig(storedPlace, false);
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()), 15000);

    const QPoint at(330, 220);
    pointTo({moveStep(at), QStringLiteral("click right")});
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);

    pointTo({QStringLiteral("move 900 600"), QStringLiteral("click left")});
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()) && !menuShownAt(screenshot(), at), 10000);
    QCOMPARE(panel->state(), QProcess::Running);
}

// 置顶 chosen in the menu while the panel runs: from below the focused window to above it.
void TestWayland::pinSwitchedFromTheMenu()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    writeConfig(storedPlace, false);
    startStacker();
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    QImage screen;
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screen = screenshot()), 15000);
    QVERIFY(near(screen.pixel(500, 320), stackerRed));

    const QPoint at(330, 220);
    pointTo({moveStep(at), QStringLiteral("click right")});
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);
    const QPoint pin = at + pinEntry;
    pointTo({moveStep(pin), QStringLiteral("click left")});
    QTRY_VERIFY_WITH_TIMEOUT(!menuShownAt(screen = screenshot(), at) && panelShownAt(screen)
                                 && !near(screen.pixel(500, 320), stackerRed),
                             10000);
    QVERIFY(quitAndReadConfig().contains("pin=true\n"));
}

void TestWayland::trayClickOpensTheMenuAtThePointer_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("before"); // "click": the panel was clicked; "none": never; "idle": hidden, idle
    QTest::newRow("right click") << QStringLiteral("ContextMenu") << QStringLiteral("click");
    QTest::newRow("left click") << QStringLiteral("Activate") << QStringLiteral("click");
    QTest::newRow("right click, panel never clicked") << QStringLiteral("ContextMenu") << QStringLiteral("none");
    QTest::newRow("left click, panel idle and hidden") << QStringLiteral("Activate") << QStringLiteral("idle");
}

// swaybar shows the item but draws no menu: a click on the icon calls the item's ContextMenu (right) or Activate
// (left) with the pointer's place, as here; the menu opens at the pointer, and a click elsewhere closes it, as
// does the next click on the icon. Without a click on the panel, the program has no input of its own to give
// the menu a grab with: the click elsewhere must close it all the same.
void TestWayland::trayClickOpensTheMenuAtThePointer()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    QFETCH(QString, method);
    QFETCH(QString, before);
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    startStatusNotifierWatcher(watcher);
    if (QTest::currentTestFailed())
        return;

    writeConfig(storedPlace, false);
    const bool idle = before == QLatin1String("idle");
    if (idle) {
        QFile schedule(directory->filePath(QStringLiteral("time.json")));
        QVERIFY(schedule.open(QIODevice::WriteOnly));
        schedule.write("[]\n");
    }
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    QStringList items;
    QTRY_VERIFY_WITH_TIMEOUT(!(items = registeredStatusNotifierItems()).isEmpty(), 10000);
    const qsizetype slash = items.first().indexOf(QLatin1Char('/'));
    const QString itemService = items.first().left(slash);
    const QString itemPath = items.first().mid(slash);
    if (idle) {
        // The item registers before the panel's first frame, when no panel is drawn either: the tray's text
        // tells that it went idle, and it hides in that same tick.
        QTRY_COMPARE_WITH_TIMEOUT(statusNotifierToolTipTitle(itemService, itemPath), QStringLiteral("空闲"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!panelShownAt(screenshot()), 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()), 15000);
    }

    // Qt's item passes on no place with the click: the menu opens where Qt last saw the pointer, here a click
    // on the panel, else the output's corner.
    QPoint at(0, 0);
    if (before == QLatin1String("click")) {
        at = QPoint(330, 220);
        pointTo({moveStep(at), QStringLiteral("click left")});
    }
    const auto clickIcon = [&] {
        QDBusMessage click = QDBusMessage::createMethodCall(itemService, itemPath,
                                                            QStringLiteral("org.kde.StatusNotifierItem"), method);
        click << at.x() << at.y();
        return QDBusConnection::sessionBus().call(click).type() == QDBusMessage::ReplyMessage;
    };
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);
    pointTo({QStringLiteral("move 900 600"), QStringLiteral("click left")});
    QTRY_VERIFY_WITH_TIMEOUT(!menuShownAt(screenshot(), at), 10000);

    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);
    QVERIFY(clickIcon());
    QTRY_VERIFY_WITH_TIMEOUT(!menuShownAt(screenshot(), at), 10000);
    QCOMPARE(panel->state(), QProcess::Running);
}

// A second output right of the first (1280x800 at 1280,0, with `settings` such as a scale), made for one test;
// its name, or empty when sway made none.
QString TestWayland::addSwayOutput(const QStringList &settings)
{
    const QStringList before = swayOutputs();
    run(QStringLiteral("swaymsg"), {QStringLiteral("create_output")});
    QStringList added;
    QDeadlineTimer deadline(10000);
    while ((added = swayOutputs()).size() <= before.size() && !deadline.hasExpired())
        QTest::qWait(100);
    for (const QString &name : before)
        added.removeAll(name);
    if (added.size() != 1 || before.isEmpty())
        return {};
    // sway puts a new output first and moves the others right: the first output goes back to the origin.
    run(QStringLiteral("swaymsg"), {QStringLiteral("output"), before.first(), QStringLiteral("position"),
                                    QStringLiteral("0"), QStringLiteral("0")});
    run(QStringLiteral("swaymsg"), QStringList{QStringLiteral("output"), added.first(), QStringLiteral("resolution"),
                                               QStringLiteral("1280x800"), QStringLiteral("position"),
                                               QStringLiteral("1280"), QStringLiteral("0")}
                                       + settings);
    return added.first();
}

// Quits the panel, then switches the test's output off: the next tests have the one output again.
void TestWayland::removeSwayOutput(const QString &output)
{
    panel->terminate();
    panel->waitForFinished(10000);
    run(QStringLiteral("swaymsg"), {QStringLiteral("output"), output, QStringLiteral("disable")});
}

// A panel stored on an output of scale 2 is drawn whole there, its rounded card and not only its two lines,
// without a resize.
void TestWayland::layerSurfaceWholeOnAScaledOutput()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    const QString output = addSwayOutput({QStringLiteral("scale"), QStringLiteral("2")});
    QVERIFY(!output.isEmpty());
    const auto switchOff = qScopeGuard([&] { removeSwayOutput(output); });

    writeConfig(QRect(1380, 100, 260, 160), false);
    startPanel(QProcessEnvironment::systemEnvironment());
    // 100,100 from the output's corner, in two pixels for each of the layout's.
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot(output), QRect(200, 200, 520, 320)), 15000);
}

// A drag from the first output onto the second: the panel ends up whole on the second, where the drag led, takes
// clicks there (its menu opens), and saves that place.
void TestWayland::layerSurfaceDraggedOntoAnotherOutput()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    const QString output = addSwayOutput({});
    QVERIFY(!output.isEmpty());
    const auto switchOff = qScopeGuard([&] { removeSwayOutput(output); });

    writeConfig(storedPlace, false);
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    pointTo({QStringLiteral("layout 2560 800")});
    const QRect layout(0, 0, 2560, 800);
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot({}, layout)), 15000);

    const QPoint press(430, 280);
    const QPoint release(1530, 330);
    const QRect place = storedPlace.translated(release - press);
    pointTo(QStringList{moveStep(press), QStringLiteral("press left")} + glideTo(press, release)
            << QStringLiteral("release left"));
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot({}, layout), place), 10000);

    const QPoint at = place.topLeft() + QPoint(30, 20);
    pointTo({moveStep(at), QStringLiteral("click right")});
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot({}, layout), at), 10000);
    pointTo({QStringLiteral("move 900 600"), QStringLiteral("click left")});
    QTRY_VERIFY_WITH_TIMEOUT(!menuShownAt(screenshot({}, layout), at), 10000);

    const QByteArray saved = quitAndReadConfig();
    for (const QString &line : {QStringLiteral("x=%1").arg(place.x()), QStringLiteral("y=%1").arg(place.y())})
        QVERIFY2(saved.contains(line.toLatin1() + '\n'), saved.constData());
}

// A sway whose two outputs are windows of the session's sway (its headless outputs can be switched off but never
// go away as a monitor unplugged does; closing such a window takes its output away). It runs as the session's sway
// does, and from here on the suite's programs (the panel, the pointer, grim, swaymsg) talk to it.
void TestWayland::startNestedSway(const QString &outerSway)
{
    const QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString outerDisplay = session + u'/' + qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString runtime = session + QStringLiteral("/nested");
    QVERIFY(QDir().mkpath(runtime));
    const passwd *nobody = getpwnam("nobody");
    QVERIFY(nobody && chown(QFile::encodeName(runtime).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    QFile config(runtime + QStringLiteral("/sway.config"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("output * bg #204060 solid_color\ndefault_border none\nxwayland disable\n");
    config.close();

    nestedSway = std::make_unique<QProcess>();
    nestedSway->setStandardOutputFile(runtime + QStringLiteral("/log"));
    nestedSway->setProcessChannelMode(QProcess::MergedChannels);
    nestedSway->start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("env"), QStringLiteral("-i"),
                       QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                       QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("WAYLAND_DISPLAY=") + outerDisplay,
                       QStringLiteral("WLR_BACKENDS=wayland"), QStringLiteral("WLR_WL_OUTPUTS=2"),
                       QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"), QStringLiteral("WLR_RENDERER=pixman"),
                       QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()});
    QVERIFY(nestedSway->waitForStarted());
    const QDir folder(runtime);
    QStringList sockets;
    QTRY_VERIFY_WITH_TIMEOUT(
        (sockets = folder.entryList({QStringLiteral("sway-ipc.*"), QStringLiteral("wayland-?")}, QDir::System))
                .size() == 2,
        15000);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", sockets.last().toLocal8Bit());
    qputenv("SWAYSOCK", folder.filePath(sockets.first()).toLocal8Bit());
    QTRY_VERIFY_WITH_TIMEOUT(nestedOutputsSettled(outerSway) && swayOutputs().size() == 2, 15000);
}

// The nested sway's outputs start at a size of their own and take their windows' size once the session's sway has
// tiled them, again after one of them went away.
bool TestWayland::nestedOutputsSettled(const QString &outerSway)
{
    const auto windowSizes = [&outerSway] {
        QList<QSize> sizes;
        const std::function<void(const QJsonValue &)> visit = [&](const QJsonValue &node) {
            if (node[QLatin1String("app_id")].toString() == QLatin1String("wlroots")) {
                const QJsonValue rect = node[QLatin1String("rect")];
                sizes << QSize(rect[QLatin1String("width")].toInt(), rect[QLatin1String("height")].toInt());
            }
            for (const QJsonValue &child : node[QLatin1String("nodes")].toArray())
                visit(child);
        };
        visit(QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("-s"), outerSway,
                                                                      QStringLiteral("-r"), QStringLiteral("-t"),
                                                                      QStringLiteral("get_tree")}))
                  .object());
        return sizes;
    };
    QList<QSize> outputs;
    for (const QRect &place : swayOutputPlaces())
        outputs << place.size();
    return !outputs.isEmpty() && outputs == windowSizes();
}

// Where sway shows its switched-on outputs in the layout, by their names' order.
QList<QRect> TestWayland::swayOutputPlaces()
{
    QMap<QString, QRect> places;
    const QJsonArray outputs =
        QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"),
                                                                QStringLiteral("get_outputs")}))
            .array();
    for (const QJsonValue &output : outputs) {
        const QJsonValue rect = output[QLatin1String("rect")];
        if (output[QLatin1String("active")].toBool())
            places.insert(output[QLatin1String("name")].toString(),
                          QRect(rect[QLatin1String("x")].toInt(), rect[QLatin1String("y")].toInt(),
                                rect[QLatin1String("width")].toInt(), rect[QLatin1String("height")].toInt()));
    }
    return places.values();
}

namespace {

// What is drawn over the background, as one rectangle: the panel alone, or the panel and the menu.
QRect drawnArea(const QImage &screen)
{
    QRect drawn;
    for (int y = 0; y < screen.height(); y += 2) {
        const QRgb *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); x += 2) {
            if (!near(line[x], background))
                drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

} // namespace

// The second output taken away while the panel's menu is open on it (sway 1.7 crashed there): sway runs on, the
// menu is gone, and the panel comes back whole on the output that remains, where its menu opens.
void TestWayland::menuOpenWhenItsOutputIsRemoved()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    const QString outerSway = qEnvironmentVariable("SWAYSOCK");
    const QByteArray sessionVariables[] = {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "SWAYSOCK"};
    QList<QByteArray> sessionValues;
    for (const QByteArray &name : sessionVariables)
        sessionValues << qgetenv(name.constData());
    const auto backToTheSession = qScopeGuard([&] {
        for (int i = 0; i < sessionValues.size(); ++i)
            qputenv(sessionVariables[i].constData(), sessionValues[i]);
    });
    startNestedSway(outerSway);
    if (QTest::currentTestFailed())
        return;
    const QList<QRect> outputs = swayOutputPlaces();
    QCOMPARE(outputs.size(), 2);
    const QRect first = outputs.first();
    const QRect second = outputs.last();
    QVERIFY(second.left() > first.left());

    const QRect place(second.left() + 100, 100, 260, 160);
    writeConfig(place, false);
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    pointTo({QStringLiteral("layout %1 %2").arg(second.right() + 1).arg(second.bottom() + 1)});
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot(), place), 15000);
    const QPoint at = place.topLeft() + QPoint(30, 20);
    pointTo({moveStep(at), QStringLiteral("click right")});
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);

    QCOMPARE(nestedSway->state(), QProcess::Running);

    // The output's window in the session's sway, closed.
    run(QStringLiteral("swaymsg"), {QStringLiteral("-s"), outerSway, QStringLiteral("[title=\"wlroots - WL-2\"]"),
                                    QStringLiteral("kill")});
    QTRY_VERIFY_WITH_TIMEOUT((swayOutputs() == QStringList{QStringLiteral("WL-1")} && nestedOutputsSettled(outerSway))
                                 || nestedSway->state() == QProcess::NotRunning,
                             10000);
    if (nestedSway->state() != QProcess::Running) {
        QFile log(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        QFAIL(qPrintable(QStringLiteral("sway ended with the output, its log ending:\n")
                         + QString::fromLocal8Bit(lines.mid(qMax(0, lines.size() - 8)).join('\n'))));
    }

    // The panel alone, whole, somewhere on the first output.
    QRect shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage screen = screenshot(QStringLiteral("WL-1"));
            shown = drawnArea(screen).adjusted(0, 0, 1, 1);
            return qAbs(shown.width() - place.width()) <= 3
                && qAbs(shown.height() - place.height()) <= 3
                && panelShownAt(screen, QRect(shown.topLeft(), place.size()));
        }(),
        15000);
    const QRect remaining = swayOutputPlaces().value(0);
    const QPoint again = remaining.topLeft() + shown.topLeft() + QPoint(30, 20);
    pointTo({QStringLiteral("layout %1 %2").arg(remaining.right() + 1).arg(remaining.bottom() + 1), moveStep(again),
             QStringLiteral("click right")});
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), again), 10000);
    QCOMPARE(nestedSway->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
