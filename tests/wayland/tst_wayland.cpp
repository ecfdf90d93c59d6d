#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The real velmora binary in a Wayland session (see session.sh): which Qt platform it runs on, and, on XWayland,
// whether its window is where it was left and in its mode. WAYLAND_COMPOSITOR names the compositor: weston's
// X window manager places and stacks X windows by itself, so there only the platform is checked. On sway, which
// offers the layer shell, the panel is a layer surface: its place and layer are judged by the screen's pixels,
// against a floating window of the suite's own.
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

private:
    void writeConfig(const QRect &place, bool pin);
    void startPanel(const QProcessEnvironment &environment);
    void startStacker();
    void startPointer();
    void pointTo(const QStringList &steps);
    QByteArray quitAndReadConfig();
    QImage screenshot() const;
    static bool isLayerShellSession();
    static QByteArray run(const QString &program, const QStringList &arguments);
    QString loadedPlatformPlugin() const;
    QStringList xWindowsOfThePanel() const;

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QProcess> panel;
    std::unique_ptr<QProcess> stacker; // an ordinary window that overlaps the panel
    std::unique_ptr<QProcess> pointer; // the seat's pointer, on sway
    std::unique_ptr<QProcess> watcher; // a tray's StatusNotifierWatcher
};

void TestWayland::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory->path());
    panel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

void TestWayland::cleanup()
{
    for (QProcess *process : {panel.get(), stacker.get(), pointer.get(), watcher.get()}) {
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
    watcher.reset();
    directory.reset();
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

void TestWayland::startPointer()
{
#ifdef POINTER_BINARY
    pointer = std::make_unique<QProcess>();
    pointer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pointer->start(QStringLiteral(POINTER_BINARY), {});
    QVERIFY(pointer->waitForStarted());
    QVERIFY(pointer->waitForReadyRead(10000));
    QCOMPARE(pointer->readLine(), QByteArray("ready\n"));
#else
    QSKIP("built without the virtual pointer");
#endif
}

// Each step ("move X Y", "press left", "click right", ...) once the compositor has passed the last one on.
void TestWayland::pointTo(const QStringList &steps)
{
    for (const QString &step : steps) {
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

QImage TestWayland::screenshot() const
{
    const QString file = directory->filePath(QStringLiteral("screen.png"));
    QFile::remove(file);
    run(QStringLiteral("grim"), {file});
    return QImage(file);
}

namespace {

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

    QStringList steps{QStringLiteral("move %1 %2").arg(press.x()).arg(press.y()), QStringLiteral("press left")};
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = press + (release - press) * step / 5;
        steps << QStringLiteral("move %1 %2").arg(at.x()).arg(at.y());
    }
    steps << QStringLiteral("release left");
    pointTo(steps);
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
    pointTo({QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()), QStringLiteral("click right")});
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
    pointTo({QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()), QStringLiteral("click right")});
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);
    const QPoint pin = at + pinEntry;
    pointTo({QStringLiteral("move %1 %2").arg(pin.x()).arg(pin.y()), QStringLiteral("click left")});
    QTRY_VERIFY_WITH_TIMEOUT(!menuShownAt(screen = screenshot(), at) && panelShownAt(screen)
                                 && !near(screen.pixel(500, 320), stackerRed),
                             10000);
    QVERIFY(quitAndReadConfig().contains("pin=true\n"));
}

void TestWayland::trayClickOpensTheMenuAtThePointer_data()
{
    QTest::addColumn<QString>("method");
    QTest::newRow("right click") << QStringLiteral("ContextMenu");
    QTest::newRow("left click") << QStringLiteral("Activate");
}

// swaybar shows the item but draws no menu: a click on the icon calls the item's ContextMenu (right) or Activate
// (left) with the pointer's place, as here; the menu opens at the pointer, and a click elsewhere closes it.
void TestWayland::trayClickOpensTheMenuAtThePointer()
{
    if (!isLayerShellSession())
        QSKIP("the compositor offers no layer shell");
    QFETCH(QString, method);
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    watcher = std::make_unique<QProcess>();
    watcher->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher->start(QStringLiteral(WATCHER_SCRIPT), {});
    QVERIFY(watcher->waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += watcher->readAllStandardOutput()).contains("ready"), 10000);

    writeConfig(storedPlace, false);
    startPanel(QProcessEnvironment::systemEnvironment());
    startPointer();
    QTRY_VERIFY_WITH_TIMEOUT(panelShownAt(screenshot()), 15000);

    const auto registered = [] {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
        return reply.isValid() ? reply.value().variant().toStringList() : QStringList();
    };
    QStringList items;
    QTRY_VERIFY_WITH_TIMEOUT(!(items = registered()).isEmpty(), 10000);
    const qsizetype slash = items.first().indexOf(QLatin1Char('/'));

    // Qt's item passes on no place with the click: the menu opens where Qt last saw the pointer, here a click
    // on the panel.
    const QPoint at(330, 220);
    pointTo({QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()), QStringLiteral("click left")});
    QDBusMessage click = QDBusMessage::createMethodCall(items.first().left(slash), items.first().mid(slash),
                                                        QStringLiteral("org.kde.StatusNotifierItem"), method);
    click << at.x() << at.y();
    QCOMPARE(QDBusConnection::sessionBus().call(click).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(menuShownAt(screenshot(), at), 10000);

    pointTo({QStringLiteral("move 900 600"), QStringLiteral("click left")});
    QTRY_VERIFY_WITH_TIMEOUT(!menuShownAt(screenshot(), at), 10000);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
