#include "httpfixture.h"
#include "xdesktop.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

// The Windows downloads under wine on a private desktop (Xvfb, openbox, and wine's own tray window): the silent
// installer, the installed panel started as its shortcut starts it and driven from outside with xdotool, and the
// silent uninstaller. What only Win32 can tell (the window tree, topmost, a shortcut's target, the tray's icons)
// comes from winprobe.exe. One wine prefix for the whole run, so the tests build on each other in the order they
// are declared. A failing row leaves a screenshot and wine's window list beside the panel's output.
class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void installerInstallsSilently();
    void panelCountsDownAtItsDefaultPlace();
    void trayAndPanelOpenTheMenu();
    void trayIconReturnsWhenTheTaskbarIsCreated();
    void dragMovesAndBorderResizes();
    void pinAndJoinTheIconView();
    void calendarMatchesTheLinuxBuild();
    void quitSavesAndRestartRestores();
    void converterMatchesTheLinuxBuild();
    void converterReadsZonesBelowAnyFolderName();
    void installerClosesARunningPanelFirst();
    void installingAgainKeepsTheSettings();
    void uninstallerClosesThePanelAndKeepsOnlyTheData();
    void addressAtAFirstInstall();
    void addressFromTheCommandLine_data();
    void addressFromTheCommandLine();
    void panelFetchesTheInstalledAddress();
    void installerMakesANamedPanel();
    void signInStartsEveryPanel();
    void namedPanelBelowAChineseProfile();

private:
    struct Window
    {
        quint64 handle = 0;
        QString owner;
        QString windowClass;
        bool visible = false;
        QRect rect;
        bool topmost = false;
        quint64 parent = 0;
        QString parentClass;
        QString title;
    };
    enum MenuRow { Online, Refresh, Pin, Quit }; // the menu's rows, top down; a separator before Pin

    QProcessEnvironment wineEnvironment() const;
    QByteArray wine(const QStringList &arguments, int timeout, int *exitCode = nullptr) const;
    QString windowsVariable(const QString &name) const;
    QString unixPath(QString windowsPath) const;
    QList<Window> windows() const;
    std::optional<Window> panelWindow() const;
    std::optional<Window> menuWindow() const;
    QString registry(const QString &key) const;
    QStringList startMenuLinks() const;
    QString startMenuLink(const QString &name) const;
    QString describeLink(const QString &link) const;
    void installSilently(const QStringList &options);

    void startPanel(const QStringList &arguments = {});
    void stopPanel();
    bool pausePanel(bool paused) const;
    void startIconView();
    void markProgramFiles() const;
    int markedProgramFiles() const;
    std::optional<QRect> trayIcon() const;
    std::optional<QRect> shownTrayIcon() const;
    bool focusTrayAt(const QPoint &icon) const;
    bool openMenuAt(const QPoint &point, bool onTray);
    bool closeMenu();
    bool choose(MenuRow row);
    bool drag(const QPoint &from, const QPoint &to, const QRect &expected);
    QImage screenshot(const QString &name) const;
    static QByteArray linuxSchedule(const QStringList &arguments);

    QString artifacts;
    QTemporaryDir work;
    QString prefix;
    QString appData;       // unix path of %APPDATA%\Velmora
    QString installFolder; // unix path of %LOCALAPPDATA%\Programs\Velmora
    QString installFolderWindows;
    QString linkTarget;    // what the Start-menu shortcut starts, unix paths
    QString linkFolder;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<QProcess> shell;
    std::unique_ptr<QProcess> panel;
    std::unique_ptr<QProcess> iconView;
    int starts = 0;
};

namespace {

// Files of the installed program that an install must replace and an uninstall remove.
const QStringList programFiles{QStringLiteral("velmora.exe"), QStringLiteral("velmora-ics.exe"),
                               QStringLiteral("Qt6Core.dll")};
const QByteArray oldFileMark = QByteArrayLiteral("\nleft by an earlier install\n");

constexpr int startTimeout = 30000; // wine starts a Qt program in seconds, more on a busy machine
constexpr int actionTimeout = 10000;
const QString wineBinary = QStringLiteral("/usr/lib/wine/wine64");
const QString wineServer = QStringLiteral("/usr/lib/wine/wineserver");

bool sameWindowsPath(const QString &a, const QString &b)
{
    const auto normal = [](QString path) { return QDir::cleanPath(path.replace(u'\\', u'/')).toLower(); };
    return normal(a) == normal(b);
}

// A calendar in Berlin's zone whose weekly event crosses the change to summer time on 28 March 2027 and back on
// 31 October 2027, one event of the past and one all-day event: what a zone database that is missing or misplaced
// gets wrong.
QByteArray berlinCalendar()
{
    return QByteArrayLiteral("BEGIN:VCALENDAR\r\n"
                             "VERSION:2.0\r\n"
                             "PRODID:-//Velmora tests//Berlin//EN\r\n"
                             "BEGIN:VEVENT\r\n"
                             "UID:sync@example.org\r\n"
                             "DTSTAMP:20260101T000000Z\r\n"
                             "DTSTART;TZID=Europe/Berlin:20270320T090000\r\n"
                             "RRULE:FREQ=WEEKLY;COUNT=3\r\n"
                             "SUMMARY:Weekly sync\r\n"
                             "END:VEVENT\r\n"
                             "BEGIN:VEVENT\r\n"
                             "UID:autumn@example.org\r\n"
                             "DTSTAMP:20260101T000000Z\r\n"
                             "DTSTART;TZID=Europe/Berlin:20271030T180000\r\n"
                             "RRULE:FREQ=DAILY;COUNT=2\r\n"
                             "SUMMARY:Clocks go back\r\n"
                             "END:VEVENT\r\n"
                             "BEGIN:VEVENT\r\n"
                             "UID:past@example.org\r\n"
                             "DTSTAMP:20260101T000000Z\r\n"
                             "DTSTART;TZID=Europe/Berlin:20260301T090000\r\n"
                             "SUMMARY:Long gone\r\n"
                             "END:VEVENT\r\n"
                             "BEGIN:VEVENT\r\n"
                             "UID:day@example.org\r\n"
                             "DTSTAMP:20260101T000000Z\r\n"
                             "DTSTART;VALUE=DATE:20270501\r\n"
                             "SUMMARY:Holiday\r\n"
                             "END:VEVENT\r\n"
                             "END:VCALENDAR\r\n");
}

QImage panelPixels(const QImage &shot, const QRect &rect)
{
    return shot.copy(rect.adjusted(4, 4, -4, -4));
}

} // namespace

QProcessEnvironment TestWindows::wineEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko in the prefix: wine would offer to download them.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    return environment;
}

