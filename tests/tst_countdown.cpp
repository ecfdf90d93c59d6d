/*
 * Checks the functions that turn JSON events and a current instant into a count of seconds, a
 * current event, a line of digits and a spoken phrase. QtTest fills a table from a _data slot,
 * then runs the slot of the matching name once per row. Events reach the tested functions as
 * milliseconds since the epoch, and the text functions get the result of secondsUntil together
 * with the same now it was counted from. The tests share process-wide state: the TZ variable, the
 * logging rules and the message handler that fills traceLines. The handler stays in place for the
 * whole run, while init and cleanup reset the rest around each row.
 */
#include "panel/countdown.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

// One message as the handler saw it. The category is held as a QByteArray because the context only
// lends a char pointer, which need not outlive the handler call.
struct TraceLine
{
    QByteArray category;
    QString text;
};
// Global because a Qt message handler is a plain function and cannot carry an object. It grows
// with each message until init() empties it for the next row.
QList<TraceLine> traceLines;

// While installed, this takes the place of the previous handler and does not call it, so messages
// are collected here instead of being printed.
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    traceLines.append({QByteArray(context.category), text});
}

// What a plain qDebug prints for an instant, seen through the same handler.
QString qDebugText(const QDateTime &dateTime)
{
    // The new line lands at the old size, so takeAt(before) returns it and leaves the list as it
    // was. This relies on debug output of the default category being enabled; if it were filtered
    // out, nothing would be appended and there would be no element to take.
    const qsizetype before = traceLines.size();
    qDebug() << dateTime;
    return traceLines.takeAt(before).text;
}

// POSIX zone strings count the offset westward, so the sign is the reverse of the usual notation:
// "CST-8" is UTC+8 and "EST5" is UTC-5. Without tzset the C library could go on using the zone it
// read before.
void setLocalZone(const QByteArray &posixZone)
{
    qputenv("TZ", posixZone);
    tzset();
}

const qint64 int64Max = std::numeric_limits<qint64>::max();
const qint64 int64Min = std::numeric_limits<qint64>::min();

// A fixed "now" for the walk: 2023-11-14 22:13:20 UTC.
const qint64 walkNow = 1700000000000;

} // namespace

// The countdown's pure logic: remaining seconds, the walk to the current event with its trace, and the text.
class TestCountdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, and
        // the C library treats these two differently, so whether TZ existed is recorded
        // separately.
        originalZone = qgetenv("TZ");
        hadZone = qEnvironmentVariableIsSet("TZ");
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    void init() { traceLines.clear(); }
    // Runs after each row, also when a check failed and left the test function early, so a zone or
    // a logging rule cannot leak into the next row. That is why the tests don't restore these
    // themselves.
    void cleanup()
    {
        if (hadZone) {
            setLocalZone(originalZone);
        } else {
            qunsetenv("TZ");
            tzset();
        }
        // Drops the rule that traceCanBeSilenced sets; if it stayed, the walk's trace would be
        // missing in a test run after it.
        QLoggingCategory::setFilterRules(QString());
    }

    void secondsUntil_data();
    void secondsUntil();
    void secondsUntilAgreesWithQDateTime_data();
    void secondsUntilAgreesWithQDateTime();
    void countdownText_data();
    void countdownText();
    void spokenTimeLeft_data();
    void spokenTimeLeft();
    void dayFormCountsLocalMidnightsFromAUtcNow_data();
    void dayFormCountsLocalMidnightsFromAUtcNow();
    void walkToCurrentEvent_data();
    void walkToCurrentEvent();
    void traceCanBeSilenced();

private:
    QByteArray originalZone;
    bool hadZone = false;
    QtMessageHandler previousHandler = nullptr;
};

