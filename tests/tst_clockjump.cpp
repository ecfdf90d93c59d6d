#include "httpfixture.h"
#include "panel/clockjump.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QtTest>

// The wall clock set forward and back while the panel runs. The suite runs under libfaketime (see
// tests/CMakeLists.txt): what the test writes to FAKETIME_TIMESTAMP_FILE moves this process's wall clock at once,
// while the monotonic clock runs on untouched.
class TestClockJump : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void wallClockAgainstMonotonic_data();
    void wallClockAgainstMonotonic();
    void idlePanelCountsAgainWhenTheClockIsSetBack();
    void calendarIsFetchedOnceAfterAJump();

private:
    bool setClock(const QByteArray &offset);
};

bool TestClockJump::setClock(const QByteArray &offset)
{
    QFile file(qEnvironmentVariable("FAKETIME_TIMESTAMP_FILE"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(offset + '\n') > 0;
}

void TestClockJump::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("FAKETIME_TIMESTAMP_FILE"), "run under libfaketime (apt install faketime), as ctest does");
    // The preload works: the wall clock follows the file and the monotonic clock does not.
    QVERIFY(setClock("+0"));
    QElapsedTimer monotonic;
    monotonic.start();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(setClock("+7200"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(setClock("+0"));
    QVERIFY2(after - before >= 7200 * 1000 && monotonic.elapsed() < 60 * 1000,
             qPrintable(QStringLiteral("%1 ms in %2 ms").arg(after - before).arg(monotonic.elapsed())));
}

void TestClockJump::cleanup()
{
    QVERIFY(setClock("+0"));
}

void TestClockJump::wallClockAgainstMonotonic_data()
{
    QTest::addColumn<qint64>("wallAdvance");
    QTest::addColumn<qint64>("monotonicAdvance");
    QTest::addColumn<bool>("jumped");

    QTest::newRow("one tick") << qint64(100) << qint64(100) << false;
    QTest::newRow("a busy machine's late tick") << qint64(30000) << qint64(30000) << false;
    QTest::newRow("NTP slewing") << qint64(101) << qint64(100) << false;
    QTest::newRow("set a few seconds on") << qint64(100 + clockJumpToleranceMs) << qint64(100) << false;
    QTest::newRow("set forward") << qint64(2 * 3600 * 1000) << qint64(100) << true;
    QTest::newRow("set back") << qint64(-2 * 3600 * 1000) << qint64(100) << true;
    QTest::newRow("set back a little") << qint64(100 - clockJumpToleranceMs - 1) << qint64(100) << true;
    QTest::newRow("resumed after an hour asleep") << qint64(3600 * 1000) << qint64(100) << true;
}

void TestClockJump::wallClockAgainstMonotonic()
{
    QFETCH(qint64, wallAdvance);
    QFETCH(qint64, monotonicAdvance);
    QFETCH(bool, jumped);
    const qint64 wall = 1797000000000;
    const qint64 monotonic = 5000;
    QCOMPARE(wallClockJumped(wall, monotonic, wall + wallAdvance, monotonic + monotonicAdvance), jumped);
}

// One event an hour ahead, offline. With the clock two hours on the event is past: the panel reloads, finds
// nothing ahead and hides as idle. With the clock back, it must count down again without a "刷新".
void TestClockJump::idlePanelCountsAgainWhenTheClockIsSetBack()
{
    TemporaryWorkingDirectory directory;
    {
        QFile schedule(QStringLiteral("time.json"));
        QVERIFY(schedule.open(QIODevice::WriteOnly));
        const qint64 inAnHour = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        schedule.write(QStringLiteral(R"([{"time": %1, "type": "sec", "title": "Launch"}])").arg(inAnHour).toUtf8());
        QSettings settings(QStringLiteral("velmora-config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("time/online"), false);
    }
    Widget panel;
    WidgetProbe probe(panel);
    probe.setTrayAvailable(true); // idle hides where a tray can bring the panel back
    panel.show();
    QTRY_COMPARE(probe.titleLabel()->text(), QStringLiteral("Launch"));
    QVERIFY(probe.countdownLabel()->text().startsWith(QLatin1String("59:")));
    QVERIFY(panel.isVisible());

    QVERIFY(setClock("+7200"));
    QTRY_COMPARE(probe.countdownLabel()->text(), QStringLiteral("空闲"));
    QVERIFY(!panel.isVisible());

    QVERIFY(setClock("+0"));
    QTRY_VERIFY(panel.isVisible());
    QCOMPARE(probe.titleLabel()->text(), QStringLiteral("Launch"));
    QVERIFY2(probe.countdownLabel()->text().startsWith(QLatin1String("59:")),
             qPrintable(probe.countdownLabel()->text()));
}

// A calendar followed every 5 minutes, and the clock set a day on (or a machine that slept for a day): the
// missed refreshes come as one fetch, the load the set clock brings, not as 288.
void TestClockJump::calendarIsFetchedOnceAfterAJump()
{
    TemporaryWorkingDirectory directory;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(3);
    const QByteArray calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora tests//EN\r\n"
                                "REFRESH-INTERVAL;VALUE=DURATION:PT5M\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:"
        + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8()
        + "\r\nSUMMARY:Review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    HttpFixture::Answer answer = HttpFixture::calendar(calendar);
    answer.sticky = true;
    HttpFixture server({answer});
    {
        QSettings settings(QStringLiteral("velmora-config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("time/online"), true);
        settings.setValue(QStringLiteral("time/url"), server.url(QStringLiteral("/team.ics")));
    }
    Widget panel;
    WidgetProbe probe(panel);
    probe.calendarConversion()->setProgram(QStringLiteral(VELMORA_ICS));
    probe.subscription()->conversion()->setProgram(QStringLiteral(VELMORA_ICS));
    panel.show();
    QTRY_COMPARE_WITH_TIMEOUT(probe.titleLabel()->text(), QStringLiteral("Review"), 15000);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(probe.subscription()->interval(), 5 * 60 * 1000);

    QVERIFY(setClock("+86400"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 2, 5000);
    QTest::qWait(3000);
    QCOMPARE(server.requestCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(probe.titleLabel()->text(), QStringLiteral("Review"), 15000);
}

QTEST_MAIN(TestClockJump)
#include "tst_clockjump.moc"
