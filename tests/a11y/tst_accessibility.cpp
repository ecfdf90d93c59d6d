#include "windowmanagergrab.h"
#include "xdesktop.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Generous: the suites run side by side on a busy machine, and each reading of the tree starts a Python.
constexpr int startTimeout = 60000;
constexpr int actionTimeout = 15000;
constexpr int treeTimeout = 30000;
const QString atspi = QStringLiteral(ATSPI_SCRIPT);

// What a screen reader hears, one line as the program's events say it: read as it arrives.
class EventStream
{
public:
    EventStream(qint64 pid, int seconds)
    {
        process.start(atspi, {QStringLiteral("events"), QString::number(pid), QString::number(seconds)});
    }
    ~EventStream()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    // Waits until the listener is registered, so that the program tells it everything from here on.
    bool waitUntilListening() { return waitFor([](const QJsonObject &e) { return type(e) == "listening"; }); }

    // Waits for an event that the predicate accepts among those not yet taken; takes it and those before it.
    bool waitFor(const std::function<bool(const QJsonObject &)> &accepts, int timeout = actionTimeout)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const bool ended = process.state() == QProcess::NotRunning; // before the last read: nothing is lost
            read();
            while (next < received.size()) {
                if (accepts(received.at(next++)))
                    return true;
            }
            if (ended || clock.elapsed() >= timeout)
                return false;
            process.waitForReadyRead(100);
        }
    }

    // Every event of the program, once the listener has run its time.
    QList<QJsonObject> all()
    {
        process.waitForFinished(120000);
        read();
        return received;
    }

    static QString type(const QJsonObject &event) { return event.value(QStringLiteral("type")).toString(); }

private:
    void read()
    {
        while (process.canReadLine())
            received.append(QJsonDocument::fromJson(process.readLine()).object());
    }

    QProcess process;
    QList<QJsonObject> received;
    qsizetype next = 0;
};

bool focusedItem(const QJsonObject &event, const QString &name)
{
    return EventStream::type(event) == QLatin1String("object:state-changed:focused")
        && event.value(QStringLiteral("detail")).toInt() == 1
        && event.value(QStringLiteral("name")).toString() == name;
}

bool menuShown(const QJsonObject &event, bool shown)
{
    return EventStream::type(event) == QLatin1String("object:state-changed:showing")
        && event.value(QStringLiteral("role")).toString() == QLatin1String("popup menu")
        && event.value(QStringLiteral("detail")).toInt() == int(shown);
}

bool checked(const QJsonObject &event)
{
    return event.value(QStringLiteral("states")).toArray().contains(QStringLiteral("checked"));
}

QStringList states(const QJsonObject &node)
{
    QStringList list;
    for (const QJsonValue &state : node.value(QStringLiteral("states")).toArray())
        list.append(state.toString());
    return list;
}

// Every name in a tree, depth first.
void collectNames(const QJsonObject &node, QStringList &names)
{
    names.append(node.value(QStringLiteral("name")).toString());
    for (const QJsonValue &child : node.value(QStringLiteral("children")).toArray())
        collectNames(child.toObject(), names);
}

QByteArray run(const QString &program, const QStringList &arguments)
{
    return runTool(program, arguments, actionTimeout);
}

// Whether a window of the program on screen is above the others: the panel pinned (a change of mode makes the
// panel a new X window).
bool pinned()
{
    const QStringList windows = QString::fromUtf8(run(QStringLiteral("xdotool"),
                                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--classname"), QStringLiteral("velmora")}))
                                    .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &window : windows) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
                .contains("_NET_WM_STATE_ABOVE"))
            return true;
    }
    return false;
}

} // namespace

// The real program as a screen reader finds it: its own D-Bus session with the accessibility bus switched on (as
// GNOME or Orca switch it on: org.a11y.Status IsEnabled), a private desktop (Xvfb, openbox), and the tree and
// events read through AT-SPI by tests/a11y/atspi.py, as Orca reads them.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowAndWordsInTheTree_data();
    void windowAndWordsInTheTree();
    void noChangeEverySecond();
    void nextEventIsToldAtOnce();
    void menuByKeyboard();

private:
    void writeSchedule(const QByteArray &schedule);
    bool startPanel();
    QJsonObject tree() const;
    QJsonObject frame() const;
    QString spokenLine(int index) const;

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QProcess> panel;
    std::unique_ptr<QProcess> otherWindow;
};

