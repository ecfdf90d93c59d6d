#include "windowmanagergrab.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int startTimeout = 60000;
constexpr int actionTimeout = 10000;
const QRect stored(300, 200, 300, 200);
const QPoint clearOfTerminal = stored.topLeft() + QPoint(30, stored.height() / 2);
const QRgb terminalColour = qRgb(0xff, 0x00, 0xff); // an ordinary window's background no panel pixel has

// One private X server with one window manager (see desktop.sh), kept for the whole run: the window managers
// take seconds to start, the panels only a moment.
class Desktop
{
public:
    explicit Desktop(const QString &windowManager)
    {
        script.start(QStringLiteral(DESKTOP_SCRIPT), {windowManager});
        // The script gives up by itself within a minute and says why: wait for that rather than cut it short.
        while (!script.canReadLine() && script.waitForReadyRead(2 * startTimeout)) { }
        const QByteArray number = script.readLine().trimmed();
        if (number.isEmpty())
            return;
        name = QStringLiteral(":") + QString::fromLatin1(number);
        connection = xcb_connect(name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
        serverTimeAtStart = serverTime(connection, root);
        sinceStart.start();
    }

    ~Desktop()
    {
        if (connection)
            xcb_disconnect(connection);
        const QByteArray said = stop();
        if (!said.isEmpty()) // a part of the desktop ended while the suite used it
            qWarning("%s", said.constData());
    }

    // Ends the desktop and returns what the script said about it: why it did not come up or what ended early.
    QByteArray stop()
    {
        if (script.state() != QProcess::NotRunning) {
            script.terminate();
            if (!script.waitForFinished(10000))
                script.kill();
        }
        return script.readAllStandardError();
    }

    bool ready() const { return root != XCB_NONE; }
    QString display() const { return name; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name);
        return environment;
    }

    QByteArray run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(actionTimeout) || process.exitStatus() != QProcess::NormalExit) {
            qWarning("%s %s did not finish", qPrintable(program), qPrintable(arguments.join(u' ')));
            return {};
        }
        return process.readAllStandardOutput();
    }

    bool compositing() const
    {
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        xcb_get_selection_owner_reply_t *owner = atom ? xcb_get_selection_owner_reply(
                                                            connection, xcb_get_selection_owner(connection, atom->atom),
                                                            nullptr)
                                                      : nullptr;
        const bool owned = owner && owner->owner != XCB_NONE;
        std::free(owner);
        std::free(atom);
        return owned;
    }

    bool pointerGrabbed() const
    {
        const xcb_timestamp_t anHourAhead = serverTimeAtStart + xcb_timestamp_t(sinceStart.elapsed()) + 3600 * 1000;
        return pointerHeldByAnother(connection, root, anHourAhead);
    }

    // What the screen shows at a point, composited as a person sees it.
    QRgb pixel(const QPoint &point) const
    {
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(point.x()), int16_t(point.y()), 1, 1,
                          ~0u),
            nullptr);
        const uint8_t *data = reply ? xcb_get_image_data(reply) : nullptr;
        const QRgb colour = data ? qRgb(data[2], data[1], data[0]) : 0; // 24-bit depth: blue, green, red, pad
        std::free(reply);
        return colour;
    }

    // The server counts every cursor it shows; a window manager that moves a window shows its own.
    uint32_t cursorSerial() const
    {
        xcb_xfixes_get_cursor_image_reply_t *reply = xcb_xfixes_get_cursor_image_reply(
            connection, xcb_xfixes_get_cursor_image(connection), nullptr);
        const uint32_t serial = reply ? reply->cursor_serial : 0;
        std::free(reply);
        return serial;
    }

private:
    QProcess script;
    QString name;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_timestamp_t serverTimeAtStart = 0;
    QElapsedTimer sinceStart;
};

// xwininfo's view of one window.
struct WindowState
{
    QRect rect;
    bool viewable = false;
    bool overrideRedirect = false;
};

int field(const QByteArray &text, const char *label)
{
    const QRegularExpression line(QStringLiteral(R"(%1:\s*(-?\d+))").arg(QLatin1String(label)));
    return line.match(QString::fromUtf8(text)).captured(1).toInt();
}