// Runs a Windows command line to its end; its standard output, or nothing when it did not end in time.
QByteArray TestWindows::wine(const QStringList &arguments, int timeout, int *exitCode) const
{
    QProcess process;
    process.setProcessEnvironment(wineEnvironment());
    process.start(wineBinary, arguments);
    if (!process.waitForFinished(timeout)) {
        qWarning("wine %s did not end", qPrintable(arguments.join(u' ')));
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QString TestWindows::windowsVariable(const QString &name) const
{
    const QByteArray echoed =
        wine({QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo %%1%").arg(name)}, startTimeout);
    return QString::fromLocal8Bit(echoed).trimmed();
}

// C:\ is the prefix's drive_c; the test needs no other drive.
QString TestWindows::unixPath(QString windowsPath) const
{
    windowsPath.replace(u'\\', u'/');
    if (windowsPath.startsWith(QLatin1String("C:/"), Qt::CaseInsensitive))
        windowsPath = prefix + QStringLiteral("/drive_c/") + windowsPath.mid(3);
    return QDir::cleanPath(windowsPath);
}

QList<TestWindows::Window> TestWindows::windows() const
{
    QList<Window> found;
    const QList<QByteArray> lines = wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("windows")}, actionTimeout)
                                        .split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromUtf8(line).remove(u'\r').split(u'\t');
        if (fields.size() < 12)
            continue;
        Window window;
        window.handle = fields[0].toULongLong();
        window.owner = fields[1];
        window.windowClass = fields[2];
        window.visible = fields[3] == QLatin1String("1");
        window.rect = QRect(QPoint(fields[4].toInt(), fields[5].toInt()), QPoint(fields[6].toInt() - 1,
                                                                                   fields[7].toInt() - 1));
        window.topmost = fields[8] == QLatin1String("1");
        window.parent = fields[9].toULongLong();
        window.parentClass = fields[10];
        window.title = fields[11];
        found.append(window);
    }
    return found;
}

// The panel is the program's window that is neither a pop-up (the menu) nor a tooltip. Embedded in a hidden
// icon view it is not visible on screen, so visibility counts only for top-level windows.
std::optional<TestWindows::Window> TestWindows::panelWindow() const
{
    const auto all = windows();
    for (const Window &window : all) {
        if (window.owner.compare(QLatin1String("velmora.exe"), Qt::CaseInsensitive) != 0
            || window.windowClass.contains(QLatin1String("Popup")) || window.windowClass.contains(QLatin1String("ToolTip"))
            || !window.windowClass.startsWith(QLatin1String("Qt")))
            continue;
        if (window.visible || window.parentClass == QLatin1String("SysListView32"))
            return window;
    }
    return std::nullopt;
}

std::optional<TestWindows::Window> TestWindows::menuWindow() const
{
    const auto all = windows();
    for (const Window &window : all) {
        if (window.owner.compare(QLatin1String("velmora.exe"), Qt::CaseInsensitive) == 0 && window.visible
            && window.windowClass.contains(QLatin1String("Popup")))
            return window;
    }
    return std::nullopt;
}

// `reg query` of a key and everything below it, as printed; empty when the key is not there.
QString TestWindows::registry(const QString &key) const
{
    int status = -1;
    const QByteArray text = wine({QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/s")},
                                 actionTimeout, &status);
    return status == 0 ? QString::fromLocal8Bit(text) : QString();
}

QStringList TestWindows::startMenuLinks() const
{
    QStringList links;
    QDirIterator found(unixPath(windowsVariable(QStringLiteral("APPDATA")))
                           + QStringLiteral("/Microsoft/Windows/Start Menu"),
                       {QStringLiteral("*.lnk")}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        links << found.next();
    return links;
}

void TestWindows::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through tests/with-display.sh");
    const QString installer = QStringLiteral(VELMORA_INSTALLER);
    QVERIFY2(QFileInfo::exists(installer),
             qPrintable(QStringLiteral("no Windows installer %1: scripts/test.sh builds it before this suite runs")
                            .arg(installer)));
    QVERIFY2(QFileInfo::exists(QStringLiteral(VELMORA_WINPROBE)), VELMORA_WINPROBE);
    QVERIFY(work.isValid());
    artifacts = QStringLiteral(VELMORA_ARTIFACTS);
    QDir(artifacts).removeRecursively();
    QVERIFY(QDir().mkpath(artifacts));

    prefix = work.filePath(QStringLiteral("prefix"));
    // One server for the run, which the cleanup stops, and only this prefix's.
    server = std::make_unique<QProcess>();
    server->setProcessEnvironment(wineEnvironment());
    server->start(wineServer, {QStringLiteral("--persistent")});
    QVERIFY(server->waitForStarted());
    int status = -1;
    wine({QStringLiteral("wineboot"), QStringLiteral("--init")}, 300000, &status);
    QCOMPARE(status, 0);

    // Wine ends its desktop process, the shell's tray with it, about five seconds after its last program, and the
    // next program starts it again: a panel started then could ask for its icon before the tray is there, and
    // wine's shell, unlike Windows', does not announce its taskbar when it comes. A program that stays for the
    // whole run keeps one shell, and the panel starts only once its tray is there.
    shell = std::make_unique<QProcess>();
    shell->setProcessEnvironment(wineEnvironment());
    shell->start(wineBinary, {QStringLiteral(VELMORA_WINPROBE), QStringLiteral("shell")});
    QVERIFY(shell->waitForStarted());
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += shell->readAllStandardOutput()).contains("shell="),
                              (said + shell->readAllStandardError()).constData(), startTimeout);
}

void TestWindows::cleanupTestCase()
{
    qInfo("screenshots: %s", qPrintable(artifacts));
    stopPanel();
    for (QProcess *helper : {iconView.get(), shell.get()}) {
        if (helper) {
            helper->kill();
            helper->waitForFinished(5000);
        }
    }
    if (!server)
        return; // no prefix was made: there is no server of ours to stop, and wine would pick the user's own
    // Only this prefix's server; the programs it started were ended by id above.
    QProcess stop;
    stop.setProcessEnvironment(wineEnvironment());
    stop.start(wineServer, {QStringLiteral("-k")});
    stop.waitForFinished(30000);
    if (server && !server->waitForFinished(5000))
        server->kill();
}

// What a failing row saw, for reading afterwards: the screen and wine's windows, beside the panel's own output.
void TestWindows::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    const QString row = QString::fromLatin1(QTest::currentTestFunction());
    screenshot(row + QStringLiteral("-failed"));
    QFile list(QStringLiteral("%1/%2-failed-windows.txt").arg(artifacts, row));
    if (list.open(QIODevice::WriteOnly)) {
        list.write(wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("windows")}, actionTimeout));
        // Who has the keyboard, by wine's account and by the window manager's: they differ while a click's
        // activation is on its way.
        list.write("foreground: "
                   + wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("foreground")}, actionTimeout).trimmed()
                   + "\nX active window: "
                   + runTool(QStringLiteral("xdotool"),
                             {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")})
                         .trimmed()
                   + '\n');
    }
    const QString panelOutput =
        starts > 0 ? QStringLiteral(" and the panel's output (velmora-%1.log)").arg(starts) : QString();
    qInfo("%s failed: its screenshot (%s-failed.png), wine's windows (%s-failed-windows.txt)%s are in %s",
          qPrintable(row), qPrintable(row), qPrintable(row), qPrintable(panelOutput), qPrintable(artifacts));
}

