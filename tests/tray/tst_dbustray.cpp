#include "httpfixture.h"
#include "tray/statusnotifierwatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The real binary with a tray that lives on D-Bus (StatusNotifierItem with its menu over DBusMenu), as KDE
// Plasma, Cinnamon, Xfce and GNOME's AppIndicator extension host them: a watcher and host of the test's own
// (statusnotifierwatcher.py) on a private session bus, openbox on a private X server, and no XEmbed tray.
// This suite reads the item as a host does. The binary runs under another file name, as packagers and users
// rename it.
class TestDBusTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void withoutATrayTheRightClickMenuIsNamed();
    void itemMenuAndToolTipOverDBus();
    void idlePanelHidesOnlyWhereATrayBringsItBack_data();
    void idlePanelHidesOnlyWhereATrayBringsItBack();

private:
    struct MenuItem
    {
        int id = 0;
        QVariantMap properties;
        QList<MenuItem> children;
    };

    void configure(const QByteArray &schedule);
    void startPanel();
    void findItem();
    QString toolTipTitle() const;
    QStringList panelWindows() const;
    static void stop(QProcess &process);
    static QByteArray run(const QString &program, const QStringList &arguments);
    static MenuItem readMenuItem(const QDBusArgument &argument);
    QString menuPath() const;
    MenuItem menuLayout() const;
    bool panelPinned() const;

    QProcess openbox;
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<HttpFixture> server;
    std::unique_ptr<QProcess> panel;
    std::unique_ptr<QProcess> watcher;
    QString itemService;
    QString itemPath;
};

