#include "calendar/calendar.h"
#include "httpfixture.h"
#include "scheduleevents.h"
#include "workingdirectory.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

QByteArray dataFile(const char *name)
{
    QFile file(QStringLiteral(VELMORA_TEST_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A calendar around the given VEVENT lines, with LF line ends as many web services send them.
QByteArray calendar(const QByteArrayList &eventLines)
{
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Velmora tests//EN\nBEGIN:VEVENT\nUID:1@velmora.test\n"
           + eventLines.join('\n') + "\nEND:VEVENT\nEND:VCALENDAR\n";
}

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
}

// An event as "<unix ms> <type> <title>". Expected times are written in ISO 8601: with an offset for a fixed
// instant, without one for a time in the zone the test runs in.
QString expected(const QString &line)
{
    const qsizetype firstSpace = line.indexOf(QLatin1Char(' '));
    const QDateTime when = QDateTime::fromString(line.left(firstSpace), Qt::ISODate);
    return QString::number(when.toMSecsSinceEpoch()) + line.mid(firstSpace);
}

QStringList expectedList(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines)
        result += expected(line);
    return result;
}

} // namespace

// Calendars into schedules: recurrence, zones, overrides and the converter around it. Run in more than one zone.
class TestCalendar : public QObject
{
    Q_OBJECT

private slots:
    void occurrences_data();
    void occurrences();
    void endlessFineRuleIsCutAtTheLimit();
    void leftOutEventsAreReported_data();
    void leftOutEventsAreReported();
    void converterReportsLeftOutEvents();
    void expansionFromAfar_data();
    void expansionFromAfar();
    void converterOutputs_data();
    void converterOutputs();
    void converterRejects_data();
    void converterBoundsItsDownload();
    void converterRejects();
};