void TestCountdown::secondsUntil_data()
{
    QTest::addColumn<qint64>("nowMSecs");
    QTest::addColumn<qint64>("eventMSecs");
    QTest::addColumn<qint64>("expected");

    // Whole seconds truncated toward zero, counted from now's own milliseconds, not from second boundaries.
    QTest::newRow("exactly now") << qint64(1000900) << qint64(1000900) << qint64(0);
    // 1001050 - 1000100 is 950 ms, which gives 0 although the two instants lie in different whole
    // seconds.
    QTest::newRow("0.95 s ahead, across a second") << qint64(1000100) << qint64(1001050) << qint64(0);
    QTest::newRow("1 s ahead") << qint64(1000900) << qint64(1001900) << qint64(1);
    QTest::newRow("4.8 s ahead") << qint64(1000200) << qint64(1005000) << qint64(4);
    QTest::newRow("0.95 s past, across a second") << qint64(1000900) << qint64(999950) << qint64(0);
    QTest::newRow("0.999 s past") << qint64(1000900) << qint64(999901) << qint64(0);
    QTest::newRow("1 s past") << qint64(1000900) << qint64(999900) << qint64(-1);
    // 998400 - 1000900 is -2500 ms, and truncation gives -2 where rounding down would give -3. For
    // the same reason an event up to 999 ms past still counts as 0, not as past.
    QTest::newRow("2.5 s past") << qint64(1000900) << qint64(998400) << qint64(-2);
    QTest::newRow("before 1970") << qint64(0) << qint64(-1500) << qint64(-1);
}

void TestCountdown::secondsUntil()
{
    QFETCH(qint64, nowMSecs);
    QFETCH(qint64, eventMSecs);
    QFETCH(qint64, expected);
    // The leading :: is needed: inside the class the plain name finds the test slot, which hides
    // the function under test.
    QCOMPARE(::secondsUntil(eventDateTime(nowMSecs), eventMSecs), expected);
}

void TestCountdown::secondsUntilAgreesWithQDateTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("nowMSecs");
    QTest::addColumn<qint64>("eventMSecs");

    // Far from the epoch a local QDateTime can be invalid (secsTo then gives 0) or secsTo's subtraction can
    // wrap; which happens depends on the zone's offset. Integer arithmetic must not take over there.
    const qint64 plainEdge = qint64(1) << 53;
    // 18 events, 4 nows and 5 zones make 360 rows. The values one day (86400000 ms) inside the
    // 64-bit limits leave room for a zone offset, at most 14 hours here, while those right at the
    // limits do not.
    const QList<qint64> events{int64Min,      int64Min + 1,  int64Min + 86400000, -(qint64(1) << 62),
                               -plainEdge - 1, -plainEdge,    -plainEdge + 1,      -1500,
                               0,              walkNow - 999, walkNow + 999,       plainEdge - 1,
                               plainEdge,      plainEdge + 1, qint64(1) << 62,     int64Max - 86400000,
                               int64Max - 1,   int64Max};
    const QList<qint64> nows{walkNow, -plainEdge - 1, plainEdge + 1, int64Max - 1000};
    for (const QByteArray zone : {"UTC0", "CST-8", "EST5", "LINT-14", "SST11"}) {
        for (qint64 now : nows) {
            for (qint64 event : events)
                QTest::addRow("%s, now %lld, event %lld", zone.constData(), now, event) << zone << now << event;
        }
    }
}

void TestCountdown::secondsUntilAgreesWithQDateTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, nowMSecs);
    QFETCH(qint64, eventMSecs);
    // The zone has to be set before the two instants are built, since their local form depends on
    // the offset in force.
    setLocalZone(zone);
    const QDateTime now = eventDateTime(nowMSecs);
    const QDateTime event = eventDateTime(eventMSecs);
    // Qt for Windows takes local times from a C library that cannot give those before 1970, and there its QDateTime
    // no longer holds the instant it was given; the count stays exact.
    if (event.isValid() && event.toMSecsSinceEpoch() != eventMSecs && qAbs(eventMSecs) <= qint64(1) << 53
        && now.toMSecsSinceEpoch() == nowMSecs && qAbs(nowMSecs) <= qint64(1) << 53) {
        // Both values lie within 2^53 of zero, so their difference fits easily in 64 bits. For now
        // 1700000000000 and event -1500 it is -1700000001500 ms, which integer division truncates
        // to -1700000001.
        QCOMPARE(::secondsUntil(now, eventMSecs), (eventMSecs - nowMSecs) / 1000);
        return;
    }
    // QDateTime itself is the reference here, including the 0 it gives for an invalid instant.
    QCOMPARE(::secondsUntil(now, eventMSecs), now.secsTo(event));
}

