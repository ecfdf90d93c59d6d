#include "app/firstplace.h"
#include "app/panelfolders.h"
#include "nginxfixture.h"
#include "panel/widget.h"
#include "workingdirectory.h"

#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Several panels, each a folder and a process of its own: the real binary on Qt's offscreen platform, with a
// per-user data folder in a temporary directory and schedules served by nginx on 127.0.0.1.
class TestPanels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void namedPanelKeepsToItsFolder();
    void namedPanelTakesTheAdministratorsSettings();
    void addressStoredAndFetched();
    void addressRefusedWhileTheDefaultPanelRuns();
    void addressRefusedWhileThePanelRuns();
    void threePanelsEachFetchTheirOwn();
    void names_data();
    void names();
    void listsEveryPanel();
    void firstPlacesDoNotOverlap();
    void firstPlaceSkipsTakenSlots_data();
    void firstPlaceSkipsTakenSlots();
    void tooltipStartsWithTheName();

private:
    QProcess *startPanel(const QStringList &arguments, const QString &workingDirectory = QString());
    QString folder(const QString &name) const { return home->filePath(QStringLiteral("data/velmora/panels/") + name); }
    static bool waitForFile(const QString &path);
    static bool waitUntilCounting(QProcess *panel);

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> elsewhere; // the unrelated directory panels are started from
    QString configDirs; // XDG_CONFIG_DIRS, where an administrator's settings are found
    QList<QProcess *> panels;
};

void TestPanels::init()
{
    home = std::make_unique<QTemporaryDir>();
    elsewhere = std::make_unique<QTemporaryDir>();
    QDir(home->path()).mkpath(QStringLiteral("config")); // no administrator's settings: the sample comes
    configDirs = home->filePath(QStringLiteral("config"));
}

void TestPanels::cleanup()
{
    for (QProcess *panel : std::as_const(panels)) {
        panel->terminate();
        if (!panel->waitForFinished(20000))
            panel->kill();
        panel->waitForFinished(5000);
        delete panel;
    }
    panels.clear();
}

QProcess *TestPanels::startPanel(const QStringList &arguments, const QString &workingDirectory)
{
    auto *panel = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), configDirs);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    panel->setProcessEnvironment(environment);
    panel->setWorkingDirectory(workingDirectory.isEmpty() ? elsewhere->path() : workingDirectory);
    panel->start(QStringLiteral(VELMORA_BINARY), arguments);
    panels.append(panel);
    return panel;
}

bool TestPanels::waitForFile(const QString &path)
{
    return QTest::qWaitFor([&] { return QFile::exists(path); }, 20000);
}

// The countdown's trace comes from the running event loop: from then on a termination request saves and quits.
bool TestPanels::waitUntilCounting(QProcess *panel)
{
    QByteArray seen;
    return QTest::qWaitFor(
        [&] {
            seen += panel->readAllStandardError();
            return seen.contains("QDateTime(");
        },
        20000);
}

static QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

static bool fetched(const NginxFixture &nginx, const QByteArray &requestLine)
{
    return QTest::qWaitFor(
        [&] {
            const QByteArrayList log = nginx.accessLog();
            return std::any_of(log.cbegin(), log.cend(),
                               [&](const QByteArray &line) { return line.startsWith(requestLine + '|'); });
        },
        20000);
}