void TestWindows::installerInstallsSilently()
{
    int status = -1;
    wine({QStringLiteral(VELMORA_INSTALLER), QStringLiteral("/S")}, 300000, &status);
    QCOMPARE(status, 0);

    installFolderWindows = windowsVariable(QStringLiteral("LOCALAPPDATA")) + QStringLiteral("\\Programs\\Velmora");
    installFolder = unixPath(installFolderWindows);
    const QString dataFolderWindows = windowsVariable(QStringLiteral("APPDATA")) + QStringLiteral("\\Velmora");
    appData = unixPath(dataFolderWindows);
    for (const char *file : {"velmora.exe", "velmora-ics.exe", "Qt6Core.dll", "Qt6Widgets.dll",
                             "platforms/qwindows.dll"})
        QVERIFY2(QFileInfo::exists(installFolder + u'/' + QLatin1String(file)), file);

    // The Start-menu shortcut starts the program in the data folder.
    const QStringList links = startMenuLinks();
    const QString shortcut = startMenuLink(QStringLiteral("Velmora"));
    QVERIFY2(!shortcut.isEmpty(), qPrintable(links.join(u' ')));
    const QString described = describeLink(shortcut);
    const QRegularExpression targetLine(QStringLiteral("^target=(.*)$"), QRegularExpression::MultilineOption);
    const QRegularExpression folderLine(QStringLiteral("^workdir=(.*)$"), QRegularExpression::MultilineOption);
    const QString target = targetLine.match(described).captured(1);
    const QString folder = folderLine.match(described).captured(1);
    QVERIFY2(sameWindowsPath(unixPath(target), installFolder + QStringLiteral("/velmora.exe")), qPrintable(described));
    QVERIFY2(sameWindowsPath(folder, dataFolderWindows), qPrintable(described));
    linkTarget = unixPath(target);
    linkFolder = unixPath(folder);

    // Signing in starts it too, in the same folder: a Run value, or a shortcut in the Startup folder.
    const QString run = registry(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
    bool startup = run.contains(QLatin1String("velmora.exe"), Qt::CaseInsensitive);
    for (const QString &link : links)
        startup |= link.contains(QLatin1String("/Startup/"), Qt::CaseInsensitive);
    QVERIFY2(startup, qPrintable(run));

    const QString uninstall =
        registry(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora"));
    QVERIFY2(uninstall.contains(QLatin1String("DisplayName")), qPrintable(uninstall));
    QVERIFY2(uninstall.contains(QLatin1String(VELMORA_VERSION)), qPrintable(uninstall));
    QVERIFY2(uninstall.contains(QLatin1String("UninstallString")), qPrintable(uninstall));

    // Two more entries: the settings file in Notepad, and the data folder.
    const QString settingsLink = describeLink(startMenuLink(QStringLiteral("Velmora settings")));
    QVERIFY2(settingsLink.contains(QLatin1String("notepad.exe"), Qt::CaseInsensitive), qPrintable(settingsLink));
    QVERIFY2(settingsLink.contains(QLatin1String("\\Velmora\\velmora-config.ini"), Qt::CaseInsensitive),
             qPrintable(settingsLink));
    const QString folderLink = describeLink(startMenuLink(QStringLiteral("Velmora data folder")));
    QVERIFY2(sameWindowsPath(targetLine.match(folderLink).captured(1), dataFolderWindows), qPrintable(folderLink));

    // The first install leaves a sample schedule and an offline configuration in the data folder.
    QVERIFY(QFileInfo::exists(appData + QStringLiteral("/time.json")));
    QSettings config(appData + QStringLiteral("/velmora-config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("time/online")).toBool(), false);
}

QString TestWindows::startMenuLink(const QString &name) const
{
    const QStringList links = startMenuLinks();
    for (const QString &link : links) {
        if (QFileInfo(link).completeBaseName().compare(name, Qt::CaseInsensitive) == 0
            && !link.contains(QLatin1String("Startup"), Qt::CaseInsensitive))
            return link;
    }
    return QString();
}

QString TestWindows::describeLink(const QString &link) const
{
    return QString::fromUtf8(
               wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("link"), QStringLiteral("Z:") + link}, actionTimeout))
        .remove(u'\r');
}

void TestWindows::installSilently(const QStringList &options)
{
    int status = -1;
    wine(QStringList{QStringLiteral(VELMORA_INSTALLER), QStringLiteral("/S")} + options, 300000, &status);
    QCOMPARE(status, 0);
}

void TestWindows::startPanel(const QStringList &arguments)
{
    QVERIFY2(!linkTarget.isEmpty(), "the installer's shortcut was not found");
    QVERIFY2(shell && shell->state() == QProcess::Running, "the program that keeps wine's shell up has ended");
    panel = std::make_unique<QProcess>();
    panel->setProcessEnvironment(wineEnvironment());
    panel->setWorkingDirectory(linkFolder);
    panel->setProcessChannelMode(QProcess::MergedChannels);
    panel->setStandardOutputFile(QStringLiteral("%1/velmora-%2.log").arg(artifacts).arg(++starts));
    panel->start(wineBinary, QStringList{linkTarget} + arguments);
    QVERIFY2(panel->waitForStarted(), qPrintable(panel->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(panelWindow().has_value(), startTimeout);
}

// The close that Windows sends at logout (wine's taskkill), which saves and exits; by id when that fails.
void TestWindows::stopPanel()
{
    if (!panel || panel->state() == QProcess::NotRunning)
        return;
    wine({QStringLiteral("taskkill"), QStringLiteral("/im"), QStringLiteral("velmora.exe")}, actionTimeout);
    if (!panel->waitForFinished(actionTimeout)) {
        panel->kill();
        panel->waitForFinished(5000);
    }
}

// A panel that takes no messages, as a hung one: its wine process stopped, or let go on.
bool TestWindows::pausePanel(bool paused) const
{
    return panel && panel->state() == QProcess::Running
        && ::kill(pid_t(panel->processId()), paused ? SIGSTOP : SIGCONT) == 0;
}

// A desktop icon view, as Explorer has one: a panel that is not pinned joins it as a child window.
void TestWindows::startIconView()
{
    iconView = std::make_unique<QProcess>();
    iconView->setProcessEnvironment(wineEnvironment());
    iconView->start(wineBinary, {QStringLiteral(VELMORA_WINPROBE), QStringLiteral("iconview")});
    QVERIFY(iconView->waitForStarted());
    QByteArray built;
    QTRY_VERIFY2_WITH_TIMEOUT((built += iconView->readAllStandardOutput()).contains("iconview="),
                              (built + iconView->readAllStandardError()).constData(), startTimeout);
}

// Appends a mark to the installed program's files (from this side, which no Windows lock stops), so that a file
// an install left in place shows.
void TestWindows::markProgramFiles() const
{
    for (const QString &name : programFiles) {
        QFile file(installFolder + u'/' + name);
        QVERIFY2(file.open(QIODevice::Append), qPrintable(name));
        file.write(oldFileMark);
    }
}

int TestWindows::markedProgramFiles() const
{
    int marked = 0;
    for (const QString &name : programFiles) {
        QFile file(installFolder + u'/' + name);
        if (file.open(QIODevice::ReadOnly) && file.size() > oldFileMark.size()) {
            file.seek(file.size() - oldFileMark.size());
            marked += file.read(oldFileMark.size()) == oldFileMark;
        }
    }
    return marked;
}

// The panel's icon in wine's tray window, where each icon is a child window of the tray; the panel's is the only
// one in this prefix. A place that shows none of the icon's pixels does not count: a user would see no icon.
std::optional<QRect> TestWindows::trayIcon() const
{
    std::optional<QRect> place;
    const auto all = windows();
    for (const Window &window : all) {
        if (window.owner.compare(QLatin1String("explorer.exe"), Qt::CaseInsensitive) == 0 && window.visible
            && window.parent != 0 && window.parentClass.contains(QLatin1String("tray"), Qt::CaseInsensitive)
            && window.rect.width() <= 64 && window.rect.height() <= 64) {
            place = window.rect;
            break;
        }
    }
    if (!place)
        return std::nullopt;
    const QImage shown = screenshot(QStringLiteral("tray")).copy(*place);
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != shown.pixel(0, 0))
                return place;
        }
    }
    return std::nullopt;
}

// The panel adds its icon as it starts, once its window is up: this waits for the icon to show.
std::optional<QRect> TestWindows::shownTrayIcon() const
{
    std::optional<QRect> icon;
    return QTest::qWaitFor([&] { return (icon = trayIcon()).has_value(); }, startTimeout) ? icon : std::nullopt;
}

// Openbox gives the focus to the window a click lands on, and wine learns of it after it has delivered the click:
// a right click on the tray icon reached the panel, which put up its menu while wine's tray window was still
// becoming the foreground one; the menu never became active and Qt closed it within its first paint (two or three
// right clicks on the icon in ten beside two busy loops; a plain Win32 program's menu, opened after
// SetForegroundWindow, never closed so). Windows' own shell is the foreground window before it reports the click,
// so here the tray window is made the active one first, and the click comes once wine takes it as the foreground.
bool TestWindows::focusTrayAt(const QPoint &icon) const
{
    const QByteArray under = runTool(
        QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()),
                                    QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("getmouselocation"),
                                    QStringLiteral("--shell")});
    const QRegularExpression windowLine(QStringLiteral("^WINDOW=(\\d+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch window = windowLine.match(QString::fromLatin1(under));
    if (!window.hasMatch())
        return false;
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window.captured(1)});
    return QTest::qWaitFor(
        [this] {
            const QStringList fields = QString::fromUtf8(
                wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("foreground")}, actionTimeout)).split(u'\t');
            return fields.size() > 2 && fields[1].compare(QLatin1String("explorer.exe"), Qt::CaseInsensitive) == 0
                && fields[2].contains(QLatin1String("tray"), Qt::CaseInsensitive);
        },
        actionTimeout);
}

