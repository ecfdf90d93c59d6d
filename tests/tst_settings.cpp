#include "httpfixture.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The settings file: what the panel reads at its first show and writes back when it goes away.
// The suite runs on two offscreen screens of known size: the primary one, 1920 × 1040 at (0, 0), and a
// second one of the same size to its left, at x = −1920 (see main below); on Windows, only what needs no such
// screens runs.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void firstStartWithoutFile_data();
    void firstStartWithoutFile();
    void storedGeometry_data();
    void storedGeometry();
    void booleansFollowTextRules_data();
    void booleansFollowTextRules();
    void pinnedPanelComesBackPinned();
    void offlineFirstLoadReadsLocalFile();
    void unknownKeysAndGroupsSurviveASave();
    void urlTakesEffectAtNextStartAndSurvives_data();
    void urlTakesEffectAtNextStartAndSurvives();
    void editWhileRunningIsOverwrittenAtClose();
    void quitWithoutTheQuitActionSaves_data();
    void quitWithoutTheQuitActionSaves();
    void quitActionSavesOnce();
    void sessionEndSaves();

private:
    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

namespace {

const QString fileName = QStringLiteral("velmora-config.ini");
const QString builtInUrl = QStringLiteral("https://schedule.velmora.invalid/time.json");

void writeFile(const QString &name, const QByteArray &text)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One stored value as text, the way the file holds it.
QString stored(const QString &key)
{
    return QSettings(fileName, QSettings::IniFormat).value(key).toString();
}

QScreen *screenNamed(const QString &name)
{
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

void TestSettings::firstStartWithoutFile_data()
{
#ifdef Q_OS_WIN
    QSKIP("needs the suite's two offscreen screens; Qt for Windows has no offscreen platform");
#endif
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<bool>("expectLeftScreen");

    QTest::newRow("primary screen 1920x1040") << QStringLiteral("primary") << false;
    // The right edge lies at x = −1, so |−1 − 200 − 150| lands on the primary screen.
    QTest::newRow("screen left of the primary") << QStringLiteral("left") << true;
}

void TestSettings::firstStartWithoutFile()
{
    QFETCH(QString, screenName);
    QFETCH(bool, expectLeftScreen);

    Widget widget;
    WidgetProbe probe(widget);
    QScreen *screen = screenNamed(screenName);
    QVERIFY(screen);
    // Where the window system would first put a panel on that screen; the offscreen platform starts every
    // window at (0, 0) on the primary one.
    if (expectLeftScreen)
        widget.move(-1900, 40);
    widget.show();

    // 150 pixels in from the right edge, measured with the default width of 200.
    const int expectedX = expectLeftScreen ? 351 : 1569;
    QCOMPARE(widget.geometry(), QRect(expectedX, 150, 200, 150));
    QVERIFY(probe.onlineAction()->isChecked());
    QVERIFY(!probe.pinAction()->isChecked());
    QVERIFY(!widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(widget.isVisible());
    QCOMPARE(probe.scheduleUrl(), builtInUrl);
    QVERIFY2(!QFile::exists(fileName), "loading must not write the file");

    widget.close();
    const QByteArray expected = "[time]\n"
                                "online=true\n"
                                "url=https://schedule.velmora.invalid/time.json\n"
                                "\n"
                                "[window]\n"
                                "h=150\n"
                                "pin=false\n"
                                "w=200\n"
                                "x="
                                + QByteArray::number(expectedX)
                                + "\n"
                                  "y=150\n";
    QCOMPARE(readFile(fileName), expected);
}

void TestSettings::storedGeometry_data()
{
#ifdef Q_OS_WIN
    QSKIP("needs the suite's two offscreen screens; Qt for Windows has no offscreen platform");
#endif
    QTest::addColumn<QByteArray>("windowLines");
    QTest::addColumn<QRect>("expected"); // x = INT_MIN: the default x for the width the panel ends up with
    const int defaultXForItsWidth = INT_MIN;

    QTest::newRow("as stored") << QByteArray("x=40\ny=60\nw=320\nh=180\n") << QRect(40, 60, 320, 180);
    QTest::newRow("negative x as its unsigned bits")
        << QByteArray("x=4294967288\ny=40\nw=200\nh=150\n") << QRect(-8, 40, 200, 150);
    QTest::newRow("on the screen to the left")
        << QByteArray("x=4294966296\ny=500\nw=200\nh=150\n") << QRect(-1000, 500, 200, 150);
    QTest::newRow("partly past the right edge")
        << QByteArray("x=1900\ny=1000\nw=200\nh=150\n") << QRect(1900, 1000, 200, 150);
    QTest::newRow("letters read as 0") << QByteArray("x=abc\ny=12px\nw=200\nh=150\n") << QRect(0, 0, 200, 150);
    QTest::newRow("hand-written negative reads as 0")
        << QByteArray("x=-8\ny=-1\nw=200\nh=150\n") << QRect(0, 0, 200, 150);
    // The default place: 150 pixels in from the right edge (x = 1919) with the width the panel will have, and
    // 150 down, whatever the height.
    QTest::newRow("only the size stored") << QByteArray("w=500\nh=300\n") << QRect(1269, 150, 500, 300);
    QTest::newRow("narrower than its minimum") << QByteArray("w=1\nh=1\n") << QRect(defaultXForItsWidth, 150, 0, 0);
    QTest::newRow("wider than the free area")
        << QByteArray("w=5000\nh=5000\n") << QRect(151, 150, 1920, 1040);
    QTest::newRow("monitor on the right unplugged")
        << QByteArray("x=2500\ny=300\nw=260\nh=120\n") << QRect(1509, 150, 260, 120);
    QTest::newRow("wholly above every screen")
        << QByteArray("x=100\ny=4294966296\nw=200\nh=150\n") << QRect(1569, 150, 200, 150);
    QTest::newRow("larger than its screen's free area")
        << QByteArray("x=0\ny=0\nw=16777215\nh=16777215\n") << QRect(0, 0, 1920, 1040);
}

void TestSettings::storedGeometry()
{
    QFETCH(QByteArray, windowLines);
    QFETCH(QRect, expected);
    writeFile(fileName, "[window]\n" + windowLines);

    Widget widget;
    widget.show();
    if (expected.x() == INT_MIN) {
        QVERIFY(widget.width() > 1 && widget.height() > 1); // the layout's minimum size applies
        QCOMPARE(widget.size(), widget.minimumSize());
        expected = QRect(1919 - widget.width() - 150, expected.y(), widget.width(), widget.height());
    }
    QCOMPARE(widget.geometry(), expected);

    widget.close();
    QCOMPARE(stored(QStringLiteral("window/x")), QString::number(static_cast<uint>(expected.x())));
    QCOMPARE(stored(QStringLiteral("window/y")), QString::number(static_cast<uint>(expected.y())));
    QCOMPARE(stored(QStringLiteral("window/w")), QString::number(expected.width()));
    QCOMPARE(stored(QStringLiteral("window/h")), QString::number(expected.height()));
}

void TestSettings::booleansFollowTextRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("False") << QByteArray("False") << false;
    QTest::newRow("FALSE") << QByteArray("FALSE") << false;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("yes") << QByteArray("yes") << true;
    QTest::newRow("off") << QByteArray("off") << true; // only "false", "0" and "" are false
}

void TestSettings::booleansFollowTextRules()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    writeFile(fileName, "[time]\nonline=" + text + "\n\n[window]\npin=" + text + "\n");

    Widget widget;
    WidgetProbe probe(widget);
    widget.show();
    QCOMPARE(probe.onlineAction()->isChecked(), expected);
    QCOMPARE(probe.pinAction()->isChecked(), expected);

    widget.close();
    const QString written = expected ? QStringLiteral("true") : QStringLiteral("false");
    QCOMPARE(stored(QStringLiteral("time/online")), written);
    QCOMPARE(stored(QStringLiteral("window/pin")), written);
}

void TestSettings::pinnedPanelComesBackPinned()
{
    writeFile(fileName, "[window]\npin=true\nx=100\ny=100\nw=200\nh=150\n");

    Widget widget;
    WidgetProbe probe(widget);
    QSignalSpy pinTriggered(probe.pinAction(), &QAction::triggered);
    widget.show();

    QVERIFY(probe.pinAction()->isChecked());
    QVERIFY(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(widget.isWindow());
    QVERIFY(widget.isVisible());
    QCOMPARE(pinTriggered.count(), 0); // restored, not chosen
    QCOMPARE(widget.geometry(), QRect(100, 100, 200, 150));
}

void TestSettings::offlineFirstLoadReadsLocalFile()
{
    HttpFixture server({HttpFixture::ok("[{\"time\": 4102444800000, \"title\": \"from the network\"}]")});
    const QByteArray local = "[{\"time\": 4102444800000, \"type\": \"day\", \"title\": \"from the local copy\"}]";
    writeFile(QStringLiteral("time.json"), local);
    writeFile(fileName, "[time]\nonline=false\nurl=" + server.url().toUtf8() + "\n");

    Widget widget;
    WidgetProbe probe(widget);
    widget.show();
    QVERIFY(!probe.onlineAction()->isChecked());

    QTRY_VERIFY_WITH_TIMEOUT(probe.loaded(), 3000);
    QCOMPARE(probe.schedule(), QJsonDocument::fromJson(local));
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(readFile(QStringLiteral("time.json")), local);
}

void TestSettings::unknownKeysAndGroupsSurviveASave()
{
    writeFile(fileName,
              "[extra]\nnote=kept as it was\n\n"
              "[time]\nonline=false\nurl=http://example.test/time.json\n\n"
              "[window]\nopacity=0.8\nx=10\ny=20\nw=200\nh=150\npin=false\n");

    Widget widget;
    widget.show();
    widget.move(30, 40);
    widget.close();

    QCOMPARE(stored(QStringLiteral("extra/note")), QStringLiteral("kept as it was"));
    QCOMPARE(stored(QStringLiteral("window/opacity")), QStringLiteral("0.8"));
    QCOMPARE(stored(QStringLiteral("window/x")), QStringLiteral("30"));
    QCOMPARE(stored(QStringLiteral("window/y")), QStringLiteral("40"));
    const QByteArray text = readFile(fileName).replace("\r\n", "\n"); // Qt writes Windows' line ends there
    QVERIFY2(text.contains("[extra]\nnote=kept as it was\n"), text.constData());
    QVERIFY2(text.contains("opacity=0.8\n"), text.constData());
}

void TestSettings::urlTakesEffectAtNextStartAndSurvives_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("path"); // the request path; the URL points at the test's own server
    QTest::addColumn<QByteArray>("header"); // of the group "time", as QSettings reads it

    const QByteArray time = "[time]";
    QTest::newRow("plain") << QByteArray("url=http://127.0.0.1:%1/mine/time.json") << QStringLiteral("/mine/time.json")
                           << time;
    QTest::newRow("quoted, with a comma")
        << QByteArray("url=\"http://127.0.0.1:%1/a,b/time.json\"") << QStringLiteral("/a,b/time.json") << time;
    QTest::newRow("quoted, with a semicolon")
        << QByteArray("url=\"http://127.0.0.1:%1/cal.ics?a=1;b=2\"") << QStringLiteral("/cal.ics?a=1;b=2") << time;
    QTest::newRow("quoted, white space inside the quotes")
        << QByteArray("url=\" \thttp://127.0.0.1:%1/cal.ics?a=1;b=2 \"") << QStringLiteral("/cal.ics?a=1;b=2") << time;
    // As a person writes an address: the INI syntax would cut it at the ';' (a comment) or split it at the ','
    // (a list), and the save would write back what was left.
    const QByteArray cut = "url=http://127.0.0.1:%1/cal.ics?a=1;b=2";
    const QString whole = QStringLiteral("/cal.ics?a=1;b=2");
    QTest::newRow("unquoted, with a semicolon") << cut << whole << time;
    QTest::newRow("unquoted, with a comma, spaces around")
        << QByteArray("url = http://127.0.0.1:%1/a,b/time.json?c=1,2 \r") << QStringLiteral("/a,b/time.json?c=1,2")
        << time;
    // Headers and keys that QSettings reads as the group "time" and the key "url".
    QTest::newRow("unquoted, header with a comment") << cut << whole << QByteArray("[time] ; the schedule");
    QTest::newRow("unquoted, text after the header") << cut << whole << QByteArray("[time]x");
    QTest::newRow("unquoted, spaces in the header") << cut << whole << QByteArray("[ time ]");
    QTest::newRow("unquoted, escaped key") << QByteArray("%75rl=http://127.0.0.1:%1/cal.ics?a=1;b=2") << whole << time;
    QTest::newRow("unquoted, continued line")
        << QByteArray("url=http://127.0.0.1:%1/cal.ics?a=1;\\\nb=2") << whole << time;
#ifdef Q_OS_WIN
    // QSettings on Windows reads groups and keys without regard to case.
    QTest::newRow("unquoted, header in capitals") << cut << whole << QByteArray("[Time]");
    QTest::newRow("unquoted, key in capitals") << QByteArray("URL=http://127.0.0.1:%1/cal.ics?a=1;b=2") << whole
                                               << time;
    QTest::newRow("unquoted, key capitalized") << QByteArray("Url=http://127.0.0.1:%1/cal.ics?a=1;b=2") << whole
                                               << time;
#endif
}

void TestSettings::urlTakesEffectAtNextStartAndSurvives()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, path);
    QFETCH(QByteArray, header);
    const QByteArray body = "[{\"time\": 4102444800000, \"type\": \"day\", \"title\": \"mine\"}]";

    // First run: no file, so the built-in URL; the file it leaves is then edited while nothing runs.
    {
        Widget widget;
        widget.show();
        widget.close();
    }
    QCOMPARE(stored(QStringLiteral("time/url")), builtInUrl);

    HttpFixture server({HttpFixture::ok(body), HttpFixture::ok(body)});
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(QUrl(server.url()).port()) + path;
    QByteArray text = readFile(fileName);
    text.replace("url=" + builtInUrl.toUtf8(), QString::fromUtf8(line).arg(QUrl(server.url()).port()).toUtf8());
    text.replace("[time]", header);
    writeFile(fileName, text);

    for (int run = 0; run < 2; ++run) {
        Widget widget;
        WidgetProbe probe(widget);
        widget.show();
        QCOMPARE(probe.scheduleUrl(), url);
        QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), run + 1, 3000);
        QCOMPARE(server.requests().at(run), "GET " + QUrl(url).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                                 + " HTTP/1.1");
        widget.close();
        QCOMPARE(stored(QStringLiteral("time/url")), url); // survives the save unchanged
    }
}