void TestDBusTray::initTestCase()
{
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run on a private X server");
    openbox.start(QStringLiteral("openbox"), {});
    QVERIFY(openbox.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("xprop"), {QStringLiteral("-root"),
                                                           QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                 .contains("window id"),
                             10000);
}

void TestDBusTray::cleanupTestCase()
{
    stop(openbox);
}

void TestDBusTray::init()
{
    directory = std::make_unique<QTemporaryDir>();
    QVERIFY(directory->isValid());
    // One event an hour ahead.
    const qint64 due = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    configure(QStringLiteral(R"([{"time": %1, "form": "hms", "title": "期末考试"}])").arg(due).toUtf8());
    // A copy, not a link: Qt would see through a link to the file's own name.
    QVERIFY(QFile::copy(QStringLiteral(VELMORA_BINARY), directory->filePath(QStringLiteral("countdown-panel"))));
}

// The schedule served to the panel, fetched with "联网" checked; the panel starts embedded.
void TestDBusTray::configure(const QByteArray &schedule)
{
    server = std::make_unique<HttpFixture>(QList<HttpFixture::Answer>{HttpFixture::ok(schedule)});
    QFile config(directory->filePath(QStringLiteral("velmora-config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[window]\nx=300\ny=200\nw=320\nh=160\npin=false\n[time]\nonline=true\nurl=%1\n")
                     .arg(server->url())
                     .toUtf8());
    config.close();
}

void TestDBusTray::cleanup()
{
    if (panel)
        stop(*panel);
    if (watcher)
        stop(*watcher);
    panel.reset();
    watcher.reset();
    server.reset();
    directory.reset();
}

void TestDBusTray::startPanel()
{
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    panel->setProcessEnvironment(environment);
    panel->start(directory->filePath(QStringLiteral("countdown-panel")), {});
    QVERIFY(panel->waitForStarted());
}

// The panel's item, once it has registered with the watcher as "<bus name>/<object path>".
void TestDBusTray::findItem()
{
    QStringList items;
    QTRY_VERIFY_WITH_TIMEOUT(!(items = registeredStatusNotifierItems()).isEmpty(), 10000);
    QCOMPARE(items.size(), 1);
    const qsizetype slash = items.first().indexOf(QLatin1Char('/'));
    itemService = items.first().left(slash);
    itemPath = items.first().mid(slash);
}

QString TestDBusTray::toolTipTitle() const
{
    return statusNotifierToolTipTitle(itemService, itemPath);
}

// The panel's mapped X windows (its menu among them while it is open).
QStringList TestDBusTray::panelWindows() const
{
    const QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                QString::number(panel->processId())};
    return QString::fromLatin1(run(QStringLiteral("xdotool"), arguments))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestDBusTray::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

QByteArray TestDBusTray::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

// One node of a DBusMenu layout, (ia{sv}av), with its children.
TestDBusTray::MenuItem TestDBusTray::readMenuItem(const QDBusArgument &argument)
{
    MenuItem item;
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        item.children << readMenuItem(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return item;
}

// The object path of the item's DBusMenu.
QString TestDBusTray::menuPath() const
{
    return dbusProperty(itemService, itemPath, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"))
        .value<QDBusObjectPath>()
        .path();
}

TestDBusTray::MenuItem TestDBusTray::menuLayout() const
{
    QDBusMessage getLayout = QDBusMessage::createMethodCall(itemService, menuPath(),
                                                            QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("GetLayout"));
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(getLayout, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    return readMenuItem(reply.arguments().at(1).value<QDBusArgument>());
}

// Whether one of the panel's mapped X windows asks to stay above the others.
bool TestDBusTray::panelPinned() const
{
    const QStringList windows = panelWindows();
    for (const QString &window : windows) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
                .contains("_NET_WM_STATE_ABOVE"))
            return true;
    }
    return false;
}

void TestDBusTray::withoutATrayTheRightClickMenuIsNamed()
{
    startPanel();
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += panel->readAllStandardError()).contains("right-click the panel"), 10000);
    QCOMPARE(errors.count("right-click"), 1);
    QCOMPARE(panel->state(), QProcess::Running);
}

void TestDBusTray::itemMenuAndToolTipOverDBus()
{
    startStatusNotifierWatcher(watcher);
    startPanel();
    findItem();

    const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
    for (const QString &name : {QStringLiteral("Id"), QStringLiteral("Title")})
        QCOMPARE(dbusProperty(itemService, itemPath, itemInterface, name).toString(), QStringLiteral("velmora"));

    QTRY_VERIFY_WITH_TIMEOUT(toolTipTitle().startsWith(QStringLiteral("期末考试\n")), 10000);
    QVERIFY2(toolTipTitle().section(QLatin1Char('\n'), 1).contains(QLatin1Char(':')), qPrintable(toolTipTitle()));

    // The five rows, with check marks on the two switches, showing the stored choices.
    const MenuItem root = menuLayout();
    QCOMPARE(root.children.size(), 5);
    const QStringList labels{QStringLiteral("联网"), QStringLiteral("刷新"), QString(), QStringLiteral("置顶"),
                             QStringLiteral("退出")};
    const QList<int> states{1, -1, -1, 0, -1}; // -1: no check mark
    for (int row = 0; row < 5; ++row) {
        const QVariantMap &properties = root.children[row].properties;
        QCOMPARE(properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"), row == 2);
        QCOMPARE(properties.value(QStringLiteral("label")).toString(), labels[row]);
        const bool checkable = properties.value(QStringLiteral("toggle-type")).toString() == QLatin1String("checkmark");
        QCOMPARE(checkable, states[row] >= 0);
        if (checkable)
            QCOMPARE(properties.value(QStringLiteral("toggle-state")).toInt(), states[row]);
    }

    // A host's click on 置顶 pins the panel, and the menu shows it checked.
    const int pinId = root.children[3].id;
    QVERIFY(!panelPinned());
    QDBusMessage click = QDBusMessage::createMethodCall(itemService, menuPath(),
                                                        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    click << pinId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    QCOMPARE(QDBusConnection::sessionBus().call(click, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(panelPinned(), 10000);
    QCOMPARE(menuLayout().children.value(3).properties.value(QStringLiteral("toggle-state")).toInt(), 1);

    QVERIFY(!panel->readAllStandardError().contains("right-click"));
}

void TestDBusTray::idlePanelHidesOnlyWhereATrayBringsItBack_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("no tray") << false;
    QTest::newRow("tray over D-Bus") << true;
}

// A schedule with no event makes the panel idle. It hides only where the tray's menu can bring it back; without
// a tray (GNOME without its extension) it stays in view, and its right-click menu opens.
void TestDBusTray::idlePanelHidesOnlyWhereATrayBringsItBack()
{
    QFETCH(bool, tray);
    configure("[]");
    if (tray)
        startStatusNotifierWatcher(watcher);
    startPanel();
    QTRY_COMPARE_WITH_TIMEOUT(server->requestCount(), 1, 10000);

    if (tray) {
        findItem();
        QTRY_COMPARE_WITH_TIMEOUT(toolTipTitle(), QStringLiteral("空闲"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panelWindows().isEmpty(), 5000);
        return;
    }
    // Idle within a few ticks of the answer; the panel stays mapped through them and after.
    QTest::qWait(1500);
    const QStringList windows = panelWindows();
    QCOMPARE(windows.size(), 1);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), windows.first(),
                                    QStringLiteral("40"), QStringLiteral("40"), QStringLiteral("click"),
                                    QStringLiteral("3")});
    QTRY_COMPARE_WITH_TIMEOUT(panelWindows().size(), 2, 5000); // the panel and its menu
}

QTEST_GUILESS_MAIN(TestDBusTray)
#include "tst_dbustray.moc"