// Started from an unrelated directory, a new named panel lives in its own folder: the lock while it runs, the
// first-start sample with the network off, its place when it quits. The directory it was started from stays empty.
void TestPanels::namedPanelKeepsToItsFolder()
{
    QProcess *panel = startPanel({QStringLiteral("--panel"), QStringLiteral("work-2")});
    const QDir dir(folder(QStringLiteral("work-2")));
    QVERIFY(waitUntilCounting(panel));
    QVERIFY(dir.exists(QStringLiteral("velmora.lock")));
    QVERIFY(contents(dir.filePath(QStringLiteral("time.json"))).contains("Sample: coffee break"));

    panel->terminate();
    QVERIFY(panel->waitForFinished(20000));
    QVERIFY(!dir.exists(QStringLiteral("velmora.lock")));
    const QSettings settings(dir.filePath(QStringLiteral("velmora-config.ini")), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("time/online")).toBool(), false);
    QVERIFY(settings.contains(QStringLiteral("window/x")));
    QVERIFY(settings.contains(QStringLiteral("window/w")));
    QCOMPARE(QDir(elsewhere->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// A new named panel starts from the administrator's settings as the default panel does: a copy the user can
// write, though the administrator's file is read-only, found in the absolute entries of XDG_CONFIG_DIRS only.
void TestPanels::namedPanelTakesTheAdministratorsSettings()
{
    const QString administrators = home->filePath(QStringLiteral("config/velmora/velmora-config.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(administrators).path()));
    QFile file(administrators);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[time]\nonline=true\nurl=http://calendar.invalid/admin.ics\n");
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // A relative entry, first, that would find a file from the panel's own folder.
    const QDir dir(folder(QStringLiteral("exams")));
    QVERIFY(dir.mkpath(QStringLiteral("relative/velmora")));
    QFile relative(dir.filePath(QStringLiteral("relative/velmora/velmora-config.ini")));
    QVERIFY(relative.open(QIODevice::WriteOnly));
    relative.write("[time]\nurl=http://calendar.invalid/relative.ics\n");
    relative.close();
    configDirs = QStringLiteral("relative:") + home->filePath(QStringLiteral("config"));

    QProcess *panel = startPanel({QStringLiteral("--panel"), QStringLiteral("exams")});
    QVERIFY(waitForFile(dir.filePath(QStringLiteral("velmora.lock"))));
    const QString copy = dir.filePath(QStringLiteral("velmora-config.ini"));
    QVERIFY(waitForFile(copy));
    QVERIFY2(contents(copy).contains("admin.ics"), contents(copy).constData());
    QVERIFY(QFile::permissions(copy) & QFileDevice::WriteOwner);
    QVERIFY(!dir.exists(QStringLiteral("time.json"))); // the administrator's calendar, no sample
    panel->terminate();
    QVERIFY(panel->waitForFinished(20000));
}

// The address is stored so that the panel reads it back whole (';' and ',' in its query), 联网 is checked, the
// other keys stay, and the panel fetches that address.
void TestPanels::addressStoredAndFetched()
{
    NginxFixture nginx;
    nginx.serve(QStringLiteral("/exams.json"), "[{\"time\": 4102444800000, \"title\": \"Exams\"}]");
    QVERIFY(nginx.waitUntilServing());
    const QString address = nginx.url(QStringLiteral("/exams.json?term=2;year=2027,spring"));

    QDir().mkpath(folder(QStringLiteral("考试")));
    const QString settingsFile = folder(QStringLiteral("考试")) + QStringLiteral("/velmora-config.ini");
    {
        QSettings before(settingsFile, QSettings::IniFormat);
        before.setValue(QStringLiteral("window/x"), 40u);
        before.setValue(QStringLiteral("window/y"), 50u);
        before.setValue(QStringLiteral("window/pin"), true);
        before.setValue(QStringLiteral("time/online"), false);
        before.setValue(QStringLiteral("time/url"), QStringLiteral("http://127.0.0.1:9/old.json"));
    }

    QProcess *panel = startPanel({QStringLiteral("--panel"), QStringLiteral("考试"), QStringLiteral("--url"), address});
    QVERIFY2(fetched(nginx, "GET /exams.json?term=2;year=2027,spring HTTP/1.1"), panel->readAllStandardError());
    QVERIFY(QTest::qWaitFor([&] { return contents(folder(QStringLiteral("考试/time.json"))).contains("Exams"); },
                            20000));

    const QSettings after(settingsFile, QSettings::IniFormat);
    QCOMPARE(after.value(QStringLiteral("time/url")).toString(), address);
    QCOMPARE(after.value(QStringLiteral("time/online")).toBool(), true);
    QCOMPARE(after.value(QStringLiteral("window/x")).toUInt(), 40u);
    QCOMPARE(after.value(QStringLiteral("window/y")).toUInt(), 50u);
    QCOMPARE(after.value(QStringLiteral("window/pin")).toBool(), true);
}

// Without --panel the address goes to the working directory's panel, and is refused as well while it runs.
void TestPanels::addressRefusedWhileTheDefaultPanelRuns()
{
    QTemporaryDir own;
    QFile settings(own.filePath(QStringLiteral("velmora-config.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[time]\nonline=false\nurl=http://127.0.0.1:9/a.json\n");
    settings.close();
    QFile sample(own.filePath(QStringLiteral("time.json")));
    QVERIFY(sample.open(QIODevice::WriteOnly));
    sample.write(sampleSchedule(QDateTime::currentDateTime()));
    sample.close();

    startPanel({}, own.path());
    QVERIFY(waitForFile(own.filePath(QStringLiteral("velmora.lock"))));
    const QByteArray before = contents(settings.fileName());

    QProcess *refused = startPanel({QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:9/b.json")}, own.path());
    QVERIFY(refused->waitForFinished(20000));
    QCOMPARE(refused->exitCode(), 1);
    QCOMPARE(refused->readAllStandardError().count('\n'), 1);
    QCOMPARE(contents(settings.fileName()), before);
}

// While the panel runs it would write its own address back at quit: --url changes nothing and says so.
void TestPanels::addressRefusedWhileThePanelRuns()
{
    QProcess *panel = startPanel({QStringLiteral("--panel"), QStringLiteral("My panel")});
    const QString settingsFile = folder(QStringLiteral("My panel/velmora-config.ini"));
    QVERIFY(waitUntilCounting(panel));
    const QByteArray before = contents(settingsFile);
    QVERIFY(!before.isEmpty());

    QProcess *refused = startPanel({QStringLiteral("--panel"), QStringLiteral("My panel"), QStringLiteral("--url"),
                                    QStringLiteral("http://127.0.0.1:9/other.json")});
    QVERIFY(refused->waitForFinished(20000));
    QCOMPARE(refused->exitStatus(), QProcess::NormalExit);
    QCOMPARE(refused->exitCode(), 1);
    const QByteArray message = refused->readAllStandardError();
    QCOMPARE(message.count('\n'), 1);
    QVERIFY2(message.contains("runs"), message);
    QCOMPARE(contents(settingsFile), before);
    QCOMPARE(panel->state(), QProcess::Running);
}

// Three panels at once, each with its own address, each keeping its own schedule.
void TestPanels::threePanelsEachFetchTheirOwn()
{
    NginxFixture nginx;
    const QStringList names = {QStringLiteral("exams"), QStringLiteral("lectures"), QStringLiteral("release")};
    for (int i = 0; i < names.size(); ++i) {
        nginx.serve(QStringLiteral("/%1.json").arg(names.at(i)),
                    QStringLiteral("[{\"time\": %1, \"title\": \"%2\"}]").arg(4102444800000 + i).arg(names.at(i)).toUtf8());
    }
    QVERIFY(nginx.waitUntilServing());
    for (const QString &name : names) {
        startPanel({QStringLiteral("--panel"), name, QStringLiteral("--url"),
                    nginx.url(QStringLiteral("/%1.json").arg(name))});
    }
    for (const QString &name : names) {
        const QString copy = folder(name + QStringLiteral("/time.json"));
        QVERIFY2(QTest::qWaitFor([&] { return contents(copy).contains(QStringLiteral("\"%1\"").arg(name).toUtf8()); },
                                 30000),
                 qPrintable(name));
    }
    for (QProcess *panel : std::as_const(panels))
        QCOMPARE(panel->state(), QProcess::Running);
}

void TestPanels::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("Chinese") << QStringLiteral("考试") << true;
    QTest::newRow("space inside") << QStringLiteral("My panel") << true;
    QTest::newRow("dash and digit") << QStringLiteral("work-2") << true;
    QTest::newRow("64 characters") << QString(64, QChar(0x8003)) << true;
    QTest::newRow("dot inside") << QStringLiteral("v1.2") << true;
    QTest::newRow("COM0 is no device") << QStringLiteral("COM0") << true;

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("leading space") << QStringLiteral(" exams") << false;
    QTest::newRow("trailing space") << QStringLiteral("exams ") << false;
    QTest::newRow("trailing dot") << QStringLiteral("exams.") << false;
    QTest::newRow(".") << QStringLiteral(".") << false;
    QTest::newRow("..") << QStringLiteral("..") << false;
    QTest::newRow("path") << QStringLiteral("../escape") << false;
    for (const char *c : {"/", "\\", ":", "*", "?", "\"", "<", ">", "|"})
        QTest::newRow(c) << QStringLiteral("a%1b").arg(QLatin1String(c)) << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << false;
    QTest::newRow("newline") << QStringLiteral("a\nb") << false;
    QTest::newRow("CON") << QStringLiteral("CON") << false;
    QTest::newRow("prn") << QStringLiteral("prn") << false;
    QTest::newRow("Aux") << QStringLiteral("Aux") << false;
    QTest::newRow("nul with extension") << QStringLiteral("nul.txt") << false;
    QTest::newRow("COM1") << QStringLiteral("COM1") << false;
    QTest::newRow("com9") << QStringLiteral("com9") << false;
    QTest::newRow("LPT5") << QStringLiteral("LPT5") << false;
}

// An accepted name runs a panel in panels/NAME; a refused one says why in one line and creates nothing.
void TestPanels::names()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    QProcess *panel = startPanel({QStringLiteral("--panel"), name});
    if (accepted) {
        QVERIFY2(waitForFile(folder(name) + QStringLiteral("/velmora.lock")), panel->readAllStandardError());
        QCOMPARE(QDir(home->filePath(QStringLiteral("data/velmora/panels"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{name});
        return;
    }
    QVERIFY(panel->waitForFinished(20000));
    QCOMPARE(panel->exitStatus(), QProcess::NormalExit);
    QVERIFY(panel->exitCode() != 0);
    const QByteArray message = panel->readAllStandardError();
    QCOMPARE(message.count('\n'), 1);
    QVERIFY2(message.startsWith("velmora: "), message);
    QVERIFY(!QDir(home->filePath(QStringLiteral("data"))).exists());
    QCOMPARE(QDir(elsewhere->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// --panels names the default panel and each named one, with its address and whether it runs; it needs no display
// and starts nothing.
void TestPanels::listsEveryPanel()
{
    QDir().mkpath(home->filePath(QStringLiteral("data/velmora")));
    QFile defaults(home->filePath(QStringLiteral("data/velmora/velmora-config.ini")));
    QVERIFY(defaults.open(QIODevice::WriteOnly));
    defaults.write("[time]\nonline=true\nurl=\"http://127.0.0.1:9/a.json?x=1;y=2\"\n");
    defaults.close();
    QProcess *running = startPanel({QStringLiteral("--panel"), QStringLiteral("考试"), QStringLiteral("--url"),
                                    QStringLiteral("http://127.0.0.1:9/exams.ics")});
    QVERIFY2(waitForFile(folder(QStringLiteral("考试/velmora.lock"))), running->readAllStandardError());
    // Written by hand without quotes: the panel reads it whole, and so does the list.
    QDir().mkpath(folder(QStringLiteral("holidays")));
    QFile holidays(folder(QStringLiteral("holidays/velmora-config.ini")));
    QVERIFY(holidays.open(QIODevice::WriteOnly));
    holidays.write("[time]\nurl=http://127.0.0.1:9/h.ics?a=1;b=2\n");
    holidays.close();

    QProcess *list = startPanel({QStringLiteral("--panels")});
    QVERIFY(list->waitForFinished(20000));
    panels.removeOne(list);
    QCOMPARE(list->exitCode(), 0);
    QCOMPARE(QString::fromUtf8(list->readAllStandardOutput()),
             QStringLiteral("(default)\thttp://127.0.0.1:9/a.json?x=1;y=2\tnot running\n"
                            "holidays\thttp://127.0.0.1:9/h.ics?a=1;b=2\tnot running\n"
                            "考试\thttp://127.0.0.1:9/exams.ics\trunning\n"));
    delete list;
    QVERIFY(!QFile::exists(folder(QStringLiteral("holidays/velmora.lock"))));
}

// Panels started together each take a place of their own on the screen, one after the other.
void TestPanels::firstPlacesDoNotOverlap()
{
    const QStringList names = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    for (const QString &name : names)
        startPanel({QStringLiteral("--panel"), name});
    for (QProcess *panel : std::as_const(panels))
        QVERIFY(waitUntilCounting(panel));
    cleanup(); // quitting saves each place

    // The panels' screen: Qt's offscreen platform has the same one here.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QList<QRect> places;
    for (const QString &name : names) {
        const QSettings settings(folder(name + QStringLiteral("/velmora-config.ini")), QSettings::IniFormat);
        const QRect place(int(settings.value(QStringLiteral("window/x")).toUInt()),
                          int(settings.value(QStringLiteral("window/y")).toUInt()),
                          int(settings.value(QStringLiteral("window/w")).toUInt()),
                          int(settings.value(QStringLiteral("window/h")).toUInt()));
        QVERIFY2(screen.contains(place), qPrintable(name));
        for (const QRect &other : std::as_const(places))
            QVERIFY2(!place.intersects(other), qPrintable(name));
        places.append(place);
    }
}

void TestPanels::firstPlaceSkipsTakenSlots_data()
{
    QTest::addColumn<QList<QRect>>("taken");
    QTest::addColumn<QPoint>("expected");

    // 1000×700 free from 0,0: the usual place of a 200×150 panel is 649,150; slots are 10 pixels apart.
    QTest::newRow("nothing taken") << QList<QRect>{} << QPoint(649, 150);
    QTest::newRow("far away") << QList<QRect>{QRect(0, 0, 100, 100)} << QPoint(649, 150);
    QTest::newRow("usual place taken") << QList<QRect>{QRect(649, 150, 200, 150)} << QPoint(649, 310);
    QTest::newRow("one pixel of it taken") << QList<QRect>{QRect(848, 299, 1, 1)} << QPoint(649, 310);
    QTest::newRow("column full") << QList<QRect>{QRect(640, 100, 300, 600)} << QPoint(439, 150);
    QTest::newRow("screen full") << QList<QRect>{QRect(0, 0, 1000, 700)} << QPoint(649, 150);
}

void TestPanels::firstPlaceSkipsTakenSlots()
{
    QFETCH(QList<QRect>, taken);
    QFETCH(QPoint, expected);
    QCOMPARE(firstPlace(QRect(0, 0, 1000, 700), QSize(200, 150), taken), expected);
}

void TestPanels::tooltipStartsWithTheName()
{
    TemporaryWorkingDirectory dir;
    Widget widget;
    const auto *tray = widget.findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    const QString unnamed = tray->toolTip();
    widget.setPanelName(QStringLiteral("考试"));
    QCOMPARE(tray->toolTip(), QStringLiteral("考试: ") + unnamed);
}

QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