void TestCountdown::countdownText_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("event");
    QTest::addColumn<QJsonValue>("type");
    QTest::addColumn<QString>("expected");

    const QJsonValue sec(QStringLiteral("sec"));
    const QJsonValue day(QStringLiteral("day"));
    const QJsonValue absent(QJsonValue::Undefined);
    const QDate d(2025, 1, 15);
    const QDateTime ten(d, QTime(10, 0));
    // Builds an event at an exact distance from ten: in(2, 3, 4, 5) is ((2 * 24 + 3) * 60 + 4) *
    // 60 + 5 = 183845 s, or 183845000 ms. days is qint64 so that the whole product is computed in
    // 64 bits; 400 days in milliseconds would overflow an int. A negative ms puts the event in the
    // past.
    const auto in = [&](qint64 days, int h, int m, int s, int ms = 0) {
        return ten.addMSecs((((days * 24 + h) * 60 + m) * 60 + s) * 1000 + ms);
    };

    // Units above the largest nonzero one are left out, and those below it stay as two digits even
    // when zero: one day exactly keeps "00:00:00", while 4 min 5 s has no hours and 59 s has no
    // colon.
    QTest::newRow("2 d 3 h 4 min 5 s") << ten << in(2, 3, 4, 5) << sec << QStringLiteral("2天 03:04:05");
    QTest::newRow("1 day exactly") << ten << in(1, 0, 0, 0) << sec << QStringLiteral("1天 00:00:00");
    QTest::newRow("100 d 1 s") << ten << in(100, 0, 0, 1) << sec << QStringLiteral("100天 00:00:01");
    QTest::newRow("3 h 4 min 5 s") << ten << in(0, 3, 4, 5) << sec << QStringLiteral("03:04:05");
    QTest::newRow("3 h exactly") << ten << in(0, 3, 0, 0) << sec << QStringLiteral("03:00:00");
    QTest::newRow("1 h 59 s") << ten << in(0, 1, 0, 59) << sec << QStringLiteral("01:00:59");
    QTest::newRow("4 min 5 s") << ten << in(0, 0, 4, 5) << sec << QStringLiteral("04:05");
    QTest::newRow("10 min exactly") << ten << in(0, 0, 10, 0) << sec << QStringLiteral("10:00");
    QTest::newRow("59 s") << ten << in(0, 0, 0, 59) << sec << QStringLiteral("59");
    QTest::newRow("5 s") << ten << in(0, 0, 0, 5) << sec << QStringLiteral("05");
    QTest::newRow("4.8 s") << ten << in(0, 0, 0, 4, 800) << sec << QStringLiteral("04");
    // Up to 999 ms on either side truncates to 0 seconds, and the text is then empty rather than
    // "00".
    QTest::newRow("0.999 s ahead") << ten << in(0, 0, 0, 0, 999) << sec << QStringLiteral("");
    QTest::newRow("exactly now") << ten << ten << sec << QStringLiteral("");
    QTest::newRow("0.999 s past") << ten << in(0, 0, 0, 0, -999) << sec << QStringLiteral("");

    // Only the exact "day" picks the day form.
    QTest::newRow("no type") << ten << in(2, 3, 4, 5) << absent << QStringLiteral("2天 03:04:05");
    QTest::newRow("type Day") << ten << in(2, 3, 4, 5) << QJsonValue(QStringLiteral("Day"))
                              << QStringLiteral("2天 03:04:05");
    QTest::newRow("type DAY") << ten << in(0, 0, 0, 5) << QJsonValue(QStringLiteral("DAY")) << QStringLiteral("05");
    QTest::newRow("type number") << ten << in(0, 0, 4, 5) << QJsonValue(1) << QStringLiteral("04:05");

    // The day form counts local midnights, whatever the time of day on either side.
    const QDateTime midnight(d, QTime(0, 0));
    // These are 38 hours, less than two full days, yet two midnights are passed, so the text says
    // 2.
    QTest::newRow("day: two days before, 10:00") << QDateTime(d.addDays(-2), QTime(10, 0)) << midnight << day
                                                 << QStringLiteral("2天");
    QTest::newRow("day: day before, 00:00") << QDateTime(d.addDays(-1), QTime(0, 0)) << midnight << day
                                            << QStringLiteral("1天");
    // One millisecond before midnight the remaining count is already 0, but the dates differ, so
    // the day form cannot be derived from the count of seconds.
    QTest::newRow("day: day before, 23:59:59.999") << QDateTime(d.addDays(-1), QTime(23, 59, 59, 999)) << midnight
                                                   << day << QStringLiteral("1天");
    QTest::newRow("day: at its midnight") << midnight << midnight << day << QStringLiteral("");
    QTest::newRow("day: 0.999 s past its midnight") << QDateTime(d, QTime(0, 0, 0, 999)) << midnight << day
                                                    << QStringLiteral("");
    QTest::newRow("day: later today") << QDateTime(d, QTime(8, 0)) << QDateTime(d, QTime(20, 0)) << day
                                      << QStringLiteral("");
    // Only 15 minutes apart, against 12 hours in the row before, which stays empty because both
    // times share a date.
    QTest::newRow("day: tomorrow, minutes away") << QDateTime(d, QTime(23, 50)) << QDateTime(d.addDays(1), QTime(0, 5))
                                                 << day << QStringLiteral("1天");
    QTest::newRow("day: 400 days, no clock part") << ten << in(400, 3, 4, 5) << day << QStringLiteral("400天");
}

