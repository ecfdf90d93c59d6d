#include "httpfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

// The real binary keeps its settings across runs: on a private desktop (see with-display.sh), the panel is
// moved, resized and pinned, quit from its tray menu, and started again; and it still runs and quits cleanly
// where it can write nothing.
class TestSettingsRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void comesBackWhereItWas();
    void readOnlyDirectoryStillRunsAndQuits();
    void terminationSignalSavesLikeQuit_data();
    void terminationSignalSavesLikeQuit();

private:
    void start(const QString &directory, const QString &program, const QStringList &arguments = {},
               const QString &errorFile = QProcess::nullDevice());
    void chooseFromTray(int rowsUpFromTheBottom);
    void quitFromTray();
    QString panelWindow() const;
    QString trayIcon() const;
    bool menuOpen() const;

    std::unique_ptr<QProcess> panel;
};

namespace {

constexpr int timeout = 15000;
const QString configName = QStringLiteral("velmora-config.ini");

QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeout))
        qWarning("%s did not finish", qPrintable(program));
    return process.readAllStandardOutput();
}

QStringList windowsOf(qint64 pid)
{
    const QString ids = QString::fromLatin1(
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)}));
    return ids.split(u'\n', Qt::SkipEmptyParts);
}

QString windowProperty(const QString &window, const QString &name)
{
    return QString::fromUtf8(run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, name})).trimmed();
}

QString netWmState(const QString &window)
{
    return windowProperty(window, QStringLiteral("_NET_WM_STATE"));
}

// The program's three kinds of window: the panel is managed by the window manager; the menu and the tray icon
// are not, and the tray host has taken the icon in as a child of its own window.
struct WindowInfo
{
    QRect rect;
    bool viewable = false;
    bool overrideRedirect = false;
    bool topLevel = false;

    bool isPanel() const { return viewable && !overrideRedirect; }
    bool isMenu() const { return viewable && overrideRedirect && topLevel; }
    bool isTrayIcon() const { return viewable && overrideRedirect && !topLevel; }
};

WindowInfo windowInfo(const QString &window)
{
    const QString info = QString::fromUtf8(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-stats"), QStringLiteral("-id"), window}));
    const auto field = [&info](const char *label) {
        return QRegularExpression(QStringLiteral(R"(%1:\s*(-?\d+))").arg(QLatin1String(label)))
            .match(info)
            .captured(1)
            .toInt();
    };
    return {QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")),
            info.contains(QLatin1String("Map State: IsViewable")),
            info.contains(QLatin1String("Override Redirect State: yes")),
            info.contains(QRegularExpression(QStringLiteral(R"(Parent window id: \S+ \(the root window\))")))};
}

// The first of the process's windows that is of the given kind; empty when it has none.
QString windowOfKind(qint64 pid, bool (WindowInfo::*isOfKind)() const)
{
    const auto windows = windowsOf(pid);
    for (const QString &window : windows) {
        if ((windowInfo(window).*isOfKind)())
            return window;
    }
    return {};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestSettingsRoundTrip::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through tests/with-display.sh");
    QVERIFY2(QFileInfo(QStringLiteral(VELMORA_BINARY)).isExecutable(), VELMORA_BINARY);
}

void TestSettingsRoundTrip::cleanup()
{
    if (panel && panel->state() != QProcess::NotRunning) {
        panel->kill();
        panel->waitForFinished(timeout);
    }
    panel.reset();
}

void TestSettingsRoundTrip::start(const QString &directory, const QString &program, const QStringList &arguments,
                                  const QString &errorFile)
{
    panel = std::make_unique<QProcess>();
    panel->setWorkingDirectory(directory);
    panel->setStandardOutputFile(QProcess::nullDevice());
    panel->setStandardErrorFile(errorFile); // by default the countdown's debug trace goes nowhere
    panel->start(program, arguments);
    QVERIFY2(panel->waitForStarted(timeout), qPrintable(panel->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!panelWindow().isEmpty(), timeout);
}

// The panel: the program's managed window on screen that is neither its tray icon nor its menu.
QString TestSettingsRoundTrip::panelWindow() const
{
    return windowOfKind(panel->processId(), &WindowInfo::isPanel);
}

QString TestSettingsRoundTrip::trayIcon() const
{
    return windowOfKind(panel->processId(), &WindowInfo::isTrayIcon);
}

bool TestSettingsRoundTrip::menuOpen() const
{
    return !windowOfKind(panel->processId(), &WindowInfo::isMenu).isEmpty();
}

// A right click on the tray icon opens the menu; Up from the top wraps to its last row, "退出", and once more
// reaches "置顶".
void TestSettingsRoundTrip::chooseFromTray(int rowsUpFromTheBottom)
{
    QTRY_VERIFY_WITH_TIMEOUT(!trayIcon().isEmpty(), timeout);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), trayIcon(),
                                    QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("click"),
                                    QStringLiteral("3")});
    QTRY_VERIFY_WITH_TIMEOUT(menuOpen(), timeout);
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
    for (int row = 0; row < rowsUpFromTheBottom; ++row)
        keys << QStringLiteral("Up");
    run(QStringLiteral("xdotool"), keys << QStringLiteral("Return"));
}

