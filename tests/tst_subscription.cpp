#include "localcopy.h"
#include "nginxfixture.h"
#include "schedule/calendardocument.h"
#include "schedule/calendarsubscription.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

namespace {

// Short enough for a test to watch a few refreshes, long enough for a conversion to end within one.
constexpr qint64 testMinimumMs = 1000;
const QByteArray shortRefresh = "REFRESH-INTERVAL;VALUE=DURATION:PT2S\r\n";

struct CalendarEvent
{
    QString title;
    QDateTime start;
    bool allDay = false;
};

// A calendar as a web service serves it, with its refresh interval among its own properties.
QByteArray calendarOf(const QList<CalendarEvent> &events, const QByteArray &properties = shortRefresh)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora tests//EN\r\n" + properties;
    int uid = 0;
    for (const CalendarEvent &event : events) {
        const QByteArray start = event.allDay
            ? "DTSTART;VALUE=DATE:" + event.start.date().toString(QStringLiteral("yyyyMMdd")).toUtf8()
            : "DTSTART:" + event.start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8();
        text += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(++uid) + "\r\n" + start + "\r\nSUMMARY:"
                + event.title.toUtf8() + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

QDateTime inMinutes(int minutes)
{
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + minutes * 60, Qt::UTC);
}

int countOf(const QByteArrayList &lines, const QByteArray &part)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.contains(part); }));
}

QStringList warnings;

void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("velmora:")))
        warnings.append(text);
}

} // namespace

// A calendar from the panel's address is fetched again on its own interval: a change shows on the running
// panel, an unchanged calendar costs a 304 and a conversion of the calendar kept, and a failed refresh changes
// nothing.
class TestSubscription : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void refreshInterval_data();
    void refreshInterval();
    void changedCalendarShowsWithinTheInterval_data();
    void changedCalendarShowsWithinTheInterval();
    void unchangedCalendarIsNotDownloadedAgain();
    void unchangedCalendarMovesItsWindow();
    void failedRefreshChangesNothing_data();
    void failedRefreshChangesNothing();
    void calendarIsFollowedAfterAFailedLoad_data();
    void calendarIsFollowedAfterAFailedLoad();
    void scheduleOfJsonIsNotRefreshed_data();
    void scheduleOfJsonIsNotRefreshed();

private:
    // A panel the test drives itself, against nginx, with a converter that counts its runs.
    struct Panel
    {
        explicit Panel(const TemporaryWorkingDirectory &dir) : probe(widget)
        {
            probe.started() = true;
            probe.setTrayAvailable(true); // idle hides where a tray can bring the panel back
            const QString counter = dir.filePath(QStringLiteral("velmora-ics-counting"));
            runsFile = dir.filePath(QStringLiteral("converter-runs"));
            QFile script(counter);
            if (script.open(QIODevice::WriteOnly)) {
                script.write("#!/bin/sh\necho run >> '" + runsFile.toUtf8() + "'\nexec '" VELMORA_ICS "' \"$@\"\n");
                script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
            }
            probe.calendarConversion()->setProgram(counter);
            probe.subscription()->conversion()->setProgram(counter);
            probe.subscription()->setMinimumInterval(testMinimumMs);
            widget.resize(240, 150);
            widget.show();
        }
        bool loadEnded() { return probe.loaded() || probe.loadFailed(); }
        int converterRuns()
        {
            QFile runs(runsFile);
            return runs.open(QIODevice::ReadOnly) ? int(runs.readAll().count('\n')) : 0;
        }
        Widget widget;
        WidgetProbe probe;
        QString runsFile;
    };

    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestSubscription::refreshInterval_data()
{
    QTest::addColumn<QByteArray>("properties");
    QTest::addColumn<qint64>("minimumMs");
    QTest::addColumn<qint64>("intervalMs");

    const qint64 five = 5 * 60 * 1000;
    const qint64 hour = 3600 * 1000;
    QTest::newRow("says nothing: an hour") << QByteArray() << five << hour;
    QTest::newRow("REFRESH-INTERVAL") << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:PT15M\r\n") << five
                                      << 15 * 60 * 1000LL;
    QTest::newRow("X-PUBLISHED-TTL") << QByteArray("X-PUBLISHED-TTL:PT30M\r\n") << five << 30 * 60 * 1000LL;
    QTest::newRow("REFRESH-INTERVAL before X-PUBLISHED-TTL")
        << QByteArray("X-PUBLISHED-TTL:PT2H\r\nREFRESH-INTERVAL;VALUE=DURATION:PT20M\r\n") << five
        << 20 * 60 * 1000LL;
    QTest::newRow("unreadable REFRESH-INTERVAL, X-PUBLISHED-TTL")
        << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:soon\r\nX-PUBLISHED-TTL:PT10M\r\n") << five
        << 10 * 60 * 1000LL;
    QTest::newRow("hours and minutes") << QByteArray("X-PUBLISHED-TTL:P0DT1H30M\r\n") << five << 90 * 60 * 1000LL;
    QTest::newRow("below five minutes") << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:PT1M\r\n") << five << five;
    QTest::newRow("a week: once a day") << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:P1W\r\n") << five
                                        << 24 * hour;
    QTest::newRow("past any count: once a day") << QByteArray("X-PUBLISHED-TTL:P99999999999D\r\n") << five
                                                << 24 * hour;
    QTest::newRow("seconds past the ceiling") << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:PT100000001S\r\n")
                                              << five << 24 * hour;
    QTest::newRow("days past the ceiling") << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:P200000000D\r\n") << five
                                           << 24 * hour;
    QTest::newRow("a quoted ':' in a parameter")
        << QByteArray("REFRESH-INTERVAL;X-A=\"a:b\";VALUE=DURATION:PT15M\r\n") << five << 15 * 60 * 1000LL;
    QTest::newRow("folded over lines") << QByteArray("REFRESH-INTERVAL;VALUE=DURA\r\n TION:PT1\r\n\t2M\r\n") << five
                                       << 12 * 60 * 1000LL;
    QTest::newRow("lower case, LF line ends") << QByteArray("refresh-interval;value=duration:pt10m\n") << five
                                              << 10 * 60 * 1000LL;
    QTest::newRow("negative") << QByteArray("REFRESH-INTERVAL;VALUE=DURATION:-PT10M\r\n") << five << hour;
    QTest::newRow("zero") << QByteArray("X-PUBLISHED-TTL:PT0S\r\n") << five << hour;
    QTest::newRow("no unit") << QByteArray("X-PUBLISHED-TTL:PT10\r\n") << five << hour;
    QTest::newRow("an hour of minutes in the date part") << QByteArray("X-PUBLISHED-TTL:P60M\r\n") << five << hour;
    QTest::newRow("an event's own property does not count")
        << QByteArray("BEGIN:VEVENT\r\nUID:x\r\nREFRESH-INTERVAL;VALUE=DURATION:PT10M\r\nEND:VEVENT\r\n") << five
        << hour;
    QTest::newRow("a test's shorter minimum") << shortRefresh << testMinimumMs << 2000LL;
}