bool TestWindows::openMenuAt(const QPoint &point, bool onTray)
{
    if (onTray && !focusTrayAt(point)) {
        qWarning("wine's tray window did not become the foreground window");
        return false;
    }
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                        QString::number(point.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                                        QStringLiteral("click"), QStringLiteral("3")});
    return QTest::qWaitFor([this] { return menuWindow().has_value(); }, actionTimeout);
}

// Wine's tray is a window of its own, which the window manager gives the keyboard focus when it is clicked, so
// the menus are worked with the pointer alone: a click on the panel, away from where a menu opens, closes one.
bool TestWindows::closeMenu()
{
    const std::optional<Window> shown = panelWindow();
    if (!shown)
        return false;
    const QPoint away = shown->rect.topLeft() + QPoint(20, 20);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(away.x()),
                                        QString::number(away.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                                        QStringLiteral("click"), QStringLiteral("1")});
    const bool closed = QTest::qWaitFor([this] { return !menuWindow().has_value(); }, actionTimeout);
    QTest::qWait(500);
    return closed;
}

// Opens the tray menu and clicks a row; false when the menu did not open or did not close.
bool TestWindows::choose(MenuRow row)
{
    const std::optional<QRect> icon = trayIcon();
    if (!icon || !openMenuAt(icon->center(), true)) {
        qWarning("the tray menu did not open");
        return false;
    }
    const QRect menu = menuWindow().value_or(Window()).rect;
    // The middles of "联网", "刷新", "置顶" and "退出" in the menu's height, a separator above "置顶".
    const double middles[] = {0.13, 0.36, 0.66, 0.88};
    const QPoint entry(menu.x() + menu.width() / 2, menu.y() + int(menu.height() * middles[row]));
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(entry.x()),
                                        QString::number(entry.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                                        QStringLiteral("click"), QStringLiteral("1")});
    const bool closed = QTest::qWaitFor([this] { return panel->state() == QProcess::NotRunning
                                                        || !menuWindow().has_value(); },
                                        actionTimeout);
    QTest::qWait(500);
    return closed;
}

// Windows moves and sizes the panel from its hit-test answers: press, move in steps, and release once the panel
// has followed.
bool TestWindows::drag(const QPoint &from, const QPoint &to, const QRect &expected)
{
    const auto at = [](const QPoint &point) {
        return QStringList{QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
    };
    const QStringList pause{QStringLiteral("sleep"), QStringLiteral("0.05")};
    runTool(QStringLiteral("xdotool"), at(from) + pause + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}
                                           + QStringList{QStringLiteral("sleep"), QStringLiteral("0.3")});
    QStringList steps;
    constexpr int count = 10;
    for (int step = 1; step <= count; ++step)
        steps += at(from + (to - from) * step / count) + pause;
    runTool(QStringLiteral("xdotool"), steps);
    QElapsedTimer clock;
    clock.start();
    std::optional<Window> window = panelWindow();
    while ((!window || window->rect != expected) && clock.elapsed() < actionTimeout) {
        runTool(QStringLiteral("xdotool"), at(to + QPoint(1, 1)) + pause + at(to));
        QTest::qWait(200);
        window = panelWindow();
    }
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(300);
    window = panelWindow();
    if (!window || window->rect != expected) {
        qWarning("panel at %d,%d %dx%d", window ? window->rect.x() : -1, window ? window->rect.y() : -1,
                 window ? window->rect.width() : -1, window ? window->rect.height() : -1);
        return false;
    }
    return true;
}