void TestSettingsRoundTrip::quitFromTray()
{
    chooseFromTray(1);
    QTRY_VERIFY_WITH_TIMEOUT(panel->state() == QProcess::NotRunning, timeout);
    QCOMPARE(panel->exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel->exitCode(), 0);
}

void TestSettingsRoundTrip::comesBackWhereItWas()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString config = directory.filePath(configName);

    // First start without a file: embedded in the desktop, below every window.
    start(directory.path(), QStringLiteral(VELMORA_BINARY));
    QString window = panelWindow();
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(window).contains("_NET_WM_STATE_BELOW"),
                             timeout);
    QVERIFY(!QFile::exists(config));

    const QRect placed(310, 420, 330, 190);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window, QString::number(placed.x()),
                                    QString::number(placed.y())});
    run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window, QString::number(placed.width()),
                                    QString::number(placed.height())});
    QTRY_COMPARE_WITH_TIMEOUT(windowInfo(window).rect, placed, timeout);
    quitFromTray();

    QSettings saved(config, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("window/x")).toString(), QString::number(placed.x()));
    QCOMPARE(saved.value(QStringLiteral("window/y")).toString(), QString::number(placed.y()));
    QCOMPARE(saved.value(QStringLiteral("window/w")).toString(), QString::number(placed.width()));
    QCOMPARE(saved.value(QStringLiteral("window/h")).toString(), QString::number(placed.height()));
    QCOMPARE(saved.value(QStringLiteral("window/pin")).toString(), QStringLiteral("false"));
    QCOMPARE(saved.value(QStringLiteral("time/online")).toString(), QStringLiteral("true"));
    QCOMPARE(saved.value(QStringLiteral("time/url")).toString(),
             QStringLiteral("https://schedule.velmora.invalid/time.json"));

    // Pinned by hand in the file between runs: the next start is on top, at the same place and size.
    saved.setValue(QStringLiteral("window/pin"), true);
    saved.sync();
    start(directory.path(), QStringLiteral(VELMORA_BINARY));
    window = panelWindow();
    QTRY_COMPARE_WITH_TIMEOUT(windowInfo(window).rect, placed, timeout);
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(window).contains("_NET_WM_STATE_ABOVE"),
                             timeout);
    QVERIFY(!netWmState(window).contains("_NET_WM_STATE_BELOW"));
    quitFromTray();
    QCOMPARE(QSettings(config, QSettings::IniFormat).value(QStringLiteral("window/pin")).toString(),
             QStringLiteral("true"));
}