void TestSubscription::refreshInterval()
{
    QFETCH(QByteArray, properties);
    QFETCH(qint64, minimumMs);
    QFETCH(qint64, intervalMs);
    QCOMPARE(refreshIntervalMs(calendarRefreshSeconds(calendarOf({}, properties)), minimumMs), intervalMs);
}

void TestSubscription::changedCalendarShowsWithinTheInterval_data()
{
    QTest::addColumn<QList<CalendarEvent>>("before");
    QTest::addColumn<QString>("titleBefore");

    QTest::newRow("an earlier event added") << QList<CalendarEvent>{{QStringLiteral("Later"), inMinutes(120)}}
                                            << QStringLiteral("Later");
    // A calendar with nothing ahead leaves the panel idle and hidden; the refresh brings it back.
    QTest::newRow("the idle panel comes back") << QList<CalendarEvent>{} << QString();
}

void TestSubscription::changedCalendarShowsWithinTheInterval()
{
    QFETCH(QList<CalendarEvent>, before);
    QFETCH(QString, titleBefore);

    NginxFixture nginx;
    nginx.serve(QStringLiteral("/team.ics"), calendarOf(before));
    QVERIFY(nginx.waitUntilServing());
    Panel panel(*workingDirectory);
    panel.probe.downloadFrom(nginx.url(QStringLiteral("/team.ics")));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 15000);
    QVERIFY(panel.probe.loaded());
    QCOMPARE(panel.probe.subscription()->interval(), 2000); // the calendar's own, above the test's minimum
    panel.probe.updateTime();
    panel.probe.updateTime(); // the idle panel empties its schedule on the second look
    QCOMPARE(panel.probe.titleLabel()->text(), titleBefore);
    QCOMPARE(panel.widget.isVisible(), !before.isEmpty());

    QList<CalendarEvent> after = before;
    after.prepend({QStringLiteral("Added"), inMinutes(30)});
    nginx.serve(QStringLiteral("/team.ics"), calendarOf(after));
    // Within the calendar's two seconds and a conversion (bounded at 12 s), far from the hour of a calendar that
    // says nothing; in the background: the panel shows no status word meanwhile.
    QStringList shown;
    QTRY_VERIFY_WITH_TIMEOUT((panel.probe.updateTime(), shown += panel.probe.countdownLabel()->text(),
                              panel.probe.titleLabel()->text() == QStringLiteral("Added")),
                             2000 + 12000);
    QVERIFY(panel.widget.isVisible());
    QVERIFY(!shown.contains(QStringLiteral("加载中")));
    QVERIFY(!shown.contains(QStringLiteral("错误")));
    const QJsonArray stored = QJsonDocument::fromJson(localCopy()).array();
    QCOMPARE(stored.size(), after.size());
    QCOMPARE(stored.first()[QLatin1String("title")].toString(), QStringLiteral("Added"));
    // One load, one refresh that found the change: two conversions.
    QCOMPARE(panel.converterRuns(), 2);
}