void TestCountdown::countdownText()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, event);
    QFETCH(QJsonValue, type);
    QFETCH(QString, expected);

    QJsonObject object{{QStringLiteral("time"), event.toMSecsSinceEpoch()}, {QStringLiteral("title"), "x"}};
    // An undefined type means that the event has no such key, so the object then holds just the
    // time and the title.
    if (!type.isUndefined())
        object.insert(QStringLiteral("type"), type);
    const qint64 remaining = ::secondsUntil(now, event.toMSecsSinceEpoch());
    QVERIFY(remaining >= 0); // only a current event is ever shown
    QCOMPARE(::countdownText(object, now, remaining), expected);
}

void TestCountdown::spokenTimeLeft_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("event");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");

    const QDate d(2025, 1, 15);
    const QDateTime ten(d, QTime(10, 0));
    const auto in = [&](qint64 days, int h, int m, int s) {
        return ten.addSecs(((days * 24 + h) * 60 + m) * 60 + s);
    };

    QTest::newRow("days, hours, minutes") << ten << in(2, 3, 10, 59) << "sec" << QStringLiteral("还有 2 天 3 小时 10 分");
    // Seconds are never said, so the words stay the same for a whole minute.
    QTest::newRow("the same minute, a second later") << ten.addSecs(1) << in(2, 3, 10, 59) << "sec"
                                                     << QStringLiteral("还有 2 天 3 小时 10 分");
    // With 60 s gone, 10 min 59 s becomes 9 min 59 s, and the spoken minutes drop by one.
    QTest::newRow("the next minute") << ten.addSecs(60) << in(2, 3, 10, 59) << "sec"
                                     << QStringLiteral("还有 2 天 3 小时 9 分");
    QTest::newRow("zero units left out") << ten << in(2, 0, 5, 0) << "sec" << QStringLiteral("还有 2 天 5 分");
    QTest::newRow("whole hours") << ten << in(0, 3, 0, 30) << "sec" << QStringLiteral("还有 3 小时");
    QTest::newRow("100 days") << ten << in(100, 0, 0, 1) << "sec" << QStringLiteral("还有 100 天");
    QTest::newRow("under a minute") << ten << in(0, 0, 0, 59) << "sec" << QStringLiteral("还有不到 1 分");
    // With 0 seconds left the phrase is the same as for 59 s, whereas countdownText gives an empty
    // line at this point.
    QTest::newRow("its last second") << ten << ten << "sec" << QStringLiteral("还有不到 1 分");
    QTest::newRow("no type") << ten << in(0, 1, 2, 3) << "" << QStringLiteral("还有 1 小时 2 分");

    // The day form says calendar days, as its line shows them, and "today" where its line is empty.
    const QDateTime midnight(d, QTime(0, 0));
    // From the 3rd at 23:59 to midnight of the 15th is 11 days and one minute, but 12 midnights
    // are counted.
    QTest::newRow("day form") << QDateTime(d.addDays(-12), QTime(23, 59)) << midnight << "day"
                              << QStringLiteral("还有 12 天");
    QTest::newRow("day form, tomorrow") << QDateTime(d, QTime(23, 50)) << QDateTime(d.addDays(1), QTime(0, 5))
                                        << "day" << QStringLiteral("还有 1 天");
    QTest::newRow("day form, today") << QDateTime(d, QTime(8, 0)) << QDateTime(d, QTime(20, 0)) << "day"
                                     << QStringLiteral("就在今天");
}