QImage TestWindows::screenshot(const QString &name) const
{
    const QString file = QStringLiteral("%1/%2.png").arg(artifacts, name);
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return QImage(file);
}

void TestWindows::panelCountsDownAtItsDefaultPlace()
{
    startPanel();
    const Window window = *panelWindow();
    // At the right of the free area, 150 pixels in from its right and top edges: its right edge, one past its
    // last column, is the free area's last column less 150, as on Linux.
    const QRect screen(0, 0, 1920, 1080);
    QCOMPARE(window.rect.left() + window.rect.width(), screen.right() - 150);
    QVERIFY2(window.rect.top() >= 150 && window.rect.top() <= 150 + 64, qPrintable(QString::number(window.rect.top())));
    QVERIFY(window.rect.width() >= 200);
    QCOMPARE(window.rect.height(), 150);
    QVERIFY(!window.topmost); // a first start is on the desktop, not pinned

    // The countdown changes the panel's pixels every second.
    QTest::qWait(2000);
    const QImage first = panelPixels(screenshot(QStringLiteral("counting-1")), window.rect);
    QTest::qWait(1100);
    const QImage second = panelPixels(screenshot(QStringLiteral("counting-2")), window.rect);
    QVERIFY(!first.isNull());
    QVERIFY(first != second);
    // And it is the panel, not the bare desktop, that shows there.
    QVERIFY(first.pixel(first.width() / 2, 2) != QImage(screenshot(QStringLiteral("counting-2")))
                                                     .pixel(window.rect.center().x(), window.rect.top() - 8));
}

void TestWindows::trayAndPanelOpenTheMenu()
{
    QVERIFY(panel && panel->state() == QProcess::Running);
    const std::optional<QRect> shown = shownTrayIcon();
    QVERIFY2(shown, "no tray icon in wine's tray");
    const QRect icon = *shown;

    QVERIFY2(openMenuAt(icon.center(), true), "a right click on the tray icon opens no menu");
    const QSize fromTray = menuWindow()->rect.size();
    screenshot(QStringLiteral("tray-menu"));
    QVERIFY(closeMenu());

    // Inside the panel and on its border: the hit-test answers make both non-client areas.
    const QRect place = panelWindow()->rect;
    for (const QPoint &point : {place.center(), QPoint(place.left() + 4, place.center().y())}) {
        QVERIFY2(openMenuAt(point, false), "a right click on the panel opens no menu");
        QCOMPARE(menuWindow()->rect.size(), fromTray);
        screenshot(QStringLiteral("panel-menu"));
        QVERIFY(closeMenu());
    }
    QCOMPARE(panel->state(), QProcess::Running);
}

// A shell that comes after the panel (Explorer at sign-in, or again after a crash) knows no icon of it: the panel
// adds its icon anew when the shell announces its taskbar. Here the tray forgets the icon and the announcement
// follows, as Windows makes it.
void TestWindows::trayIconReturnsWhenTheTaskbarIsCreated()
{
    QVERIFY(panel && panel->state() == QProcess::Running);
    QVERIFY2(shownTrayIcon(), "no tray icon in wine's tray");
    int status = -1;
    wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("forget"), QStringLiteral("velmora.exe")}, actionTimeout,
         &status);
    QCOMPARE(status, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!trayIcon(), actionTimeout);

    wine({QStringLiteral(VELMORA_WINPROBE), QStringLiteral("taskbarcreated")}, actionTimeout, &status);
    QCOMPARE(status, 0);
    const std::optional<QRect> icon = shownTrayIcon();
    QVERIFY2(icon, "the panel did not add its icon to the new taskbar");
    QVERIFY2(openMenuAt(icon->center(), true), "a right click on the added icon opens no menu");
    QVERIFY(closeMenu());
}

void TestWindows::dragMovesAndBorderResizes()
{
    QVERIFY(panel && panel->state() == QProcess::Running);
    const QRect start = panelWindow()->rect;

    const QRect moved = start.translated(-300, 200);
    QVERIFY(drag(start.center(), start.center() + QPoint(-300, 200), moved));

    // The bottom right corner, inside the 16-pixel border.
    const QPoint corner = moved.bottomRight() - QPoint(5, 5);
    const QRect resized(moved.topLeft(), moved.size() + QSize(80, 60));
    QVERIFY(drag(corner, corner + QPoint(80, 60), resized));
    screenshot(QStringLiteral("resized"));
}

void TestWindows::pinAndJoinTheIconView()
{
    QVERIFY(panel && panel->state() == QProcess::Running);
    const QRect place = panelWindow()->rect;

    QVERIFY(choose(Pin));
    QTRY_VERIFY_WITH_TIMEOUT(panelWindow() && panelWindow()->topmost, actionTimeout);
    QCOMPARE(panelWindow()->parent, quint64(0));
    QCOMPARE(panelWindow()->rect, place);

    startIconView();

    QVERIFY(choose(Pin));
    QTRY_VERIFY_WITH_TIMEOUT(panelWindow() && panelWindow()->parentClass == QLatin1String("SysListView32"),
                             actionTimeout);
    QVERIFY(!panelWindow()->topmost);

    // Pinned again, it leaves the icon view.
    QVERIFY(choose(Pin));
    QTRY_VERIFY_WITH_TIMEOUT(panelWindow() && panelWindow()->topmost && panelWindow()->parent == 0, actionTimeout);
    iconView->kill();
    iconView->waitForFinished(5000);
    iconView.reset();
}

// What the Linux build's converter makes of a calendar; without --now, as the panel converts a download: from now,
// for a year.
QByteArray TestWindows::linuxSchedule(const QStringList &arguments)
{
    QProcess converter;
    converter.start(QStringLiteral(VELMORA_ICS_LINUX), arguments);
    if (!converter.waitForFinished(actionTimeout) || converter.exitCode() != 0)
        return {};
    return converter.readAllStandardOutput();
}