void TestSubscription::unchangedCalendarIsNotDownloadedAgain()
{
    NginxFixture nginx;
    nginx.serve(QStringLiteral("/team.ics"), calendarOf({{QStringLiteral("Standup"), inMinutes(60)}}));
    QVERIFY(nginx.waitUntilServing());
    Panel panel(*workingDirectory);
    panel.probe.downloadFrom(nginx.url(QStringLiteral("/team.ics")));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 15000);
    const QByteArray copy = localCopy();

    QTRY_VERIFY_WITH_TIMEOUT(countOf(nginx.accessLog(), "|304|") >= 3, 15000);
    const QByteArrayList log = nginx.accessLog();
    QCOMPARE(countOf(log, "GET /team.ics HTTP/1.1|200|"), 1);
    QCOMPARE(countOf(log, "|304|"), log.size() - 1);
    QCOMPARE(localCopy(), copy);
    QVERIFY(panel.probe.loaded());
}

// A 304 keeps the calendar, but the year ahead moves on: an event that was just past its end enters it, and an
// idle panel comes back, from the calendar kept since the load. The offline copy, deleted meanwhile, is back too.
void TestSubscription::unchangedCalendarMovesItsWindow()
{
    NginxFixture nginx;
    // Further ahead than the load may take (15 s at most, below), so the first conversion leaves it out.
    const QDateTime entering = QDateTime::currentDateTimeUtc().addDays(365).addSecs(20);
    nginx.serve(QStringLiteral("/team.ics"), calendarOf({{QStringLiteral("Entering"), entering}}));
    QVERIFY(nginx.waitUntilServing());
    Panel panel(*workingDirectory);
    panel.probe.downloadFrom(nginx.url(QStringLiteral("/team.ics")));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 15000);
    QVERIFY(panel.probe.loaded());
    QVERIFY(panel.probe.schedule().array().isEmpty());
    panel.probe.updateTime();
    QVERIFY(!panel.widget.isVisible());
    QVERIFY(QFile::remove(QStringLiteral("time.json")));

    QTRY_VERIFY_WITH_TIMEOUT((panel.probe.updateTime(), panel.probe.titleLabel()->text() == QStringLiteral("Entering")),
                             20000 + 2000 + 12000);
    QVERIFY(panel.widget.isVisible());
    const QJsonArray stored = QJsonDocument::fromJson(localCopy()).array();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first()[QLatin1String("title")].toString(), QStringLiteral("Entering"));
    const QByteArrayList log = nginx.accessLog();
    QCOMPARE(countOf(log, "GET /team.ics HTTP/1.1|200|"), 1);
    QCOMPARE(countOf(log, "|304|"), log.size() - 1);
}

void TestSubscription::failedRefreshChangesNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("server gone") << QStringLiteral("stop");
    QTest::newRow("404") << QStringLiteral("remove");
    QTest::newRow("calendar cut off") << QStringLiteral("cut");
    QTest::newRow("no calendar any more") << QStringLiteral("html");
}

void TestSubscription::failedRefreshChangesNothing()
{
    QFETCH(QString, failure);

    NginxFixture nginx;
    // A day count: what the panel shows does not change while the test watches.
    const QByteArray calendar = calendarOf({{QStringLiteral("Exams"), inMinutes(3 * 24 * 60), true}});
    nginx.serve(QStringLiteral("/team.ics"), calendar);
    QVERIFY(nginx.waitUntilServing());
    Panel panel(*workingDirectory);
    panel.probe.downloadFrom(nginx.url(QStringLiteral("/team.ics")));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 15000);
    panel.probe.updateTime();
    QTest::qWait(300); // the lines' layout and font fitting settle
    panel.probe.updateTime();
    QCOMPARE(panel.probe.titleLabel()->text(), QStringLiteral("Exams"));
    const QImage screen = panel.widget.grab().toImage();
    const QByteArray copy = localCopy();
    QVERIFY(!copy.isEmpty());

    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    warnings.clear();
    const int requestsBefore = int(nginx.accessLog().size());
    if (failure == QLatin1String("stop"))
        nginx.stop();
    else if (failure == QLatin1String("remove"))
        QVERIFY(nginx.remove(QStringLiteral("/team.ics")));
    else if (failure == QLatin1String("cut"))
        nginx.serve(QStringLiteral("/team.ics"), calendar.left(calendar.size() / 2));
    else
        nginx.serve(QStringLiteral("/team.ics"), "<html><body>Sign in to the Wi-Fi</body></html>");

    // Two refreshes' time: each failure waits for the next interval, and only the first is logged.
    QTest::qWait(2 * 2000 + 1500);
    qInstallMessageHandler(previous);
    panel.probe.updateTime();
    if (failure != QLatin1String("stop"))
        QVERIFY(nginx.accessLog().size() - requestsBefore >= 2);
    QVERIFY(nginx.accessLog().size() - requestsBefore <= 4); // no retry storm
    QCOMPARE(warnings.size(), 1);
    QVERIFY(panel.probe.loaded());
    QCOMPARE(panel.widget.grab().toImage(), screen);
    QCOMPARE(localCopy(), copy);
}