void TestSettings::editWhileRunningIsOverwrittenAtClose()
{
    writeFile(fileName, "[time]\nonline=true\nurl=http://first.test/time.json\n\n[window]\nx=10\ny=20\nw=200\nh=150\n");

    Widget widget;
    WidgetProbe probe(widget);
    widget.show();
    writeFile(fileName, "[time]\nonline=false\nurl=http://second.test/time.json\n\n[window]\nx=99\ny=99\nw=300\nh=300\n");
    QCOMPARE(probe.scheduleUrl(), QStringLiteral("http://first.test/time.json"));
    widget.close();

    QCOMPARE(stored(QStringLiteral("time/url")), QStringLiteral("http://first.test/time.json"));
    QCOMPARE(stored(QStringLiteral("time/online")), QStringLiteral("true"));
    QCOMPARE(stored(QStringLiteral("window/x")), QStringLiteral("10"));
    QCOMPARE(stored(QStringLiteral("window/w")), QStringLiteral("200"));
}

void TestSettings::quitWithoutTheQuitActionSaves_data()
{
    QTest::addColumn<bool>("viaExit");
    QTest::addColumn<bool>("hidden");

    // Qt's quit() closes the visible windows first, which runs the panel's own close; exit() and a hidden
    // (idle) panel leave only the application's aboutToQuit.
    QTest::newRow("quit()") << false << false;
    QTest::newRow("quit() while hidden") << false << true;
    QTest::newRow("exit(0)") << true << false;
}