QByteArray schedule(const QString &title)
{
    const qint64 inThirtyDays = QDateTime::currentMSecsSinceEpoch() + 30LL * 24 * 3600 * 1000;
    return QStringLiteral(R"([{"time": %1, "type": "sec", "title": "%2"}])").arg(inThirtyDays).arg(title).toUtf8();
}

} // namespace

// The real velmora binary under openbox, xfwm4, KWin and Mutter, each on its own X server with a compositing
// manager, driven from outside as a person would: the mouse and keyboard through xdotool, the result read from
// xwininfo, xprop and the pixels on screen.
class TestWindowManagers : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void cleanupTestCase();

    void brokenDesktopSaysWhy_data();
    void brokenDesktopSaysWhy();
    void storedPlaceStackingAndShowDesktop_data();
    void storedPlaceStackingAndShowDesktop();
    void leftDragMoves_data();
    void leftDragMoves();
    void rightClickMenuPins_data();
    void rightClickMenuPins();

private:
    static void addWindowManagerColumn();
    Desktop *desktopFor(const QString &windowManager);
    QString whyNotStarted(const QString &windowManager) const;
    void startPanel(bool pinned);
    void startTerminal();
    QString viewableWindow(bool overrideRedirect) const;
    QString panelWindow() const { return viewableWindow(false); }
    QString menuWindow() const { return viewableWindow(true); }
    WindowState windowState(const QString &id) const;
    QStringList netWmState() const;
    QRect overlap() const;
    bool panelShows(QRgb bare) const;
    bool pointedDrag(const QPoint &from, const QPoint &to, const QRect &expected);
    QByteArray xdotool(const QStringList &arguments) const
    {
        return desktop->run(QStringLiteral("xdotool"), arguments);
    }
    QStringList windowsOf(const QProcess &process) const;

    std::map<QString, std::unique_ptr<Desktop>> desktops;
    std::map<QString, QString> failures;
    Desktop *desktop = nullptr;
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QProcess> panel;
    std::unique_ptr<QProcess> terminal;
};

void TestWindowManagers::addWindowManagerColumn()
{
    QTest::addColumn<QString>("windowManager");
}

Desktop *TestWindowManagers::desktopFor(const QString &windowManager)
{
    auto found = desktops.find(windowManager);
    if (found == desktops.end()) {
        auto started = std::make_unique<Desktop>(windowManager);
        // The panel is translucent: every desktop here composites, by the window manager or beside it.
        const bool shown = started->ready();
        const bool usable = shown && QTest::qWaitFor([&started] { return started->compositing(); }, startTimeout);
        if (!usable) {
            QString why = QString::fromLocal8Bit(started->stop());
            if (why.isEmpty())
                why = shown ? QStringLiteral("nothing composited within %1 s").arg(startTimeout / 1000)
                            : QStringLiteral("its X server did not answer");
            failures[windowManager] = why;
            started.reset();
        }
        found = desktops.emplace(windowManager, std::move(started)).first;
    }
    return found->second.get();
}

QString TestWindowManagers::whyNotStarted(const QString &windowManager) const
{
    const auto found = failures.find(windowManager);
    return windowManager + QStringLiteral(" did not start: ")
        + (found == failures.end() ? QString() : found->second);
}