void TestSubscription::calendarIsFollowedAfterAFailedLoad_data()
{
    QTest::addColumn<QString>("first");
    QTest::newRow("not reached") << QStringLiteral("remove");
    QTest::newRow("not converted") << QStringLiteral("cut");
    QTest::newRow("a Wi-Fi login page") << QStringLiteral("html");
}

// Started before the network was up, the panel shows its offline copy and follows the calendar once it is there.
void TestSubscription::calendarIsFollowedAfterAFailedLoad()
{
    QFETCH(QString, first);

    NginxFixture nginx;
    const QByteArray calendar = calendarOf({{QStringLiteral("Added"), inMinutes(30)}});
    if (first == QLatin1String("cut"))
        nginx.serve(QStringLiteral("/team.ics"), calendar.left(calendar.size() / 2));
    else if (first == QLatin1String("html"))
        nginx.serve(QStringLiteral("/team.ics"), "<html><body>Sign in to the Wi-Fi</body></html>");
    QVERIFY(nginx.waitUntilServing());
    writeLocalCopy(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("time"), inMinutes(60).toMSecsSinceEpoch()},
                                                        {QStringLiteral("title"), QStringLiteral("Copy")}}})
                       .toJson());
    Panel panel(*workingDirectory);
    panel.probe.downloadFrom(nginx.url(QStringLiteral("/team.ics")));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 30000);
    panel.probe.updateTime();
    QCOMPARE(panel.probe.titleLabel()->text(), QStringLiteral("Copy"));
    // Tried again on the shortest interval, whatever it finds meanwhile.
    const qsizetype requests = nginx.accessLog().size();
    QTRY_VERIFY_WITH_TIMEOUT(nginx.accessLog().size() >= requests + 2, 5000);
    QVERIFY(panel.probe.subscription()->isFollowing());

    nginx.serve(QStringLiteral("/team.ics"), calendar);
    QTRY_VERIFY_WITH_TIMEOUT((panel.probe.updateTime(), panel.probe.titleLabel()->text() == QStringLiteral("Added")),
                             2000 + 12000);
    QCOMPARE(QJsonDocument::fromJson(localCopy()).array().first()[QLatin1String("title")].toString(),
             QStringLiteral("Added"));
    // Followed from here on at the calendar's own pace.
    QTRY_COMPARE_WITH_TIMEOUT(panel.probe.subscription()->interval(), 2000, 5000);
}

void TestSubscription::scheduleOfJsonIsNotRefreshed_data()
{
    QTest::addColumn<bool>("failFirst");
    QTest::newRow("loaded") << false;
    QTest::newRow("reached after a failed load") << true;
}

// A schedule of JSON keeps the loads it always had: nothing fetches it on an interval. An address not reached at
// the start is tried until it answers, and let go once it answers with JSON.
void TestSubscription::scheduleOfJsonIsNotRefreshed()
{
    QFETCH(bool, failFirst);

    NginxFixture nginx;
    const QByteArray schedule = QJsonDocument(QJsonArray{QJsonObject{
        {QStringLiteral("time"), inMinutes(60).toMSecsSinceEpoch()}, {QStringLiteral("title"), QStringLiteral("A")}}})
        .toJson();
    if (!failFirst)
        nginx.serve(QStringLiteral("/time.json"), schedule);
    QVERIFY(nginx.waitUntilServing());
    Panel panel(*workingDirectory);
    panel.probe.downloadFrom(nginx.url(QStringLiteral("/time.json")));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 30000);
    if (failFirst) {
        QVERIFY(panel.probe.subscription()->isFollowing());
        nginx.serve(QStringLiteral("/time.json"), schedule);
        QTRY_VERIFY_WITH_TIMEOUT(!panel.probe.subscription()->isFollowing(), 5000);
    } else {
        QVERIFY(!panel.probe.subscription()->isFollowing());
    }
    const qsizetype requests = nginx.accessLog().size();
    QTest::qWait(2500);
    QCOMPARE(nginx.accessLog().size(), requests);
}

QTEST_MAIN(TestSubscription)
#include "tst_subscription.moc"