void TestSettings::quitWithoutTheQuitActionSaves()
{
    QFETCH(bool, viaExit);
    QFETCH(bool, hidden);

    Widget widget;
    WidgetProbe probe(widget);
    widget.show();
    widget.move(321, 432);
    probe.onlineAction()->setChecked(false);
    if (hidden)
        widget.hide();

    QTimer::singleShot(0, qApp, [viaExit] {
        if (viaExit)
            QCoreApplication::exit(0);
        else
            QCoreApplication::quit();
    });
    QCOMPARE(QCoreApplication::exec(), 0);

    QCOMPARE(stored(QStringLiteral("window/x")), QStringLiteral("321"));
    QCOMPARE(stored(QStringLiteral("window/y")), QStringLiteral("432"));
    QCOMPARE(stored(QStringLiteral("time/online")), QStringLiteral("false"));
}

void TestSettings::quitActionSavesOnce()
{
    // Runs before the panel's own handler (connected at its first show): takes away what "退出" wrote, so a
    // second save would show as a new file.
    int closeSaves = 0;
    QMetaObject::Connection removeFile = connect(qApp, &QCoreApplication::aboutToQuit, this, [&] {
        closeSaves += QFile::exists(fileName) ? 1 : 0;
        QFile::remove(fileName);
    });

    Widget widget;
    widget.show();
    widget.move(222, 111);
    QAction *quit = nullptr;
    const auto actions = widget.findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == QStringLiteral("退出"))
            quit = action;
    }
    QVERIFY(quit);
    QTimer::singleShot(0, &widget, [quit] { quit->trigger(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // only if the quit never comes
    QCOMPARE(QCoreApplication::exec(), 0);
    disconnect(removeFile);

    QCOMPARE(closeSaves, 1);
    QVERIFY2(!QFile::exists(fileName), "the file was written a second time after the close");
}

void TestSettings::sessionEndSaves()
{
#ifdef QT_NO_SESSIONMANAGER
    QSKIP("Qt was built without session management");
#else
    Widget widget;
    widget.show();
    widget.move(77, 88);

    // Emits commitDataRequest as the session manager would. The panel's handler takes no arguments, so the
    // session manager reference the signal carries is never formed.
    const QMetaObject &meta = QGuiApplication::staticMetaObject;
    const int index = meta.indexOfSignal("commitDataRequest(QSessionManager&)");
    QVERIFY(index >= 0);
    void *arguments[] = {nullptr, nullptr};
    QMetaObject::activate(qApp, &meta, index - meta.methodOffset(), arguments);

    QCOMPARE(stored(QStringLiteral("window/x")), QStringLiteral("77"));
    QCOMPARE(stored(QStringLiteral("window/y")), QStringLiteral("88"));
    QVERIFY(widget.isVisible()); // the panel runs on; the user may yet cancel the logout
#endif
}

// Gives the suite two screens of known geometry before the application object reads the platform.
int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN // there the suite runs on Qt's windows platform, with the screen it has
    QTemporaryDir configDir;
    const QString screens = configDir.filePath(QStringLiteral("screens.json"));
    QFile config(screens);
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    // The first screen listed is the primary one.
    config.write(R"({"screens": [
        {"name": "primary", "x": 0, "y": 0, "width": 1920, "height": 1040},
        {"name": "left", "x": -1920, "y": 0, "width": 1920, "height": 1040}
    ]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.toLocal8Bit());
#endif

    QApplication app(argc, argv);
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