// The words a screen reader gets in place of the digits.
void TestCountdown::spokenTimeLeft()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, event);
    QFETCH(QString, type);
    QFETCH(QString, expected);

    const QJsonObject object{{QStringLiteral("time"), event.toMSecsSinceEpoch()}, {QStringLiteral("type"), type}};
    QCOMPARE(::spokenTimeLeft(object, now, ::secondsUntil(now, event.toMSecsSinceEpoch())), expected);
}

void TestCountdown::dayFormCountsLocalMidnightsFromAUtcNow_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("event");
    QTest::addColumn<QString>("expected");

    // The tick hands over "now" in UTC; the days must still be counted between local calendar dates.
    const QDate d(2025, 1, 14);
    const QDateTime lateOn14th(d, QTime(23, 0), Qt::UTC);
    const QDateTime noonOn15th(d.addDays(1), QTime(12, 0), Qt::UTC);
    const QDateTime earlyOn15th(d.addDays(1), QTime(1, 0), Qt::UTC);
    const QDateTime eveningOn15th(d.addDays(1), QTime(20, 0), Qt::UTC);
    // The same pair of instants, 13 hours apart, serves two zones. In UTC they fall on the 14th
    // and the 15th; at UTC+8 they are 07:00 and 20:00 on the 15th, so no day is left to show.
    QTest::newRow("UTC, across midnight") << QByteArray("UTC0") << lateOn14th << noonOn15th << QStringLiteral("1天");
    QTest::newRow("UTC+8, same local day") << QByteArray("CST-8") << lateOn14th << noonOn15th << QString();
    QTest::newRow("UTC, same day") << QByteArray("UTC0") << earlyOn15th << eveningOn15th << QString();
    // At UTC-5 the pair becomes 20:00 on the 14th and 15:00 on the 15th, one midnight apart,
    // though in UTC both share a date.
    QTest::newRow("UTC-5, across local midnight") << QByteArray("EST5") << earlyOn15th << eveningOn15th
                                                  << QStringLiteral("1天");
}

void TestCountdown::dayFormCountsLocalMidnightsFromAUtcNow()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, event);
    QFETCH(QString, expected);
    setLocalZone(zone);

    // The event passes through as a bare instant, so its UTC form is lost here; only now reaches
    // countdownText still marked as UTC.
    const QJsonObject object{{QStringLiteral("time"), event.toMSecsSinceEpoch()}, {QStringLiteral("type"), "day"}};
    QCOMPARE(::countdownText(object, now, ::secondsUntil(now, event.toMSecsSinceEpoch())), expected);
}