void TestAccessibility::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through tests/with-display.sh");
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run in dbus-run-session");
    QVERIFY2(QFileInfo(QStringLiteral(VELMORA_BINARY)).isExecutable(), VELMORA_BINARY);
    const QStringList property{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                               QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus")};
    run(QStringLiteral("dbus-send"), property + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                                            QStringLiteral("string:org.a11y.Status"),
                                                            QStringLiteral("string:IsEnabled"),
                                                            QStringLiteral("variant:boolean:true")});
    const QByteArray enabled =
        run(QStringLiteral("dbus-send"), property + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                                                QStringLiteral("string:org.a11y.Status"),
                                                                QStringLiteral("string:IsEnabled")});
    QVERIFY2(enabled.contains("boolean true"), enabled.constData());
}

void TestAccessibility::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    QFile config(directory->filePath(QStringLiteral("velmora-config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[time]\nonline=false\n[window]\nx=400\ny=300\nw=300\nh=200\npin=false\n");
}

void TestAccessibility::cleanup()
{
    for (auto *process : {panel.get(), otherWindow.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
    panel.reset();
    otherWindow.reset();
    directory.reset();
}

// In one step, as editors write: the running panel never reads half of it.
void TestAccessibility::writeSchedule(const QByteArray &schedule)
{
    QSaveFile file(directory->filePath(QStringLiteral("time.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(schedule);
    QVERIFY(file.commit());
}

// The panel reads its local schedule (offline): it is up once its window is in the tree with the second line
// past "加载中".
bool TestAccessibility::startPanel()
{
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=false"));
    panel->setProcessEnvironment(environment);
    panel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel->start(QStringLiteral(VELMORA_BINARY), {});
    const bool up = panel->waitForStarted() && QTest::qWaitFor([this] {
        const QString line = spokenLine(1);
        return !line.isEmpty() && line != QStringLiteral("加载中");
    }, startTimeout);
    if (!up)
        qWarning("the panel did not come up in the tree: %s", qPrintable(panel->errorString()));
    return up;
}

QJsonObject TestAccessibility::tree() const
{
    if (!panel)
        return {};
    const QStringList arguments{QStringLiteral("tree"), QString::number(panel->processId())};
    return QJsonDocument::fromJson(runTool(atspi, arguments, treeTimeout)).object();
}

// The program's window: the application's one child (Qt leaves its popup menus out of the tree).
QJsonObject TestAccessibility::frame() const
{
    const QJsonArray windows = tree().value(QStringLiteral("children")).toArray();
    return windows.size() == 1 ? windows.first().toObject() : QJsonObject();
}

QString TestAccessibility::spokenLine(int index) const
{
    const QJsonArray lines = frame().value(QStringLiteral("children")).toArray();
    return lines.size() == 2 ? lines.at(index).toObject().value(QStringLiteral("name")).toString() : QString();
}

void TestAccessibility::windowAndWordsInTheTree_data()
{
    QTest::addColumn<QByteArray>("schedule");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("timeLeft"); // a pattern: the minute may turn while the tree is read

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto event = [now](qint64 ahead, const char *type, const char *title) {
        return QStringLiteral(R"([{"time": %1, "type": "%2", "title": "%3"}])")
            .arg(now + ahead)
            .arg(QLatin1String(type), QString::fromUtf8(title))
            .toUtf8();
    };
    const qint64 minute = 60 * 1000;
    const qint64 day = 24 * 60 * minute;
    QTest::newRow("countdown") << event(2 * day + 3 * 60 * minute + 40 * minute, "sec", "期末考试")
                               << QStringLiteral("期末考试") << QStringLiteral(R"(^还有 2 天 3 小时 (39|40) 分$)");
    QTest::newRow("a title on two lines, minutes") << event(20 * minute + 30000, "sec", R"(Team\ncall)")
                                                   << QStringLiteral("Team call")
                                                   << QStringLiteral(R"(^还有 (19|20) 分$)");
    // The day form counts local midnights: ten days at noon is ten or eleven of them, as the line shows.
    QTest::newRow("day form") << event(10 * day + 12 * 60 * minute, "day", "Release") << QStringLiteral("Release")
                              << QStringLiteral(R"(^还有 1[01] 天$)");
    QTest::newRow("status word") << QByteArray("not a schedule") << QString() << QStringLiteral("^错误$");
}

// The window a screen reader lists, and the two lines in words: the title as written, the time left with its
// units, and no clock digits anywhere in the program's tree.
void TestAccessibility::windowAndWordsInTheTree()
{
    QFETCH(QByteArray, schedule);
    QFETCH(QString, title);
    QFETCH(QString, timeLeft);
    writeSchedule(schedule);
    QVERIFY(startPanel());

    const QJsonObject window = frame();
    QCOMPARE(window.value(QStringLiteral("role")).toString(), QStringLiteral("frame"));
    QCOMPARE(window.value(QStringLiteral("name")).toString(), QStringLiteral("Velmora"));
    QVERIFY(states(window).contains(QStringLiteral("showing")));
    const QJsonArray lines = window.value(QStringLiteral("children")).toArray();
    QCOMPARE(lines.size(), 2);
    for (const QJsonValue &line : lines)
        QCOMPARE(line.toObject().value(QStringLiteral("role")).toString(), QStringLiteral("label"));
    QCOMPARE(spokenLine(0), title);
    QVERIFY2(QRegularExpression(timeLeft).match(spokenLine(1)).hasMatch(), qPrintable(spokenLine(1)));

    QStringList names;
    collectNames(tree(), names);
    static const QRegularExpression clock(QStringLiteral(R"(\d:\d\d|\d天)"));
    for (const QString &name : std::as_const(names))
        QVERIFY2(!clock.match(name).hasMatch(), qPrintable(name));
}

// Counting down two days ahead, a screen reader that follows the panel is told nothing new within 20 seconds but
// at most the one turn of a minute that may fall in them: the digits change twenty times meanwhile.
void TestAccessibility::noChangeEverySecond()
{
    const qint64 ahead = 2LL * 24 * 3600 * 1000;
    writeSchedule(QStringLiteral(R"([{"time": %1, "type": "sec", "title": "期末考试"}])")
                      .arg(QDateTime::currentMSecsSinceEpoch() + ahead)
                      .toUtf8());
    QVERIFY(startPanel());

    EventStream stream(panel->processId(), 20);
    QVERIFY(stream.waitUntilListening());
    const QList<QJsonObject> events = stream.all();
    QList<QJsonObject> told;
    for (const QJsonObject &event : events) {
        if (EventStream::type(event) != QLatin1String("listening"))
            told.append(event);
    }
    const auto describe = [&told] {
        QStringList lines;
        for (const QJsonObject &event : told)
            lines.append(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
        return lines.join(u'\n');
    };
    QVERIFY2(told.size() <= 1, qPrintable(describe()));
    for (const QJsonObject &event : std::as_const(told)) {
        QCOMPARE(EventStream::type(event), QStringLiteral("object:property-change:accessible-name"));
        QVERIFY2(event.value(QStringLiteral("name")).toString().startsWith(QStringLiteral("还有 1 天 23 小时")),
                 qPrintable(describe()));
    }
}

// When the current event passes, the next one is told within seconds, not at the turn of the next minute.
void TestAccessibility::nextEventIsToldAtOnce()
{
    const auto schedule = [](qint64 first) {
        const qint64 second = QDateTime::currentMSecsSinceEpoch() + (48 * 60 + 30) * 60 * 1000LL;
        return QStringLiteral(R"([{"time": %1, "type": "sec", "title": "First"},
                                  {"time": %2, "type": "sec", "title": "Second"}])")
            .arg(first)
            .arg(second)
            .toUtf8();
    };
    writeSchedule(schedule(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000));
    QVERIFY(startPanel());
    QCOMPARE(spokenLine(0), QStringLiteral("First"));

    // Brought near only now that a listener is in place, however long the start took: offline, the panel follows
    // its file.
    EventStream stream(panel->processId(), 60);
    QVERIFY(stream.waitUntilListening());
    const qint64 firstPasses = QDateTime::currentMSecsSinceEpoch() + 8000;
    writeSchedule(schedule(firstPasses - 1000));
    const auto named = [](const QString &start) {
        return [start](const QJsonObject &event) {
            return EventStream::type(event) == QLatin1String("object:property-change:accessible-name")
                && event.value(QStringLiteral("name")).toString().startsWith(start);
        };
    };
    QVERIFY(stream.waitFor(named(QStringLiteral("还有不到 1 分")), actionTimeout));
    QVERIFY(stream.waitFor(named(QStringLiteral("Second")), 45000));
    const qint64 late = QDateTime::currentMSecsSinceEpoch() - firstPasses;
    QVERIFY2(late < 10000, qPrintable(QStringLiteral("told %1 ms after the event passed").arg(late)));
    QVERIFY(stream.waitFor(named(QStringLiteral("还有 2 天")), actionTimeout));
    QCOMPARE(spokenLine(0), QStringLiteral("Second"));
}

// Focus only from a click; then the Menu key and Shift+F10 open the panel's menu, whose rows a screen reader hears
// with their names and check marks as the arrows move through them; Escape closes it and Enter chooses.
void TestAccessibility::menuByKeyboard()
{
    // A window the user works in, which the panel must not take the focus from by itself.
    otherWindow = std::make_unique<QProcess>();
    otherWindow->start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x10+0+700")});
    QVERIFY(otherWindow->waitForStarted());
    QString xterm;
    QTRY_VERIFY_WITH_TIMEOUT(!(xterm = QString::fromUtf8(run(QStringLiteral("xdotool"),
                                                             {QStringLiteral("search"), QStringLiteral("--sync"),
                                                              QStringLiteral("--classname"), QStringLiteral("xterm")})
                                                             .trimmed()))
                                  .isEmpty(),
                             startTimeout);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), xterm});
    const auto activeWindow = [] {
        return QString::fromUtf8(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed());
    };
    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), xterm, actionTimeout);

    writeSchedule(QStringLiteral(R"([{"time": %1, "type": "sec", "title": "期末考试"}])")
                      .arg(QDateTime::currentMSecsSinceEpoch() + 2LL * 24 * 3600 * 1000)
                      .toUtf8());
    QVERIFY(startPanel());
    QTest::qWait(1000); // time to take the focus, which it must not do
    QCOMPARE(activeWindow(), xterm);
    QVERIFY(!states(frame()).contains(QStringLiteral("active")));

    // A click as a person makes it: the panel hands the press to the window manager (a drag may follow), which
    // gives it the focus.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("550"), QStringLiteral("400")});
    QVERIFY(pressForWindowManagerDrag(actionTimeout));
    run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    QTRY_VERIFY_WITH_TIMEOUT(states(frame()).contains(QStringLiteral("active")), actionTimeout);
    QVERIFY(activeWindow() != xterm);

    EventStream stream(panel->processId(), 90);
    QVERIFY(stream.waitUntilListening());
    const auto key = [](const QString &keys) {
        run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                   QStringLiteral("200")}
                                           + keys.split(u' '));
    };
    const QString online = QStringLiteral("联网");
    const QString pin = QStringLiteral("置顶");

    // The Menu key; the arrows walk the rows (the separator is skipped), each heard with its name and check mark.
    key(QStringLiteral("Menu"));
    QVERIFY(stream.waitFor([](const QJsonObject &e) { return menuShown(e, true); }));
    QJsonObject row;
    const auto rowFocused = [&row](const QString &name) {
        return [&row, name](const QJsonObject &event) {
            if (!focusedItem(event, name))
                return false;
            row = event;
            return true;
        };
    };
    key(QStringLiteral("Down"));
    QVERIFY(stream.waitFor(rowFocused(online)));
    QCOMPARE(row.value(QStringLiteral("role")).toString(), QStringLiteral("menu item"));
    QVERIFY(!checked(row));
    key(QStringLiteral("Down"));
    QVERIFY(stream.waitFor(rowFocused(QStringLiteral("刷新"))));
    key(QStringLiteral("Down"));
    QVERIFY(stream.waitFor(rowFocused(pin)));
    QVERIFY(!checked(row));
    key(QStringLiteral("Down"));
    QVERIFY(stream.waitFor(rowFocused(QStringLiteral("退出"))));
    key(QStringLiteral("Escape"));
    QVERIFY(stream.waitFor([](const QJsonObject &e) { return menuShown(e, false); }));

    // Shift+F10, and Enter on "置顶": the panel is pinned above other windows.
    key(QStringLiteral("shift+F10"));
    QVERIFY(stream.waitFor([](const QJsonObject &e) { return menuShown(e, true); }));
    key(QStringLiteral("Down Down Down"));
    QVERIFY(stream.waitFor(rowFocused(pin)));
    key(QStringLiteral("Return"));
    QVERIFY(stream.waitFor([](const QJsonObject &e) { return menuShown(e, false); }));
    QTRY_VERIFY_WITH_TIMEOUT(pinned(), actionTimeout);

    // Its check mark is heard the next time; the panel still has the focus after the change of mode.
    QTRY_VERIFY_WITH_TIMEOUT(states(frame()).contains(QStringLiteral("active")), actionTimeout);
    key(QStringLiteral("Menu"));
    QVERIFY(stream.waitFor([](const QJsonObject &e) { return menuShown(e, true); }));
    key(QStringLiteral("Down Down Down"));
    QVERIFY(stream.waitFor(rowFocused(pin)));
    QVERIFY2(checked(row), QJsonDocument(row).toJson().constData());
    key(QStringLiteral("Escape"));
    QVERIFY(stream.waitFor([](const QJsonObject &e) { return menuShown(e, false); }));
}

QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