// Root writes through any permission bits, so as root the panel runs as "nobody" in a directory that only
// root owns: its saves then really fail, as they would for a user in a read-only directory.
void TestSettingsRoundTrip::readOnlyDirectoryStillRunsAndQuits()
{
    HttpFixture server({HttpFixture::ok("[{\"time\": 4102444800000, \"type\": \"day\", \"title\": \"far off\"}]")});
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString config = directory.filePath(configName);
    const QRect stored(300, 200, 240, 160);
    {
        QSettings settings(config, QSettings::IniFormat);
        settings.setValue(QStringLiteral("window/x"), uint(stored.x()));
        settings.setValue(QStringLiteral("window/y"), uint(stored.y()));
        settings.setValue(QStringLiteral("window/w"), uint(stored.width()));
        settings.setValue(QStringLiteral("window/h"), uint(stored.height()));
        settings.setValue(QStringLiteral("time/url"), server.url());
    }
    const QByteArray before = readFile(config);
    QVERIFY(!before.isEmpty());
    QVERIFY(QFile::setPermissions(config, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto readOnlyDirectory = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                   | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(directory.path(), readOnlyDirectory));
    const auto writableAgain = qScopeGuard([&] { // so that the directory can be removed
        QFile::setPermissions(directory.path(), readOnlyDirectory | QFile::WriteOwner);
    });

    QTemporaryDir binaryDirectory; // somewhere "nobody" may run the program from
    QString program = QStringLiteral(VELMORA_BINARY);
    QStringList arguments;
    if (geteuid() == 0) {
        const QString copy = binaryDirectory.filePath(QStringLiteral("velmora"));
        QVERIFY(QFile::copy(program, copy));
        QVERIFY(QFile::setPermissions(binaryDirectory.path(), readOnlyDirectory));
        arguments = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                     QStringLiteral("--clear-groups"), copy};
        program = QStringLiteral("setpriv");
    }

    const QString errors = binaryDirectory.filePath(QStringLiteral("stderr"));
    start(directory.path(), program, arguments, errors);
    const QString window = panelWindow();
    QTRY_COMPARE_WITH_TIMEOUT(windowInfo(window).rect, stored, timeout); // the file was read
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, timeout); // its download cannot be kept either
    run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window, QStringLiteral("500"), QStringLiteral("300")});
    QTRY_COMPARE_WITH_TIMEOUT(windowInfo(window).rect.topLeft(), QPoint(500, 300), timeout);
    QTest::qWait(300); // a few ticks after the download
    QVERIFY(panel->state() == QProcess::Running);
    quitFromTray();

    QCOMPARE(readFile(config), before);
    QCOMPARE(QDir(directory.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{configName});
    // Not silently: one line names the file that kept none of the run's changes.
    QByteArrayList saying;
    const QByteArrayList lines = readFile(errors).split('\n');
    for (const QByteArray &line : lines) {
        if (line.contains(QFile::encodeName(config)))
            saying << line;
    }
    QCOMPARE(saying.size(), 1);
    QVERIFY2(saying.first().startsWith("velmora: "), saying.first().constData());
}

void TestSettingsRoundTrip::terminationSignalSavesLikeQuit_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("TERM") << int(SIGTERM); // systemd at a logout or shutdown
    QTest::newRow("INT") << int(SIGINT); // Ctrl+C in the terminal that started it
    QTest::newRow("HUP") << int(SIGHUP); // that terminal closed
}

// A polite kill ends the run as "退出" does: what the run changed is in the file, the lock is gone, exit 0.
void TestSettingsRoundTrip::terminationSignalSavesLikeQuit()
{
    QFETCH(int, signal);
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString config = directory.filePath(configName);
    {
        QSettings settings(config, QSettings::IniFormat);
        settings.setValue(QStringLiteral("window/x"), 100U);
        settings.setValue(QStringLiteral("window/y"), 100U);
        settings.setValue(QStringLiteral("window/w"), 200U);
        settings.setValue(QStringLiteral("window/h"), 150U);
        settings.setValue(QStringLiteral("window/pin"), false);
        settings.setValue(QStringLiteral("time/online"), false);
    }

    start(directory.path(), QStringLiteral(VELMORA_BINARY));
    QVERIFY(QFile::exists(directory.filePath(QStringLiteral("velmora.lock"))));
    const QString window = panelWindow();
    const QRect placed(600, 500, 300, 220);
    run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window, QString::number(placed.x()),
                                    QString::number(placed.y())});
    run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window, QString::number(placed.width()),
                                    QString::number(placed.height())});
    QTRY_COMPARE_WITH_TIMEOUT(windowInfo(window).rect, placed, timeout);
    chooseFromTray(2);
    QTRY_VERIFY_WITH_TIMEOUT(netWmState(panelWindow()).contains("_NET_WM_STATE_ABOVE"), timeout);
    QTRY_COMPARE_WITH_TIMEOUT(windowInfo(panelWindow()).rect, placed, timeout);

    QCOMPARE(::kill(pid_t(panel->processId()), signal), 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel->state() == QProcess::NotRunning, timeout);
    QCOMPARE(panel->exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel->exitCode(), 0);

    QSettings saved(config, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("window/x")).toString(), QString::number(placed.x()));
    QCOMPARE(saved.value(QStringLiteral("window/y")).toString(), QString::number(placed.y()));
    QCOMPARE(saved.value(QStringLiteral("window/w")).toString(), QString::number(placed.width()));
    QCOMPARE(saved.value(QStringLiteral("window/h")).toString(), QString::number(placed.height()));
    QCOMPARE(saved.value(QStringLiteral("window/pin")).toString(), QStringLiteral("true"));
    QCOMPARE(saved.value(QStringLiteral("time/online")).toString(), QStringLiteral("false"));
    QVERIFY(!QFile::exists(directory.filePath(QStringLiteral("velmora.lock"))));
}

QTEST_GUILESS_MAIN(TestSettingsRoundTrip)
#include "tst_settingsroundtrip.moc"