void TestWindows::calendarMatchesTheLinuxBuild()
{
    stopPanel();
    HttpFixture server({HttpFixture::calendar(berlinCalendar())});
    {
        QSettings config(appData + QStringLiteral("/velmora-config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("time/online"), true);
        config.setValue(QStringLiteral("time/url"), server.url(QStringLiteral("/team.ics")));
    }
    const QString stored = appData + QStringLiteral("/time.json");
    QFile::remove(stored);
    startPanel();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(stored), startTimeout);
    QCOMPARE(server.requestCount(), 1);

    const QString calendar = work.filePath(QStringLiteral("berlin.ics"));
    QFile file(calendar);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(berlinCalendar());
    file.close();
    const QByteArray expected = linuxSchedule({calendar});
    QVERIFY(!expected.isEmpty());
    QFile windowsCopy(stored);
    QVERIFY(windowsCopy.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(windowsCopy.readAll()), QJsonDocument::fromJson(expected));
    // 09:00 in Berlin is 08:00 UTC in winter and 07:00 UTC in summer.
    QVERIFY(expected.contains(QByteArray::number(QDateTime(QDate(2027, 3, 20), QTime(8, 0), Qt::UTC)
                                                     .toMSecsSinceEpoch())));
    QVERIFY(expected.contains(QByteArray::number(QDateTime(QDate(2027, 4, 3), QTime(7, 0), Qt::UTC)
                                                     .toMSecsSinceEpoch())));
}

void TestWindows::quitSavesAndRestartRestores()
{
    if (!panel || panel->state() == QProcess::NotRunning)
        startPanel();
    QVERIFY2(shownTrayIcon(), "no tray icon in wine's tray"); // the menu's 退出 is picked from it
    const QRect start = panelWindow()->rect;
    const QRect moved = start.translated(-100, 80);
    QVERIFY(drag(start.center(), start.center() + QPoint(-100, 80), moved));
    const bool pinned = panelWindow()->topmost;
    QFile::remove(appData + QStringLiteral("/velmora-config.ini"));

    QVERIFY(choose(Quit));
    QTRY_COMPARE_WITH_TIMEOUT(panel->state(), QProcess::NotRunning, actionTimeout);
    QCOMPARE(panel->exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel->exitCode(), 0);

    QSettings saved(appData + QStringLiteral("/velmora-config.ini"), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("window/x")).toInt(), moved.x());
    QCOMPARE(saved.value(QStringLiteral("window/y")).toInt(), moved.y());
    QCOMPARE(saved.value(QStringLiteral("window/w")).toInt(), moved.width());
    QCOMPARE(saved.value(QStringLiteral("window/h")).toInt(), moved.height());
    QCOMPARE(saved.value(QStringLiteral("window/pin")).toBool(), pinned);
    QCOMPARE(saved.value(QStringLiteral("time/online")).toBool(), true);

    startPanel();
    QTRY_COMPARE_WITH_TIMEOUT(panelWindow().value_or(Window()).rect, moved, actionTimeout);
    QCOMPARE(panelWindow()->topmost, pinned);
    screenshot(QStringLiteral("restarted"));
    stopPanel();
}

void TestWindows::converterMatchesTheLinuxBuild()
{
    const QString calendar = work.filePath(QStringLiteral("berlin.ics"));
    QFile file(calendar);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(berlinCalendar());
    file.close();
    const QString now = QStringLiteral("2027-03-01T12:00:00Z");

    const QByteArray expected = linuxSchedule({QStringLiteral("--now"), now, calendar});
    QVERIFY(!expected.isEmpty());

    int status = -1;
    const QByteArray converted = wine({installFolder + QStringLiteral("/velmora-ics.exe"), QStringLiteral("--now"), now,
                                       QStringLiteral("Z:") + calendar},
                                      startTimeout, &status);
    QCOMPARE(status, 0);
    QCOMPARE(QJsonDocument::fromJson(converted), QJsonDocument::fromJson(expected));
    QVERIFY(!QJsonDocument::fromJson(expected).array().isEmpty());
}

void TestWindows::converterReadsZonesBelowAnyFolderName()
{
    const QString folderWindows = QStringLiteral("C:\\users\\张三\\Velmora");
    const QString folder = unixPath(folderWindows);
    QDir(folder).removeRecursively();
    QDirIterator installed(installFolder, QDir::Files, QDirIterator::Subdirectories);
    while (installed.hasNext()) {
        const QString from = installed.next();
        const QString to = folder + from.mid(installFolder.size());
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        QVERIFY2(QFile::copy(from, to), qPrintable(to));
    }

    // 09:00 in New York, a day before and a day after the change to summer time on 14 March 2027.
    const QString calendar = work.filePath(QStringLiteral("newyork.ics"));
    QFile file(calendar);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora tests//New York//EN\r\n"
               "BEGIN:VEVENT\r\nUID:standup@example.org\r\nDTSTAMP:20260101T000000Z\r\n"
               "DTSTART;TZID=America/New_York:20270313T090000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
               "SUMMARY:Stand-up\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();
    const QString now = QStringLiteral("2027-03-01T12:00:00Z");
    const QByteArray expected = linuxSchedule({QStringLiteral("--now"), now, calendar});
    QVERIFY(expected.contains(QByteArray::number(QDateTime(QDate(2027, 3, 13), QTime(14, 0), Qt::UTC)
                                                     .toMSecsSinceEpoch())));
    QVERIFY(expected.contains(QByteArray::number(QDateTime(QDate(2027, 3, 14), QTime(13, 0), Qt::UTC)
                                                     .toMSecsSinceEpoch())));

    QProcess converter;
    QProcessEnvironment environment = wineEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    converter.setProcessEnvironment(environment);
    converter.start(wineBinary, {folderWindows + QStringLiteral("\\velmora-ics.exe"), QStringLiteral("--now"), now,
                                 QStringLiteral("Z:") + calendar});
    QVERIFY(converter.waitForFinished(startTimeout));
    QCOMPARE(converter.exitCode(), 0);
    QCOMPARE(QJsonDocument::fromJson(converter.readAllStandardOutput()), QJsonDocument::fromJson(expected));
    QDir(folder).removeRecursively();
}