// index is the position of the first event in array order that is not past, and remaining its
// seconds. When there is none, index equals the array size and remaining is -1, as in "all past"
// with 2 and -1. Nothing is sorted: in "late before early" the event two hours away wins over the
// one an hour away because it comes first.
void TestCountdown::walkToCurrentEvent_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("remaining");

    // Times around walkNow (1700000000000): 1699999999000 is one second past, 1700003600000 an hour ahead.
    QTest::newRow("empty") << QByteArray("[]") << qint64(0) << qint64(-1);
    QTest::newRow("all past") << QByteArray(R"([{"time": 1600000000000}, {"time": 1699999999000}])") << qint64(2)
                              << qint64(-1);
    QTest::newRow("past, past, current, later")
        << QByteArray(R"([{"time": 1600000000000}, {"time": 1699999999000}, {"time": 1700003600000},
                          {"time": 1700007200000}])")
        << qint64(2) << qint64(3600);
    QTest::newRow("current first") << QByteArray(R"([{"time": 1700000005000}, {"time": 1600000000000}])")
                                   << qint64(0) << qint64(5);
    QTest::newRow("late before early") << QByteArray(R"([{"time": 1700007200000}, {"time": 1700003600000}])")
                                       << qint64(0) << qint64(7200);
    QTest::newRow("due now") << QByteArray(R"([{"time": 1700000000000}])") << qint64(0) << qint64(0);
    QTest::newRow("0.999 s past is still current") << QByteArray(R"([{"time": 1699999999001}, {"time": 1700003600000}])")
                                                   << qint64(0) << qint64(0);
    QTest::newRow("exponent with a whole value") << QByteArray(R"([{"time": 1.7000036e12}])") << qint64(0)
                                                 << qint64(3600);
    // Malformed elements read as time 0 and are skipped.
    QTest::newRow("malformed, then current")
        << QByteArray(R"([1, "text", null, [1700003600000], {}, {"time": "2030-01-01T00:00:00"},
                          {"time": 1700003600000.5}, {"time": 1e19}, {"time": true}, {"Time": 1700003600000},
                          {"time": 1700003600000}])")
        << qint64(10) << qint64(3600);
}

void TestCountdown::walkToCurrentEvent()
{
    QFETCH(QByteArray, document);
    QFETCH(qint64, index);
    QFETCH(qint64, remaining);

    QJsonParseError error;
    const QJsonArray events = QJsonDocument::fromJson(document, &error).array();
    // Text that fails to parse would yield an empty array and look like an empty schedule, so a
    // typing error in a row is caught here first.
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Without debug output there would be no trace to compare, and qDebugText below would have no
    // line to take.
    QVERIFY(lcSchedule().isDebugEnabled());

    const CurrentEvent current = findCurrentEvent(events, eventDateTime(walkNow));
    QCOMPARE(current.index, index);
    QCOMPARE(current.remaining, remaining);

    // One trace line per examined event, the current one included, as qDebug prints its local time.
    const QList<TraceLine> trace = traceLines;
    // A walk that stops at index 2 of 4 has examined 3 events. One that finds nothing has index
    // equal to the size, so the minimum keeps 2 past events at 2 lines, and an empty array at
    // none.
    const qsizetype examined = qMin(index + 1, events.size());
    QCOMPARE(trace.size(), examined);
    for (qsizetype i = 0; i < examined; ++i) {
        QCOMPARE(trace[i].category, QByteArray("default")); // printed with no prefix, as qDebug's own lines
        // Malformed elements leave a line too, showing the epoch in local time because their time
        // reads as 0. The loop compares against the copy in trace, as qDebugText writes to
        // traceLines itself.
        QCOMPARE(trace[i].text, qDebugText(eventDateTime(eventMSecs(events.at(i)))));
    }
}

void TestCountdown::traceCanBeSilenced()
{
    // One past and one current event, so the walk examines two and would leave two trace lines if
    // the rule below had no effect.
    const QJsonArray events =
        QJsonDocument::fromJson(R"([{"time": 1600000000000}, {"time": 1700003600000}])").array();
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    const CurrentEvent current = findCurrentEvent(events, eventDateTime(walkNow));

    // Silencing the trace must not change what the walk finds: index and remaining are the same as
    // with it on.
    QCOMPARE(current.index, 1);
    QCOMPARE(current.remaining, 3600);
    QVERIFY(traceLines.isEmpty());
}

QTEST_MAIN(TestCountdown)
#include "tst_countdown.moc"