void TestWindowManagers::cleanup()
{
    for (auto *process : {panel.get(), terminal.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
    if (desktop) // a drag that failed half way leaves the button down
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    panel.reset();
    terminal.reset();
    directory.reset();
    desktop = nullptr;
}

void TestWindowManagers::cleanupTestCase()
{
    desktops.clear();
}

// Starts the binary offline in a fresh directory, with a stored place and mode and a schedule of its own.
void TestWindowManagers::startPanel(bool pinned)
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    {
        QSettings config(directory->filePath(QStringLiteral("velmora-config.ini")), QSettings::IniFormat);
        config.setValue(QStringLiteral("window/x"), uint(stored.x()));
        config.setValue(QStringLiteral("window/y"), uint(stored.y()));
        config.setValue(QStringLiteral("window/w"), uint(stored.width()));
        config.setValue(QStringLiteral("window/h"), uint(stored.height()));
        config.setValue(QStringLiteral("window/pin"), pinned);
        config.setValue(QStringLiteral("time/online"), false);
        config.sync();
        QCOMPARE(config.status(), QSettings::NoError);
    }
    QFile file(directory->filePath(QStringLiteral("time.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(schedule(QStringLiteral("Launch")));
    file.close();

    QProcessEnvironment environment = desktop->environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // None of these window managers hosts a tray: the panel is on its own, as on a plain GNOME.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + directory->filePath(QStringLiteral("no-bus")));
    panel = std::make_unique<QProcess>();
    panel->setProcessEnvironment(environment);
    panel->setWorkingDirectory(directory->path());
    panel->setProcessChannelMode(QProcess::MergedChannels);
    panel->setStandardOutputFile(directory->filePath(QStringLiteral("velmora.log")));
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    QVERIFY2(panel->waitForStarted(), qPrintable(panel->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!panelWindow().isEmpty(), startTimeout);
    const QString mode = pinned ? QStringLiteral("_NET_WM_STATE_ABOVE") : QStringLiteral("_NET_WM_STATE_BELOW");
    QTRY_VERIFY_WITH_TIMEOUT(netWmState().contains(mode), actionTimeout);
}

// An ordinary window over the panel's lower right quarter, painted in a colour of its own.
void TestWindowManagers::startTerminal()
{
    terminal = std::make_unique<QProcess>();
    terminal->setProcessEnvironment(desktop->environment());
    terminal->start(QStringLiteral("xterm"), {QStringLiteral("-bg"), QColor(terminalColour).name(),
                                              QStringLiteral("-geometry"), QStringLiteral("40x12+450+300"),
                                              QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
    QVERIFY2(terminal->waitForStarted(), qPrintable(terminal->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!windowsOf(*terminal).isEmpty(), startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(overlap().width() > 40 && overlap().height() > 40, actionTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(desktop->pixel(overlap().center()), terminalColour, actionTimeout);
}

QStringList TestWindowManagers::windowsOf(const QProcess &process) const
{
    const QByteArray ids = xdotool({QStringLiteral("search"), QStringLiteral("--pid"),
                                    QString::number(process.processId())});
    QStringList windows;
    for (const QByteArray &id : ids.split('\n')) {
        if (!id.trimmed().isEmpty())
            windows << QString::fromLatin1(id.trimmed());
    }
    return windows;
}

// The panel is the program's managed window that is on screen; its open menu an override-redirect one.
QString TestWindowManagers::viewableWindow(bool overrideRedirect) const
{
    const QStringList windows = windowsOf(*panel);
    for (const QString &id : windows) {
        const WindowState state = windowState(id);
        if (state.viewable && state.overrideRedirect == overrideRedirect)
            return id;
    }
    return {};
}

WindowState TestWindowManagers::windowState(const QString &id) const
{
    if (id.isEmpty())
        return {};
    const QByteArray info = desktop->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    return {QRect(field(info, "Absolute upper-left X"), field(info, "Absolute upper-left Y"), field(info, "Width"),
                  field(info, "Height")),
            info.contains("Map State: IsViewable"), info.contains("Override Redirect State: yes")};
}

QStringList TestWindowManagers::netWmState() const
{
    const QString id = panelWindow();
    if (id.isEmpty())
        return {}; // xprop without a window would wait for a click
    const QString line = QString::fromUtf8(desktop->run(QStringLiteral("xprop"), {QStringLiteral("-id"), id,
                                                                                  QStringLiteral("_NET_WM_STATE")}));
    QStringList atoms = line.mid(line.indexOf(u'=') + 1).split(u',', Qt::SkipEmptyParts);
    for (QString &atom : atoms)
        atom = atom.trimmed();
    return atoms;
}

// Where the terminal covers the panel; its centre is clear of the terminal's own cursor.
QRect TestWindowManagers::overlap() const
{
    const QStringList windows = terminal ? windowsOf(*terminal) : QStringList();
    for (const QString &id : windows) {
        const WindowState state = windowState(id);
        if (state.viewable)
            return stored.intersected(state.rect);
    }
    return {};
}

// A point of the panel clear of the terminal differs from what the screen shows there without the panel.
bool TestWindowManagers::panelShows(QRgb bare) const
{
    return desktop->pixel(clearOfTerminal) != bare;
}

void TestWindowManagers::storedPlaceStackingAndShowDesktop_data()
{
    addWindowManagerColumn();
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("keptByShowDesktop"); // as measured, and as docs/desktops.md's table says
    const struct
    {
        const char *windowManager;
        bool kept;
    } measured[] = {{"openbox", false}, {"xfwm4", true}, {"kwin", true}, {"mutter", false}};
    for (const auto &row : measured) {
        for (bool pinned : {false, true}) {
            QTest::addRow("%s %s", row.windowManager, pinned ? "pinned" : "embedded")
                << QString::fromLatin1(row.windowManager) << pinned << row.kept;
        }
    }
}

void TestWindowManagers::brokenDesktopSaysWhy_data()
{
    addWindowManagerColumn();
    QTest::addColumn<QString>("broken"); // the program that fails in its place
    QTest::addColumn<QString>("reason");
    QTest::newRow("window manager")
        << QStringLiteral("openbox") << QStringLiteral("openbox")
        << QStringLiteral("openbox ended (exit status 3) while waiting for openbox to take the screen");
    QTest::newRow("session bus")
        << QStringLiteral("xfwm4") << QStringLiteral("dbus-daemon")
        << QStringLiteral("dbus ended (exit status 3) while waiting for the session bus");
}

// A desktop whose part fails at once is given up at once, and what the suite reports names the part and carries
// the part's own words: a failed row says why, not only that.
void TestWindowManagers::brokenDesktopSaysWhy()
{
    QFETCH(QString, windowManager);
    QFETCH(QString, broken);
    QFETCH(QString, reason);
    QTemporaryDir bin;
    QFile program(bin.filePath(broken));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\necho \"$0: cannot start here\" >&2\nexit 3\n");
    program.close();
    QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    Desktop desktop(windowManager);
    qputenv("PATH", path);
    QVERIFY(!desktop.ready());
    const QString said = QString::fromLocal8Bit(desktop.stop());
    QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY2(said.contains(program.fileName() + QStringLiteral(": cannot start here")), qPrintable(said));
}

// The panel comes up where it was left, below an ordinary window when embedded and above it when pinned, and
// "show desktop" treats it as the table in docs/desktops.md says and hands it back unchanged.
void TestWindowManagers::storedPlaceStackingAndShowDesktop()
{
    QFETCH(QString, windowManager);
    QFETCH(bool, pinned);
    QFETCH(bool, keptByShowDesktop);
    desktop = desktopFor(windowManager);
    QVERIFY2(desktop, qPrintable(whyNotStarted(windowManager)));

    startTerminal();
    if (QTest::currentTestFailed())
        return;
    const QRgb bare = desktop->pixel(clearOfTerminal);
    startPanel(pinned);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(windowState(panelWindow()).rect, stored);
    const auto stacked = [&] {
        return panelShows(bare) && (desktop->pixel(overlap().center()) == terminalColour) != pinned;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stacked(), actionTimeout);

    const auto showingDesktop = [this](bool on) {
        return desktop->run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SHOWING_DESKTOP")})
            .contains(on ? "= 1" : "= 0");
    };
    desktop->run(QStringLiteral("wmctrl"), {QStringLiteral("-k"), QStringLiteral("on")});
    QTRY_VERIFY_WITH_TIMEOUT(showingDesktop(true), actionTimeout);
    if (keptByShowDesktop) {
        // Nothing to wait for: the panel must simply stay through a while of the desktop being shown.
        for (int look = 0; look < 5; ++look) {
            QVERIFY(panelShows(bare));
            QTest::qWait(100);
        }
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!panelShows(bare), actionTimeout);
    }

    desktop->run(QStringLiteral("wmctrl"), {QStringLiteral("-k"), QStringLiteral("off")});
    QTRY_VERIFY_WITH_TIMEOUT(showingDesktop(false), actionTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(stacked(), actionTimeout);
    QCOMPARE(windowState(panelWindow()).rect, stored);
    QVERIFY(netWmState().contains(pinned ? QStringLiteral("_NET_WM_STATE_ABOVE")
                                         : QStringLiteral("_NET_WM_STATE_BELOW")));
}

void TestWindowManagers::leftDragMoves_data()
{
    addWindowManagerColumn();
    for (const char *windowManager : {"openbox", "xfwm4", "kwin", "mutter"})
        QTest::newRow(windowManager) << QString::fromLatin1(windowManager);
}

// Presses, waits until the window manager has taken the pointer over (it holds the pointer and shows its own
// cursor), moves in steps and releases once the panel is where the drag should take it. A window manager that
// has not yet taken the pointer when the motion starts ignores the drag or moves by less.
bool TestWindowManagers::pointedDrag(const QPoint &from, const QPoint &to, const QRect &expected)
{
    const auto at = [](const QPoint &point) {
        return QStringList{QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
    };
    xdotool(at(from));
    // The cursor the panel shows there, once it no longer changes.
    uint32_t resting = 0;
    const bool settled = QTest::qWaitFor([&] {
        const uint32_t before = desktop->cursorSerial();
        QTest::qWait(200);
        resting = desktop->cursorSerial();
        return resting == before;
    }, actionTimeout);
    if (!settled) {
        qWarning("the cursor over the panel kept changing");
        return false;
    }

    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    if (!QTest::qWaitFor([&] { return desktop->pointerGrabbed() && desktop->cursorSerial() != resting; },
                         actionTimeout)) {
        qWarning("the window manager did not take the pointer");
        return false;
    }
    QStringList moves;
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step)
        moves += at(from + (to - from) * step / steps) + QStringList{QStringLiteral("sleep"), QStringLiteral("0.03")};
    xdotool(moves);
    // Motion that comes in a burst may be merged; a nudge shows the window manager the final place again.
    const bool arrived = QTest::qWaitFor([&] {
        if (windowState(panelWindow()).rect == expected)
            return true;
        xdotool(at(to + QPoint(1, 1)) + at(to));
        return false;
    }, actionTimeout);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    return arrived;
}

// Pressing the middle of the panel (embedded: the harder case, below everything) moves it by the drag distance.
void TestWindowManagers::leftDragMoves()
{
    QFETCH(QString, windowManager);
    desktop = desktopFor(windowManager);
    QVERIFY2(desktop, qPrintable(whyNotStarted(windowManager)));
    startPanel(false);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(windowState(panelWindow()).rect, stored, actionTimeout);

    const QPoint shift(170, 110);
    QVERIFY(pointedDrag(stored.center(), stored.center() + shift, stored.translated(shift)));
    // The release ends the move where it was: the window manager does not put the panel back.
    QTRY_VERIFY_WITH_TIMEOUT(!desktop->pointerGrabbed(), actionTimeout);
    QCOMPARE(windowState(panelWindow()).rect, stored.translated(shift));
    QVERIFY(netWmState().contains(QStringLiteral("_NET_WM_STATE_BELOW")));
}

void TestWindowManagers::rightClickMenuPins_data()
{
    leftDragMoves_data();
}

// The panel's own menu, opened where the pointer is, is the control where no tray is: 置顶 from it pins.
void TestWindowManagers::rightClickMenuPins()
{
    QFETCH(QString, windowManager);
    desktop = desktopFor(windowManager);
    QVERIFY2(desktop, qPrintable(whyNotStarted(windowManager)));
    startTerminal();
    if (QTest::currentTestFailed())
        return;
    const QRgb bare = desktop->pixel(clearOfTerminal);
    startPanel(false);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(panelShows(bare), actionTimeout);
    QCOMPARE(desktop->pixel(overlap().center()), terminalColour);

    const QPoint click = stored.topLeft() + QPoint(60, 50);
    xdotool({QStringLiteral("mousemove"), QString::number(click.x()), QString::number(click.y()),
             QStringLiteral("click"), QStringLiteral("3")});
    QTRY_VERIFY_WITH_TIMEOUT(!menuWindow().isEmpty(), actionTimeout);
    const QPoint corner = windowState(menuWindow()).rect.topLeft();
    QVERIFY2((corner - click).manhattanLength() <= 4,
             qPrintable(QStringLiteral("menu at %1,%2").arg(corner.x()).arg(corner.y())));

    // The rows: 联网, 刷新, a separator the keys skip, 置顶, 退出.
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("Down"),
             QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(menuWindow().isEmpty(), actionTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(netWmState().contains(QStringLiteral("_NET_WM_STATE_ABOVE")), actionTimeout);
    QVERIFY(!netWmState().contains(QStringLiteral("_NET_WM_STATE_BELOW")));
    QTRY_VERIFY_WITH_TIMEOUT(desktop->pixel(overlap().center()) != terminalColour, actionTimeout);
    QVERIFY(panelShows(bare));
    QCOMPARE(windowState(panelWindow()).rect, stored);
}

QTEST_GUILESS_MAIN(TestWindowManagers)
#include "tst_windowmanagers.moc"