void TestWindows::installerClosesARunningPanelFirst()
{
    const QString config = appData + QStringLiteral("/velmora-config.ini");
    {
        QSettings settings(config, QSettings::IniFormat);
        settings.setValue(QStringLiteral("window/pin"), false);
        settings.setValue(QStringLiteral("window/x"), 345);
        settings.setValue(QStringLiteral("time/online"), false);
    }
    startIconView();
    startPanel();
    QTRY_VERIFY_WITH_TIMEOUT(panelWindow() && panelWindow()->parentClass == QLatin1String("SysListView32"),
                             actionTimeout);
    markProgramFiles();

    QVERIFY(pausePanel(true));
    int status = -1;
    wine({QStringLiteral(VELMORA_INSTALLER), QStringLiteral("/S")}, 300000, &status);
    QVERIFY(pausePanel(false));
    QCOMPARE(status, 2);
    QCOMPARE(markedProgramFiles(), programFiles.size());
    // Going on, the panel takes the close it was asked for.
    QTRY_COMPARE_WITH_TIMEOUT(panel->state(), QProcess::NotRunning, startTimeout);

    startPanel();
    QTRY_VERIFY_WITH_TIMEOUT(panelWindow() && panelWindow()->parentClass == QLatin1String("SysListView32"),
                             actionTimeout);
    QVERIFY(QFile::remove(config));
    wine({QStringLiteral(VELMORA_INSTALLER), QStringLiteral("/S")}, 300000, &status);
    QCOMPARE(status, 0);
    QCOMPARE(markedProgramFiles(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(panel->state(), QProcess::NotRunning, actionTimeout);
    QCOMPARE(panel->exitCode(), 0);
    QSettings saved(config, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("window/x")).toInt(), 345);
    iconView->kill();
    iconView->waitForFinished(5000);
    iconView.reset();
}

void TestWindows::installingAgainKeepsTheSettings()
{
    stopPanel();
    const QString configFile = appData + QStringLiteral("/velmora-config.ini");
    {
        QSettings settings(configFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("window/x"), 321);
        settings.setValue(QStringLiteral("window/pin"), true);
        settings.setValue(QStringLiteral("time/online"), false);
    }
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray settings = contents(configFile);
    const QByteArray schedule = contents(appData + QStringLiteral("/time.json"));

    installSilently({});
    QCOMPARE(contents(configFile), settings);

    // Slashes, a comma and a percent sign: the whole address, as given.
    const QString address = QStringLiteral("https://calendar.example.org/ical/team%40example.org/a,b/basic.ics");
    installSilently({QStringLiteral("/URL=") + address});
    QSettings changed(configFile, QSettings::IniFormat);
    QCOMPARE(changed.value(QStringLiteral("time/url")).toString(), address);
    QCOMPARE(changed.value(QStringLiteral("time/online")).toBool(), true);
    QCOMPARE(changed.value(QStringLiteral("window/x")).toInt(), 321);
    QCOMPARE(changed.value(QStringLiteral("window/pin")).toBool(), true);
    QCOMPARE(contents(appData + QStringLiteral("/time.json")), schedule);
}

void TestWindows::uninstallerClosesThePanelAndKeepsOnlyTheData()
{
    const QString key = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora");
    const QRegularExpression uninstallLine(QStringLiteral("UninstallString\\s+REG_\\w+\\s+\"?([^\"\\r\\n]+)\"?"));
    const QString command = uninstallLine.match(registry(key)).captured(1).trimmed();
    QVERIFY2(!command.isEmpty(), qPrintable(registry(key)));

    startPanel();
    const QString copy = work.filePath(QStringLiteral("uninstall-copy.exe"));
    QVERIFY(QFile::copy(installFolder + QStringLiteral("/uninstall.exe"), copy));
    QVERIFY(pausePanel(true));
    int status = -1;
    wine({QStringLiteral("Z:") + copy, QStringLiteral("/S"), QStringLiteral("_?=") + installFolderWindows}, 120000,
         &status);
    QVERIFY(pausePanel(false));
    QCOMPARE(status, 2);
    for (const QString &name : programFiles)
        QVERIFY2(QFileInfo::exists(installFolder + u'/' + name), qPrintable(name));
    QVERIFY(!registry(key).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(panel->state(), QProcess::NotRunning, startTimeout);

    // The uninstaller hands over to a copy of itself and returns at once: wait for what it removes.
    startPanel();
    wine({command, QStringLiteral("/S")}, 120000, &status);
    QCOMPARE(status, 0);
    QTRY_COMPARE_WITH_TIMEOUT(panel->state(), QProcess::NotRunning, 60000);
    QCOMPARE(panel->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(installFolder + QStringLiteral("/velmora.exe")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(registry(key).isEmpty(), 60000);
    for (const QString &name : programFiles)
        QVERIFY2(!QFileInfo::exists(installFolder + u'/' + name), qPrintable(name));
    const QStringList links = startMenuLinks();
    for (const QString &link : links)
        QVERIFY2(!link.contains(QLatin1String("Velmora"), Qt::CaseInsensitive), qPrintable(link));
    QVERIFY(!registry(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"))
                 .contains(QLatin1String("velmora"), Qt::CaseInsensitive));

    QVERIFY(QFileInfo::exists(appData + QStringLiteral("/velmora-config.ini")));
    QVERIFY(QFileInfo::exists(appData + QStringLiteral("/time.json")));
}

// An organisation's silent install on a fresh profile: the address and 联网 in a new settings file, no sample.
void TestWindows::addressAtAFirstInstall()
{
    QVERIFY(QDir(appData).removeRecursively());
    const QString address = QStringLiteral("http://schedules.example.org/exams/2027/time.json");
    installSilently({QStringLiteral("/AUTOSTART=0"), QStringLiteral("/URL=") + address});
    QSettings config(appData + QStringLiteral("/velmora-config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("time/url")).toString(), address);
    QCOMPARE(config.value(QStringLiteral("time/online")).toBool(), true);
    QVERIFY(!QFileInfo::exists(appData + QStringLiteral("/time.json")));
    QVERIFY(!startMenuLink(QStringLiteral("Velmora settings")).isEmpty());
}

void TestWindows::addressFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected"); // empty: refused, with exit status 3 and the settings untouched

    const QString chinese = QStringLiteral("https://calendar.example.org/日历/考试.ics?a=1;b=2");
    QTest::newRow("Chinese path") << QStringList{QStringLiteral("/URL=") + chinese} << chinese;
    const QString accented = QStringLiteral("https://café.example.org/été/naïve.ics?q=crème,brûlée");
    QTest::newRow("accented host and path") << QStringList{QStringLiteral("/URL=") + accented} << accented;
    const QString idn = QStringLiteral("webcal://例子.测试/cal.ics");
    QTest::newRow("IDN host") << QStringList{QStringLiteral("/URL=") + idn} << idn;
    // A separate argument with spaces reaches the installer in quotes.
    QTest::newRow("white space around, pasted")
        << QStringList{QStringLiteral("/URL= \thttps://x.example/a.ics?a=1;b=2 ")}
        << QStringLiteral("https://x.example/a.ics?a=1;b=2");
    QTest::newRow("two, the last wins")
        << QStringList{QStringLiteral("/URL=http://first.example/a.ics"),
                       QStringLiteral("/url=http://second.example/b.ics")}
        << QStringLiteral("http://second.example/b.ics");
    QTest::newRow("/URL= inside an address") << QStringList{QStringLiteral("/URL=http://a.example/URL=b")}
                                            << QStringLiteral("http://a.example/URL=b");
    const QString taken = QStringLiteral("https://x.example/") + QString(850, u'k');
    QTest::newRow("850 characters: taken whole") << QStringList{QStringLiteral("/URL=") + taken} << taken;
    QTest::newRow("8,000 characters: refused")
        << QStringList{QStringLiteral("/URL=https://x.example/") + QString(8000, u'k')} << QString();
    // 300 characters, 2,700 once percent-encoded.
    QTest::newRow("too long encoded: refused")
        << QStringList{QStringLiteral("/URL=https://x.example/") + QString(300, u'日')} << QString();
}

// The address is written so that the panel reads back the same address, whatever characters it holds, whole or
// not at all.
void TestWindows::addressFromTheCommandLine()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);

    stopPanel();
    const QString configFile = appData + QStringLiteral("/velmora-config.ini");
    {
        QSettings settings(configFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("time/url"), QStringLiteral("http://before.example/time.json"));
    }
    int status = -1;
    wine(QStringList{QStringLiteral(VELMORA_INSTALLER), QStringLiteral("/S"), QStringLiteral("/AUTOSTART=0")} + options,
         300000, &status);
    QSettings settings(configFile, QSettings::IniFormat);
    const QString stored = settings.value(QStringLiteral("time/url")).toString();
    if (expected.isEmpty()) {
        QCOMPARE(status, 3);
        QCOMPARE(stored, QStringLiteral("http://before.example/time.json"));
        return;
    }
    QCOMPARE(status, 0);
    QCOMPARE(QUrl(stored).toEncoded(), QUrl(expected).toEncoded());
}

// The panel installed with a Chinese and accented address asks the server for exactly that address.
void TestWindows::panelFetchesTheInstalledAddress()
{
    stopPanel();
    const QByteArray body = "[{\"time\": 4102444800000, \"type\": \"day\", \"title\": \"考试\"}]";
    HttpFixture server({HttpFixture::ok(body)});
    const QString address = server.url(QStringLiteral("/日历/考试.json?a=café;b=2"));
    installSilently({QStringLiteral("/AUTOSTART=0"), QStringLiteral("/URL=") + address});
    startPanel();
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, startTimeout);
    QCOMPARE(server.requests().first(),
             "GET " + QUrl(address).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1");
    stopPanel();
}

// A fleet's install: "/PANEL=exams /URL=…" gives that panel its address and 联网, and no sample; a name Windows
// cannot take as a folder is refused and makes nothing; both shortcuts start every panel.
void TestWindows::installerMakesANamedPanel()
{
    const QString address = QStringLiteral("http://schedules.example.org/exams/2027.ics?a=1;b=2");
    installSilently({QStringLiteral("/PANEL=exams"), QStringLiteral("/URL=") + address});
    const QString exams = appData + QStringLiteral("/panels/exams");
    QSettings config(exams + QStringLiteral("/velmora-config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("time/url")).toString(), address);
    QCOMPARE(config.value(QStringLiteral("time/online")).toBool(), true);
    QVERIFY(!QFileInfo::exists(exams + QStringLiteral("/time.json")));

    for (const char *refused : {"CON", "lpt3.txt", "exams.", "a:b", "a*b"}) {
        int status = -1;
        wine({QStringLiteral(VELMORA_INSTALLER), QStringLiteral("/S"), QStringLiteral("/PANEL=") + QLatin1String(refused)},
             300000, &status);
        QCOMPARE(status, 2);
    }
    QCOMPARE(QDir(appData + QStringLiteral("/panels")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("exams")});

    const QRegularExpression argumentsLine(QStringLiteral("^arguments=(.*)$"), QRegularExpression::MultilineOption);
    const QStringList links = startMenuLinks();
    int starting = 0;
    for (const QString &link : links) {
        if (QFileInfo(link).completeBaseName() != QLatin1String("Velmora"))
            continue;
        QCOMPARE(argumentsLine.match(describeLink(link)).captured(1), QStringLiteral("--all"));
        ++starting;
    }
    QCOMPARE(starting, 2); // the Start menu's and the sign-in one
}

// What the sign-in shortcut starts: the default panel, and each named panel as a process of its own, the Chinese
// named one with its first-start sample.
void TestWindows::signInStartsEveryPanel()
{
    HttpFixture server({HttpFixture::ok("[{\"time\": 4102444800000, \"title\": \"Exams\"}]")});
    {
        QSettings config(appData + QStringLiteral("/panels/exams/velmora-config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("time/url"), server.url(QStringLiteral("/exams.json")));
    }
    QVERIFY(QDir().mkpath(appData + QStringLiteral("/panels/考试")));

    startPanel({QStringLiteral("--all")});
    for (const QString &folder : {appData, appData + QStringLiteral("/panels/exams"),
                                  appData + QStringLiteral("/panels/考试")})
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/velmora.lock")), qPrintable(folder),
                                  startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(appData + QStringLiteral("/panels/exams/time.json")), startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(appData + QStringLiteral("/panels/考试/time.json")), startTimeout);
    QFile sample(appData + QStringLiteral("/panels/考试/time.json"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QVERIFY(sample.readAll().contains("Sample"));
    stopPanel(); // taskkill closes every velmora.exe
    for (const QString &folder : {appData, appData + QStringLiteral("/panels/exams"),
                                  appData + QStringLiteral("/panels/考试")})
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(folder + QStringLiteral("/velmora.lock")), qPrintable(folder),
                                  startTimeout);
}

// "velmora.exe --panel 考试 --url …" for a user whose profile folder has a Chinese name: the name and the folder
// reach the program whole, and the panel fetches its address.
void TestWindows::namedPanelBelowAChineseProfile()
{
    const QString folders = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
    const QString roaming = QStringLiteral("C:\\users\\张三\\AppData\\Roaming");
    QProcessEnvironment environment = wineEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const auto run = [&](const QStringList &arguments) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(wineBinary, arguments);
        return process.waitForFinished(startTimeout) && process.exitCode() == 0;
    };
    QVERIFY(run({QStringLiteral("reg"), QStringLiteral("add"), folders, QStringLiteral("/v"), QStringLiteral("AppData"),
                 QStringLiteral("/t"), QStringLiteral("REG_EXPAND_SZ"), QStringLiteral("/d"), roaming, QStringLiteral("/f")}));
    HttpFixture server({HttpFixture::ok("[{\"time\": 4102444800000, \"title\": \"考试\"}]")});
    const QString address = server.url(QStringLiteral("/exams.json?a=1;b=2"));

    panel = std::make_unique<QProcess>();
    panel->setProcessEnvironment(environment);
    panel->setProcessChannelMode(QProcess::MergedChannels);
    panel->setStandardOutputFile(QStringLiteral("%1/velmora-%2.log").arg(artifacts).arg(++starts));
    panel->start(wineBinary, {linkTarget, QStringLiteral("--panel"), QStringLiteral("考试"), QStringLiteral("--url"), address});
    QVERIFY2(panel->waitForStarted(), qPrintable(panel->errorString()));
    const QString folder = unixPath(roaming) + QStringLiteral("/velmora/panels/考试");
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(folder + QStringLiteral("/time.json")), qPrintable(folder),
                              startTimeout);
    QVERIFY2(server.requests().value(0).startsWith("GET /exams.json?a=1;b=2 "), server.requests().join('\n'));
    QSettings config(folder + QStringLiteral("/velmora-config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("time/url")).toString(), address);
    stopPanel();
    QVERIFY(run({QStringLiteral("reg"), QStringLiteral("add"), folders, QStringLiteral("/v"), QStringLiteral("AppData"),
                 QStringLiteral("/t"), QStringLiteral("REG_EXPAND_SZ"), QStringLiteral("/d"),
                 QStringLiteral("%USERPROFILE%\\AppData\\Roaming"), QStringLiteral("/f")}));
}

QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