void TestCalendar::occurrences_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("days");
    QTest::addColumn<QStringList>("events");

    // Exported by a desktop calendar: an Outlook-named zone defined by its VTIMEZONE (summer time from the last
    // Sunday of March), a weekly meeting with an EXDATE, a moved and a cancelled instance, a cancelled event,
    // UTC, an IANA zone crossing New York's change to summer time (14 March 2027), an escaped and folded
    // SUMMARY, no SUMMARY, a yearly all-day holiday and a floating time, both in the local zone.
    QTest::newRow("desktop export") << dataFile("team.ics") << utc("2027-03-01T00:00:00Z") << 45
                                    << expectedList({
                                           "2027-03-01T09:30:00+01:00 sec Standup",
                                           "2027-03-02T15:00:00Z sec Release review",
                                           "2027-03-04T11:00:00-05:00 sec Retro, planning\nand a long line that "
                                           "the exporter folded at seventy-five octets",
                                           "2027-03-05T08:00:00Z sec ",
                                           "2027-03-06T10:00:00 sec Dentist",
                                           "2027-03-08T09:30:00+01:00 sec Standup",
                                           "2027-03-12T18:00:00-05:00 sec Evening course",
                                           "2027-03-13T18:00:00-05:00 sec Evening course",
                                           "2027-03-14T18:00:00-04:00 sec Evening course",
                                           "2027-03-17T00:00:00 day Holiday",
                                           "2027-03-23T11:00:00+01:00 sec Standup (moved)",
                                           "2027-03-29T09:30:00+02:00 sec Standup",
                                           "2027-04-12T09:30:00+02:00 sec Standup",
                                       });

    // RFC 5545's worked examples (section 3.8.5.3), starting 2 September 1997 09:00 in New York.
    const QByteArray start = "DTSTART;TZID=America/New_York:19970902T090000";
    QTest::newRow("daily for 10 occurrences")
        << calendar({start, "RRULE:FREQ=DAILY;COUNT=10", "SUMMARY:D"}) << utc("1997-09-01T00:00:00Z") << 365
        << expectedList({"1997-09-02T09:00:00-04:00 sec D", "1997-09-03T09:00:00-04:00 sec D",
                         "1997-09-04T09:00:00-04:00 sec D", "1997-09-05T09:00:00-04:00 sec D",
                         "1997-09-06T09:00:00-04:00 sec D", "1997-09-07T09:00:00-04:00 sec D",
                         "1997-09-08T09:00:00-04:00 sec D", "1997-09-09T09:00:00-04:00 sec D",
                         "1997-09-10T09:00:00-04:00 sec D", "1997-09-11T09:00:00-04:00 sec D"});
    QTest::newRow("daily until, across the change to winter time")
        << calendar({start, "RRULE:FREQ=DAILY;UNTIL=19971224T000000Z", "SUMMARY:U"}) << utc("1997-10-24T00:00:00Z")
        << 7
        << expectedList({"1997-10-24T09:00:00-04:00 sec U", "1997-10-25T09:00:00-04:00 sec U",
                         "1997-10-26T09:00:00-05:00 sec U", "1997-10-27T09:00:00-05:00 sec U",
                         "1997-10-28T09:00:00-05:00 sec U", "1997-10-29T09:00:00-05:00 sec U",
                         "1997-10-30T09:00:00-05:00 sec U"});
    QTest::newRow("daily until, at its end")
        << calendar({start, "RRULE:FREQ=DAILY;UNTIL=19971224T000000Z", "SUMMARY:U"}) << utc("1997-12-20T00:00:00Z")
        << 30
        << expectedList({"1997-12-20T09:00:00-05:00 sec U", "1997-12-21T09:00:00-05:00 sec U",
                         "1997-12-22T09:00:00-05:00 sec U", "1997-12-23T09:00:00-05:00 sec U"});
    QTest::newRow("every other week on Tuesday and Thursday, 8 times")
        << calendar({start, "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH", "SUMMARY:W"})
        << utc("1997-09-01T00:00:00Z") << 365
        << expectedList({"1997-09-02T09:00:00-04:00 sec W", "1997-09-04T09:00:00-04:00 sec W",
                         "1997-09-16T09:00:00-04:00 sec W", "1997-09-18T09:00:00-04:00 sec W",
                         "1997-09-30T09:00:00-04:00 sec W", "1997-10-02T09:00:00-04:00 sec W",
                         "1997-10-14T09:00:00-04:00 sec W", "1997-10-16T09:00:00-04:00 sec W"});
    QTest::newRow("monthly on the first Friday, 10 times")
        << calendar({"DTSTART;TZID=America/New_York:19970905T090000", "RRULE:FREQ=MONTHLY;COUNT=10;BYDAY=1FR",
                     "SUMMARY:M"})
        << utc("1997-09-01T00:00:00Z") << 365
        << expectedList({"1997-09-05T09:00:00-04:00 sec M", "1997-10-03T09:00:00-04:00 sec M",
                         "1997-11-07T09:00:00-05:00 sec M", "1997-12-05T09:00:00-05:00 sec M",
                         "1998-01-02T09:00:00-05:00 sec M", "1998-02-06T09:00:00-05:00 sec M",
                         "1998-03-06T09:00:00-05:00 sec M", "1998-04-03T09:00:00-05:00 sec M",
                         "1998-05-01T09:00:00-04:00 sec M", "1998-06-05T09:00:00-04:00 sec M"});
    // The biweekly rule again, open and 30 years on: started at the window, it keeps the weeks of 1997.
    QTest::newRow("open rule decades after its start")
        << calendar({start, "RRULE:FREQ=WEEKLY;INTERVAL=2;WKST=SU;BYDAY=TU,TH", "SUMMARY:W"})
        << utc("2027-03-01T00:00:00Z") << 30
        << expectedList({"2027-03-09T09:00:00-05:00 sec W", "2027-03-11T09:00:00-05:00 sec W",
                         "2027-03-23T09:00:00-04:00 sec W", "2027-03-25T09:00:00-04:00 sec W"});
    QTest::newRow("EXDATE removes, RDATE adds")
        << calendar({start, "RRULE:FREQ=DAILY;COUNT=5", "EXDATE;TZID=America/New_York:19970903T090000",
                     "RDATE;TZID=America/New_York:19970910T100000", "SUMMARY:R"})
        << utc("1997-09-01T00:00:00Z") << 365
        << expectedList({"1997-09-02T09:00:00-04:00 sec R", "1997-09-04T09:00:00-04:00 sec R",
                         "1997-09-05T09:00:00-04:00 sec R", "1997-09-06T09:00:00-04:00 sec R",
                         "1997-09-10T10:00:00-04:00 sec R"});
    // The window holds its first instant and not its last; an open rule ends there.
    QTest::newRow("window bounds") << calendar({"DTSTART:20270301T000000Z", "RRULE:FREQ=DAILY", "SUMMARY:B"})
                                   << utc("2027-03-01T00:00:00Z") << 2
                                   << expectedList({"2027-03-01T00:00:00Z sec B", "2027-03-02T00:00:00Z sec B"});
    // Open rules begun years before are started at the window; one that falls on its first instant is kept, in
    // each kind of time (ties keep the order of the file).
    QTest::newRow("open rules meeting the window's start")
        << calendar({"DTSTART:20200101T000000Z", "RRULE:FREQ=DAILY", "SUMMARY:UTC",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART;TZID=Asia/Tokyo:20200101T090000",
                     "RRULE:FREQ=DAILY", "SUMMARY:Tokyo",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:3@velmora.test\nDTSTART:20200101T080000", "RRULE:FREQ=DAILY",
                     "SUMMARY:Floating"})
        << utc("2027-03-01T00:00:00Z") << 1
        << expectedList({"2027-03-01T00:00:00Z sec UTC", "2027-03-01T09:00:00+09:00 sec Tokyo",
                         "2027-03-01T08:00:00 sec Floating"});
    // A local time that the change to summer time skips is read with the offset before it; one that the change
    // back repeats is its first occurrence.
    QTest::newRow("skipped and repeated local times")
        << calendar({"DTSTART;TZID=America/New_York:20270313T023000", "RRULE:FREQ=DAILY;COUNT=2", "SUMMARY:Spring",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART;TZID=America/New_York:20271106T013000",
                     "RRULE:FREQ=DAILY;COUNT=2", "SUMMARY:Autumn"})
        << utc("2027-03-01T00:00:00Z") << 300
        << expectedList({"2027-03-13T02:30:00-05:00 sec Spring", "2027-03-14T02:30:00-05:00 sec Spring",
                         "2027-11-06T01:30:00-04:00 sec Autumn", "2027-11-07T01:30:00-04:00 sec Autumn"});
    // Zones as the tz database has them now: Mexico City without summer time since October 2022, and Nuuk after
    // the transitions a zone file lists (to 2037), switching by its rule on the Saturday before the last Sunday of
    // March at 23:00.
    QTest::newRow("zone rules of today and beyond the zone's table")
        << calendar({"DTSTART;TZID=America/Mexico_City:20270701T120000", "SUMMARY:Mexico",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART;TZID=America/Nuuk:20400325T003000",
                     "SUMMARY:Nuuk"})
        << utc("2027-03-01T00:00:00Z") << 5000
        << expectedList({"2027-07-01T12:00:00-06:00 sec Mexico", "2040-03-25T00:30:00-01:00 sec Nuuk"});
    // Hours are stepped on the wall clock and each read as a time of the event's zone, as days are: through Lord
    // Howe's change back by half an hour (4 April, 02:00 to 01:30) and Nuuk's to summer time (27 March, 23:00 to
    // midnight, so 23:00 and midnight are one instant, one event).
    QTest::newRow("hourly through a half-hour change")
        << calendar({"DTSTART;TZID=Australia/Lord_Howe:20270403T200000", "RRULE:FREQ=HOURLY;COUNT=10", "SUMMARY:H"})
        << utc("2027-03-01T00:00:00Z") << 60
        << expectedList({"2027-04-03T20:00:00+11:00 sec H", "2027-04-03T21:00:00+11:00 sec H",
                         "2027-04-03T22:00:00+11:00 sec H", "2027-04-03T23:00:00+11:00 sec H",
                         "2027-04-04T00:00:00+11:00 sec H", "2027-04-04T01:00:00+11:00 sec H",
                         "2027-04-04T02:00:00+10:30 sec H", "2027-04-04T03:00:00+10:30 sec H",
                         "2027-04-04T04:00:00+10:30 sec H", "2027-04-04T05:00:00+10:30 sec H"});
    QTest::newRow("hourly and half-hourly on a Saturday-night change")
        << calendar({"DTSTART;TZID=America/Nuuk:20270327T200000", "RRULE:FREQ=HOURLY;COUNT=6", "SUMMARY:H",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART;TZID=America/Nuuk:20270327T213000",
                     "RRULE:FREQ=MINUTELY;INTERVAL=30;COUNT=4", "SUMMARY:M"})
        << utc("2027-03-01T00:00:00Z") << 60
        << expectedList({"2027-03-27T20:00:00-02:00 sec H", "2027-03-27T21:00:00-02:00 sec H",
                         "2027-03-27T21:30:00-02:00 sec M", "2027-03-27T22:00:00-02:00 sec H",
                         "2027-03-27T22:00:00-02:00 sec M", "2027-03-27T22:30:00-02:00 sec M",
                         "2027-03-28T00:00:00-01:00 sec H", "2027-03-28T00:00:00-01:00 sec M",
                         "2027-03-28T01:00:00-01:00 sec H"});
    // Rule parts that libical gets wrong: month days from the end in a daily rule (where BYMONTHDAY limits the
    // days), BYSETPOS in a weekly rule (each week's set). The week of DTSTART, a Friday, begins on Monday.
    const QByteArray friday = "DTSTART:20270101T090000Z";
    QTest::newRow("daily on the last day of February")
        << calendar({friday, "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=-1", "SUMMARY:L"}) << utc("2027-01-01T00:00:00Z")
        << 730
        << expectedList({"2027-01-01T09:00:00Z sec L", "2027-02-28T09:00:00Z sec L", "2028-02-29T09:00:00Z sec L"});
    QTest::newRow("weekly, the first and last of Monday, Wednesday and Friday")
        << calendar({friday, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=1,-1;COUNT=4", "SUMMARY:P"})
        << utc("2027-01-01T00:00:00Z") << 365
        << expectedList({"2027-01-01T09:00:00Z sec P", "2027-01-04T09:00:00Z sec P", "2027-01-08T09:00:00Z sec P",
                         "2027-01-11T09:00:00Z sec P"});
    // RANGE=THISANDFUTURE changes that occurrence and every later one: moved by the same days and hours on the
    // series' clock (still 11:00 after the change to summer time), with the instance's title; or, cancelled, ends
    // the series there.
    const QByteArray weekly = "DTSTART;TZID=Europe/Berlin:20270301T100000\nRRULE:FREQ=WEEKLY;COUNT=6\nSUMMARY:Standup";
    const QByteArray fromThe15th = "END:VEVENT\nBEGIN:VEVENT\nUID:1@velmora.test\n"
                                   "RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20270315T100000";
    QTest::newRow("this and future occurrences moved")
        << calendar({weekly, fromThe15th, "DTSTART;TZID=Europe/Berlin:20270316T110000", "SUMMARY:Moved"})
        << utc("2027-02-01T00:00:00Z") << 90
        << expectedList({"2027-03-01T10:00:00+01:00 sec Standup", "2027-03-08T10:00:00+01:00 sec Standup",
                         "2027-03-16T11:00:00+01:00 sec Moved", "2027-03-23T11:00:00+01:00 sec Moved",
                         "2027-03-30T11:00:00+02:00 sec Moved", "2027-04-06T11:00:00+02:00 sec Moved"});
    QTest::newRow("this and future occurrences cancelled")
        << calendar({weekly, fromThe15th, "DTSTART;TZID=Europe/Berlin:20270315T100000", "STATUS:CANCELLED"})
        << utc("2027-02-01T00:00:00Z") << 90
        << expectedList({"2027-03-01T10:00:00+01:00 sec Standup", "2027-03-08T10:00:00+01:00 sec Standup"});
    // Only 28 March lacks 02:30 in Berlin; the days after it have their 02:30 again, in summer time.
    QTest::newRow("daily from before a skipped time")
        << calendar({"DTSTART;TZID=Europe/Berlin:20270325T023000", "RRULE:FREQ=DAILY;COUNT=7", "SUMMARY:Night"})
        << utc("2027-03-01T00:00:00Z") << 60
        << expectedList({"2027-03-25T02:30:00+01:00 sec Night", "2027-03-26T02:30:00+01:00 sec Night",
                         "2027-03-27T02:30:00+01:00 sec Night", "2027-03-28T03:30:00+02:00 sec Night",
                         "2027-03-29T02:30:00+02:00 sec Night", "2027-03-30T02:30:00+02:00 sec Night",
                         "2027-03-31T02:30:00+02:00 sec Night"});
    // Weeks begin on Monday (WKST): the Sunday of DTSTART's week comes first, then every other week's. COUNT
    // counts the Sundays; DTSTART, which the rule does not match, comes on top, as libical and the reference have it.
    QTest::newRow("every other Sunday from a Monday")
        << calendar({"DTSTART:20200323T090000Z", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU;COUNT=4", "SUMMARY:S"})
        << utc("2020-03-01T00:00:00Z") << 365
        << expectedList({"2020-03-23T09:00:00Z sec S", "2020-03-29T09:00:00Z sec S", "2020-04-12T09:00:00Z sec S",
                         "2020-04-26T09:00:00Z sec S", "2020-05-10T09:00:00Z sec S"});
    QTest::newRow("every other Sunday from a Monday, weeks from Sunday")
        << calendar({"DTSTART:20200323T090000Z", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU;WKST=SU", "SUMMARY:S"})
        << utc("2020-03-01T00:00:00Z") << 40
        << expectedList({"2020-03-23T09:00:00Z sec S", "2020-04-05T09:00:00Z sec S"});
    QTest::newRow("past events and a cancelled series")
        << calendar({"DTSTART:20270228T235959Z", "RRULE:FREQ=WEEKLY;COUNT=2", "STATUS:CANCELLED", "SUMMARY:C",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART:20270228T235959Z\nSUMMARY:Past"})
        << utc("2027-03-01T00:00:00Z") << 30 << QStringList();
    QTest::newRow("two calendars in one file")
        << calendar({"DTSTART:20270302T000000Z", "SUMMARY:Later"})
               + calendar({"DTSTART:20270301T000000Z", "SUMMARY:Sooner"})
        << utc("2027-03-01T00:00:00Z") << 30
        << expectedList({"2027-03-01T00:00:00Z sec Sooner", "2027-03-02T00:00:00Z sec Later"});
    QTest::newRow("all-day with a byte-order mark and blank lines before")
        << "\xEF\xBB\xBF\r\n \n" + calendar({"DTSTART;VALUE=DATE:20270301", "RRULE:FREQ=DAILY;COUNT=2", "SUMMARY:A"})
        << utc("2027-02-28T00:00:00Z") << 30
        << expectedList({"2027-03-01T00:00:00 day A", "2027-03-02T00:00:00 day A"});
}

void TestCalendar::occurrences()
{
    QFETCH(QByteArray, document);
    QFETCH(QDateTime, now);
    QFETCH(int, days);
    QFETCH(QStringList, events);

    const CalendarSchedule schedule = scheduleFromCalendar(document, now, days);
    QCOMPARE(schedule.error, QString());
    QCOMPARE(eventLines(schedule.events), events);
}

void TestCalendar::endlessFineRuleIsCutAtTheLimit()
{
    const QByteArray document = calendar({"DTSTART:20270301T000000Z", "RRULE:FREQ=MINUTELY", "SUMMARY:Tick",
                                          "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART:20270301T000030Z"});
    const CalendarSchedule schedule = scheduleFromCalendar(document, utc("2027-03-01T00:00:00Z"), 365);

    // The earliest events are the ones kept: the single one 30 s in, then the minutes up to the limit.
    QCOMPARE(schedule.events.size(), maxCalendarEvents);
    const qint64 start = utc("2027-03-01T00:00:00Z").toMSecsSinceEpoch();
    QCOMPARE(schedule.events.at(0)[QLatin1String("time")].toInteger(), start);
    QCOMPARE(schedule.events.at(1)[QLatin1String("time")].toInteger(), start + 30000);
    QCOMPARE(schedule.events.last()[QLatin1String("time")].toInteger(), start + (maxCalendarEvents - 2) * 60000);
}

void TestCalendar::leftOutEventsAreReported_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("warnings"); // a part of each line, in order

    const QByteArray valid = "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART:20270301T090000Z\nSUMMARY:Valid";
    const QStringList validEvent = expectedList({"2027-03-01T09:00:00Z sec Valid"});
    QTest::newRow("30 February")
        << calendar({"DTSTART:20270230T090000Z", "SUMMARY:Bad", valid}) << validEvent
        << QStringList{QStringLiteral("\"Bad\" (UID 1@velmora.test): DTSTART 20270230T090000Z")};
    QTest::newRow("year 0, yearly") << calendar({"DTSTART:00000301T090000Z", "RRULE:FREQ=YEARLY", valid})
                                    << validEvent << QStringList{QStringLiteral("DTSTART 00000301T090000Z")};
    QTest::newRow("32 January, all-day") << calendar({"DTSTART;VALUE=DATE:20270132", valid}) << validEvent
                                         << QStringList{QStringLiteral("DTSTART 20270132 ")};
    QTest::newRow("hour 25 in a zone") << calendar({"DTSTART;TZID=Europe/Berlin:20270301T250000", valid})
                                       << validEvent << QStringList{QStringLiteral("DTSTART 20270301T250000")};
    QTest::newRow("unreadable start") << calendar({"DTSTART:next Monday", valid}) << validEvent
                                      << QStringList{QStringLiteral("no readable DTSTART")};
    QTest::newRow("EXDATE and RDATE")
        << calendar({"DTSTART:20270301T090000Z", "RRULE:FREQ=DAILY;COUNT=2", "EXDATE:20270229T090000Z",
                     "RDATE:20271301T090000Z", "SUMMARY:Valid"})
        << expectedList({"2027-03-01T09:00:00Z sec Valid", "2027-03-02T09:00:00Z sec Valid"})
        << QStringList{QStringLiteral("EXDATE 20270229T090000Z"), QStringLiteral("RDATE 20271301T090000Z")};
    QTest::newRow("RECURRENCE-ID")
        << calendar({"DTSTART:20270301T090000Z", "RRULE:FREQ=DAILY;COUNT=2", "SUMMARY:Valid",
                     "END:VEVENT\nBEGIN:VEVENT\nUID:1@velmora.test\nRECURRENCE-ID:20270231T090000Z",
                     "DTSTART:20270303T090000Z", "SUMMARY:Moved"})
        << expectedList({"2027-03-01T09:00:00Z sec Valid", "2027-03-02T09:00:00Z sec Valid",
                         "2027-03-03T09:00:00Z sec Moved"})
        << QStringList{QStringLiteral("RECURRENCE-ID 20270231T090000Z")};

    // With a BY part each period is no longer one occurrence, so the count is walked, and the walk is bounded:
    // past the bound that event is left out, and only that one.
    QTest::newRow("COUNT walked past the step bound")
        << calendar({"DTSTART:20150101T090000Z", "RRULE:FREQ=MINUTELY;BYSECOND=0;COUNT=3000000", "SUMMARY:W", valid})
        << validEvent << QStringList{QStringLiteral("\"W\" (UID 1@velmora.test): its rule needs more than 1000000")};
    // Parts that RFC 5545 does not allow with the rule's frequency, which libical expands into a part of what was
    // meant (the first of the year days only); and a rule it allows that libical refuses, whose event is left out
    // whole rather than shown at DTSTART alone.
    const QList<QPair<const char *, const char *>> unexpandable{
        {"FREQ=DAILY;BYYEARDAY=60,61", "BYYEARDAY in a DAILY rule"},
        {"FREQ=MONTHLY;BYWEEKNO=10", "BYWEEKNO in a MONTHLY rule"},
        {"FREQ=WEEKLY;BYMONTHDAY=1", "BYMONTHDAY in a WEEKLY rule"},
        {"FREQ=WEEKLY;BYDAY=1MO", "a numbered BYDAY in a WEEKLY rule"},
        {"FREQ=YEARLY;BYWEEKNO=10;BYDAY=1MO", "a numbered BYDAY in a YEARLY rule"},
        {"FREQ=YEARLY;BYYEARDAY=60;BYDAY=1WE", "libical cannot expand its rule"},
    };
    for (const auto &[rule, line] : unexpandable) {
        QTest::newRow(rule) << calendar({"DTSTART:20270301T090000Z", "RRULE:" + QByteArray(rule), "SUMMARY:Bad", valid})
                            << validEvent << QStringList{QLatin1String(line)};
    }

    QByteArrayList many;
    for (int i = 0; i < 30; ++i)
        many << "END:VEVENT\nBEGIN:VEVENT\nUID:bad@velmora.test\nDTSTART:20270230T090000Z";
    QStringList manyLines(20, QStringLiteral("DTSTART 20270230T090000Z"));
    QTest::newRow("thirty of them")
        << calendar(QByteArrayList{"DTSTART:20270301T090000Z", "SUMMARY:Valid"} + many) << validEvent
        << manyLines + QStringList{QStringLiteral("10 more")};
}

// libical reads an impossible date as written, and expands a rule it cannot walk soundly into some of its
// occurrences; such an event or date is left out, and each is said, never lost in silence, read as some other time
// or cut short, and never at the cost of the other events.
void TestCalendar::leftOutEventsAreReported()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, events);
    QFETCH(QStringList, warnings);

    const CalendarSchedule schedule = scheduleFromCalendar(document, utc("2027-02-01T00:00:00Z"), 60);
    QCOMPARE(schedule.error, QString());
    QCOMPARE(eventLines(schedule.events), events);
    QCOMPARE(schedule.warnings.size(), warnings.size());
    for (qsizetype i = 0; i < warnings.size(); ++i)
        QVERIFY2(schedule.warnings.at(i).contains(warnings.at(i)), qPrintable(schedule.warnings.at(i)));
}

// The converter writes the rest of the schedule and says on standard error what it left out.
void TestCalendar::converterReportsLeftOutEvents()
{
    TemporaryWorkingDirectory directory;
    QFile in(QStringLiteral("in.ics"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(calendar({"DTSTART:20270230T090000Z", "SUMMARY:Bad",
                       "END:VEVENT\nBEGIN:VEVENT\nUID:2@velmora.test\nDTSTART:20270301T090000Z\nSUMMARY:Valid"}));
    in.close();

    QProcess converter;
    converter.start(QStringLiteral(VELMORA_ICS), {QStringLiteral("--now"), QStringLiteral("2027-02-01T00:00:00Z"),
                                                  QStringLiteral("in.ics")});
    QVERIFY(converter.waitForFinished(20000));
    QCOMPARE(converter.exitCode(), 0);
    // Standard error is text: Windows ends its lines with CR LF.
    QCOMPARE(converter.readAllStandardError().replace("\r\n", "\n"),
             QByteArray("velmora-ics: in.ics: event \"Bad\" (UID 1@velmora.test): DTSTART 20270230T090000Z is not a "
                        "valid date or time; the event is left out\n"));
    QCOMPARE(eventLines(QJsonDocument::fromJson(converter.readAllStandardOutput()).array()),
             expectedList({"2027-03-01T09:00:00Z sec Valid"}));
}

void TestCalendar::expansionFromAfar_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("days");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("error"); // the start of the error, or empty for a schedule

    // Sub-daily rules that began years before the window keep the periods counted from DTSTART.
    QTest::newRow("hourly, every fifth hour")
        << calendar({"DTSTART:20200101T083000Z", "RRULE:FREQ=HOURLY;INTERVAL=5", "SUMMARY:H"})
        << utc("2026-12-16T13:27:45Z") << 1
        << expectedList({"2026-12-16T14:30:00Z sec H", "2026-12-16T19:30:00Z sec H", "2026-12-17T00:30:00Z sec H",
                         "2026-12-17T05:30:00Z sec H", "2026-12-17T10:30:00Z sec H"})
        << QString();
    QTest::newRow("minutely, every thousandth minute")
        << calendar({"DTSTART:20200101T083000Z", "RRULE:FREQ=MINUTELY;INTERVAL=1000", "SUMMARY:M"})
        << utc("2026-12-16T13:27:45Z") << 2
        << expectedList({"2026-12-17T00:30:00Z sec M", "2026-12-17T17:10:00Z sec M", "2026-12-18T09:50:00Z sec M"})
        << QString();
    QTest::newRow("secondly, every 30000th second")
        << calendar({"DTSTART:20200101T000013Z", "RRULE:FREQ=SECONDLY;INTERVAL=30000", "SUMMARY:S"})
        << utc("2026-12-16T13:27:45Z") << 1
        << expectedList({"2026-12-16T16:00:13Z sec S", "2026-12-17T00:20:13Z sec S", "2026-12-17T08:40:13Z sec S"})
        << QString();
    // Two million five-minute steps from 2015 end on 5 January 2034: the last three, and nothing after.
    QTest::newRow("COUNT reached decades later")
        << calendar({"DTSTART:20150101T090000Z", "RRULE:FREQ=MINUTELY;INTERVAL=5;COUNT=2000000", "SUMMARY:C"})
        << utc("2034-01-05T19:22:00Z") << 1
        << expectedList({"2034-01-05T19:25:00Z sec C", "2034-01-05T19:30:00Z sec C", "2034-01-05T19:35:00Z sec C"})
        << QString();

    // Exchange names a moved day of an all-day series as midnight in its own zone (an hour before UTC's here).
    const QByteArray london = "BEGIN:VTIMEZONE\nTZID:GMT Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T020000\n"
                              "TZOFFSETFROM:+0100\nTZOFFSETTO:+0000\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n"
                              "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:16010101T010000\nTZOFFSETFROM:+0000\n"
                              "TZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\n"
                              "END:VTIMEZONE\n";
    QTest::newRow("all-day instance moved by Exchange")
        << QByteArray(calendar({"DTSTART;VALUE=DATE:20200402", "RRULE:FREQ=WEEKLY;COUNT=4", "SUMMARY:Trip",
                                "END:VEVENT\nBEGIN:VEVENT\nUID:1@velmora.test",
                                "RECURRENCE-ID;TZID=GMT Standard Time:20200416T000000",
                                "DTSTART;VALUE=DATE:20200417", "SUMMARY:Trip (moved)"}))
               .replace("PRODID:-//Velmora tests//EN\n", "PRODID:-//Velmora tests//EN\n" + london)
        << utc("2020-04-01T00:00:00Z") << 30
        << expectedList({"2020-04-02T00:00:00 day Trip", "2020-04-09T00:00:00 day Trip",
                         "2020-04-17T00:00:00 day Trip (moved)", "2020-04-23T00:00:00 day Trip"})
        << QString();

    // A zone that changes its offset every minute or second would be expanded change by change up to 2582.
    for (const char *frequency : {"MINUTELY", "SECONDLY"}) {
        QTest::newRow(qPrintable(QStringLiteral("zone changing its offset %1").arg(QLatin1String(frequency))))
            << calendar({"DTSTART;TZID=Fast:20270301T090000", "SUMMARY:F"})
                   .replace("PRODID:-//Velmora tests//EN\n",
                            "PRODID:-//Velmora tests//EN\nBEGIN:VTIMEZONE\nTZID:Fast\nBEGIN:STANDARD\n"
                            "DTSTART:19700101T000000\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0100\nRRULE:FREQ="
                                + QByteArray(frequency) + "\nEND:STANDARD\nEND:VTIMEZONE\n")
            << utc("2027-03-01T00:00:00Z") << 1 << QStringList()
            << QStringLiteral("time zone \"Fast\" changes its offset too often");
    }
}

void TestCalendar::expansionFromAfar()
{
    QFETCH(QByteArray, document);
    QFETCH(QDateTime, now);
    QFETCH(int, days);
    QFETCH(QStringList, events);
    QFETCH(QString, error);

    const CalendarSchedule schedule = scheduleFromCalendar(document, now, days);
    QVERIFY2(schedule.error.startsWith(error) && schedule.error.isEmpty() == error.isEmpty(),
             qPrintable(schedule.error));
    QCOMPARE(eventLines(schedule.events), events);
}

void TestCalendar::converterOutputs_data()
{
    QTest::addColumn<QString>("source"); // "file", "-" or "http"
    QTest::addColumn<bool>("toFile");

    QTest::newRow("file to standard output") << QStringLiteral("file") << false;
    QTest::newRow("standard input to -o") << QStringLiteral("-") << true;
    QTest::newRow("http address to -o") << QStringLiteral("http") << true;
}

void TestCalendar::converterOutputs()
{
    QFETCH(QString, source);
    QFETCH(bool, toFile);

    TemporaryWorkingDirectory directory;
    const QByteArray team = dataFile("team.ics");
    QFile::copy(QStringLiteral(VELMORA_TEST_DATA "/team.ics"), QStringLiteral("team.ics"));
    HttpFixture server({HttpFixture::calendar(team)});

    QStringList arguments{QStringLiteral("--now"), QStringLiteral("2027-03-01T00:00:00Z"), QStringLiteral("--days"),
                          QStringLiteral("45")};
    if (toFile)
        arguments += {QStringLiteral("-o"), QStringLiteral("out.json")};
    arguments += source == QLatin1String("file") ? QStringLiteral("team.ics")
                 : source == QLatin1String("-")  ? source
                                                 : server.url();
    QProcess converter;
    QSignalSpy finished(&converter, &QProcess::finished);
    converter.start(QStringLiteral(VELMORA_ICS), arguments);
    if (source == QLatin1String("-")) {
        converter.write(team);
        converter.closeWriteChannel();
    }
    QVERIFY(finished.wait(20000)); // the event loop runs, so the server in this process answers
    QCOMPARE(converter.readAllStandardError(), QByteArray());
    QCOMPARE(converter.exitCode(), 0);

    QByteArray json = converter.readAllStandardOutput();
    if (toFile) {
        QCOMPARE(json, QByteArray());
        QFile out(QStringLiteral("out.json"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        json = out.readAll();
    }
    const QJsonArray events = QJsonDocument::fromJson(json).array();
    QCOMPARE(events.size(), 13);
    QCOMPARE(eventLines(events).first(), expected(QStringLiteral("2027-03-01T09:30:00+01:00 sec Standup")));
    QCOMPARE(eventLines(events).last(), expected(QStringLiteral("2027-04-12T09:30:00+02:00 sec Standup")));
}

void TestCalendar::converterRejects_data()
{
    QTest::addColumn<QByteArray>("document"); // null: no such file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status"); // 1: the source failed; 2: the command line is wrong

    const QByteArray team = dataFile("team.ics");
    QTest::newRow("not a calendar") << QByteArray("[{\"time\": 1900000000000}]\n") << QStringList() << 1;
    QTest::newRow("empty") << QByteArray("") << QStringList() << 1;
    QTest::newRow("truncated within an event") << team.left(team.size() / 2) << QStringList() << 1;
    QTest::newRow("truncated after an event") << team.left(team.indexOf("END:VEVENT") + 12) << QStringList() << 1;
    QTest::newRow("missing file") << QByteArray() << QStringList() << 1;
    QTest::newRow("time without a zone")
        << team << QStringList{QStringLiteral("--now"), QStringLiteral("2027-03-01T09:00:00")} << 2;
    QTest::newRow("no days") << team << QStringList{QStringLiteral("--days"), QStringLiteral("0")} << 2;
    QTest::newRow("unknown option") << team << QStringList{QStringLiteral("--utc")} << 2;
}

void TestCalendar::converterRejects()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, options);
    QFETCH(int, status);

    TemporaryWorkingDirectory directory;
    if (!document.isNull()) {
        QFile in(QStringLiteral("in.ics"));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(document);
    }
    const QByteArray previous = "[{\"time\": 1800000000000, \"title\": \"previous\"}]\n";
    {
        QFile out(QStringLiteral("out.json"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(previous);
    }

    QProcess converter;
    converter.start(QStringLiteral(VELMORA_ICS),
                    options + QStringList{QStringLiteral("-o"), QStringLiteral("out.json"), QStringLiteral("in.ics")});
    QVERIFY(converter.waitForFinished(20000));
    QVERIFY(converter.exitStatus() == QProcess::NormalExit);
    QCOMPARE(converter.exitCode(), status);
    const QByteArray error = converter.readAllStandardError();
    QVERIFY2(error.startsWith("velmora-ics: ") && error.endsWith('\n') && error.count('\n') == 1, error);

    QFile out(QStringLiteral("out.json"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), previous);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), document.isNull() ? 1 : 2); // no temporary left

    if (options.isEmpty() && !document.isNull()) {
        const CalendarSchedule schedule = scheduleFromCalendar(document, QDateTime::currentDateTimeUtc(), 365);
        QVERIFY(!schedule.error.isEmpty());
        QVERIFY(schedule.events.isEmpty());
    }
}

// An address is fetched under the same bounds as the panel's downloads: an answer announcing a gigabyte is refused
// before it is read, with one line that says why, and the output file stays as it was.
void TestCalendar::converterBoundsItsDownload()
{
    TemporaryWorkingDirectory directory;
    const QByteArray previous = "[]\n";
    {
        QFile out(QStringLiteral("out.json"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(previous);
    }
    HttpFixture server({HttpFixture::announcing(qint64(1) << 30, "BEGIN:VCALENDAR\r\n")});

    QProcess converter;
    QSignalSpy finished(&converter, &QProcess::finished);
    converter.start(QStringLiteral(VELMORA_ICS), {QStringLiteral("-o"), QStringLiteral("out.json"), server.url()});
    QVERIFY(finished.wait(20000)); // the event loop runs, so the server in this process answers
    QCOMPARE(converter.exitCode(), 1);
    const QByteArray error = converter.readAllStandardError();
    QVERIFY2(error.startsWith("velmora-ics: ") && error.contains("larger than 16777216 bytes")
                 && error.count('\n') == 1,
             error);
    QFile out(QStringLiteral("out.json"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), previous);
}

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
