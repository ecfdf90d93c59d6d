/*
 * Feeds the same iCalendar documents to Velmora's scheduleFromCalendar and to Python reference
 * scripts, and demands the same occurrences from both. The setup slot runs first and asks the
 * references everything in two batches, one for whole calendars and one for single rules. The data
 * functions then build rows that find their answers again, by row name or by index, so the names,
 * the order of the lists and the time windows must be the same in setup and test. The sub-daily
 * zone rows need no reference, because their expected times come with the cases.
 */
#include "calendar/calendar.h"
#include "scheduleevents.h"
#include "zonechanges.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// A rule and what it comes with, in one event (further events follow an END:VEVENT line).
struct Series
{
    const char *name;
    // Joined with line feeds and set between the SUMMARY and the closing END:VEVENT that
    // calendar() adds, so a series with further events leaves its last event open.
    QByteArrayList lines;
    // The length of the window from each of nows(). It has to be long enough to hold an occurrence
    // at each of them, since a row that expects nothing fails.
    int days;
};

// The TZID is no IANA name, so the offsets have to come from this definition. Both changes fall at
// 01:00 UTC: 03:00 at +0200 in October and 02:00 at +0100 in March. In 2027 the spring change is
// on 28 March.
const QByteArray berlinStandardTime = "BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\n"
                                      "BEGIN:STANDARD\nDTSTART:16010101T030000\nTZOFFSETFROM:+0200\n"
                                      "TZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
                                      "BEGIN:DAYLIGHT\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\n"
                                      "TZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\n"
                                      "END:VTIMEZONE\n";
// The same two instants as in the zone above, 01:00 UTC on the last Sundays of March and October,
// written in local times an hour earlier.
const QByteArray londonStandardTime = "BEGIN:VTIMEZONE\nTZID:GMT Standard Time\n"
                                      "BEGIN:STANDARD\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\n"
                                      "TZOFFSETTO:+0000\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\nEND:STANDARD\n"
                                      "BEGIN:DAYLIGHT\nDTSTART:16010101T010000\nTZOFFSETFROM:+0000\n"
                                      "TZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\n"
                                      "END:VTIMEZONE\n";

QByteArray calendar(const Series &series)
{
    // Both zone definitions go into every document, used or not, so a series can name either
    // without bringing it along.
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Velmora tests//EN\n" + berlinStandardTime + londonStandardTime
           + "BEGIN:VEVENT\nUID:1@velmora.test\nSUMMARY:" + series.name + "\n" + series.lines.join('\n')
           + "\nEND:VEVENT\nEND:VCALENDAR\n";
}

// Every frequency with INTERVAL, COUNT and UNTIL, the BY parts, BYSETPOS, EXDATE, RDATE, overrides, zones of the
// IANA database and of the file across their changes of offset, floating times and all-day events. Sub-daily
// series began long before the windows, so they are resumed, not walked.
const QVector<Series> &allSeries()
{
    // The ends are chosen against the windows of nows(). COUNT=20000 at seven hours from January
    // 2015 lasts until 21 December 2030, past them all, while UNTIL=20271110T000000Z cuts into the
    // last one. Some exceptions are written in another form than the series: EXDATE
    // 20271107T080000Z has to match 09:00 in Berlin in winter, and RECURRENCE-ID 20270329T080000Z
    // has to match 10:00 there in summer. The name is part of the key to the reference's answer,
    // so no two series may share one.
    static const QVector<Series> series{
        {"secondly", {"DTSTART:20261201T000013Z", "RRULE:FREQ=SECONDLY;INTERVAL=997"}, 1},
        {"minutely", {"DTSTART:20200101T083000Z", "RRULE:FREQ=MINUTELY;INTERVAL=100"}, 2},
        {"minutely by hour", {"DTSTART:20200101T090000Z", "RRULE:FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10"}, 2},
        {"hourly", {"DTSTART:20200101T083000Z", "RRULE:FREQ=HOURLY;INTERVAL=5"}, 3},
        {"hourly floating", {"DTSTART:20200101T083000", "RRULE:FREQ=HOURLY;INTERVAL=5"}, 3},
        {"hourly in a file's zone", {"DTSTART;TZID=W. Europe Standard Time:20200101T083000",
                                     "RRULE:FREQ=HOURLY;INTERVAL=7"}, 3},
        {"hourly in an IANA zone", {"DTSTART;TZID=Europe/Berlin:20200101T083000", "RRULE:FREQ=HOURLY;INTERVAL=5"},
         3},
        {"hourly by minute", {"DTSTART:20200101T083000Z", "RRULE:FREQ=HOURLY;INTERVAL=5;BYMINUTE=30,45"}, 3},
        {"hourly counted from long ago", {"DTSTART:20150101T090000Z", "RRULE:FREQ=HOURLY;INTERVAL=7;COUNT=20000"}, 3},
        {"daily counted", {"DTSTART;TZID=America/New_York:20260101T090000", "RRULE:FREQ=DAILY;INTERVAL=3;COUNT=400"},
         30},
        {"daily until", {"DTSTART;TZID=Europe/Berlin:20260320T070000", "RRULE:FREQ=DAILY;UNTIL=20271110T000000Z"},
         30},
        {"daily in the gap of a file's zone", {"DTSTART;TZID=W. Europe Standard Time:20260301T023000",
                                               "RRULE:FREQ=DAILY"}, 20},
        {"daily in the gap of an IANA zone", {"DTSTART;TZID=Europe/Berlin:20260301T023000", "RRULE:FREQ=DAILY"}, 20},
        {"daily floating", {"DTSTART:20260301T023000", "RRULE:FREQ=DAILY"}, 20},
        {"daily in the repeated hour", {"DTSTART;TZID=America/New_York:20261001T013000", "RRULE:FREQ=DAILY"}, 20},
        {"weekly", {"DTSTART;TZID=America/New_York:20200107T183000", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH"},
         60},
        {"weekly until", {"DTSTART;TZID=Europe/London:20260105T080000",
                          "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20271111T000000Z"}, 40},
        // Weeks counted by WKST (Monday unless given) from the week that holds DTSTART, whatever its weekday.
        {"every other Sunday from a Monday", {"DTSTART:20261221T090000Z", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU"},
         120},
        {"every third weekend from a Wednesday, counted",
         {"DTSTART;TZID=Europe/Berlin:20261223T100000", "RRULE:FREQ=WEEKLY;INTERVAL=3;BYDAY=SA,SU;COUNT=40"}, 300},
        {"every other week from Sunday, WKST after BYDAY",
         {"DTSTART:20261221T090000Z", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU;WKST=SU"}, 120},
        {"every other week from Wednesday", {"DTSTART;TZID=America/New_York:20261221T183000",
                                             "RRULE:FREQ=WEEKLY;INTERVAL=2;WKST=WE;BYDAY=MO,TU"}, 120},
        {"all-day every other Sunday and Wednesday", {"DTSTART;VALUE=DATE:20261221",
                                                      "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE"}, 120},
        {"monthly last Friday", {"DTSTART;TZID=Europe/Berlin:20200131T100000", "RRULE:FREQ=MONTHLY;BYDAY=-1FR"}, 120},
        {"monthly on the 31st", {"DTSTART:20200131T120000Z", "RRULE:FREQ=MONTHLY;BYMONTHDAY=31"}, 120},
        {"monthly last workday", {"DTSTART;TZID=GMT Standard Time:20200131T090000",
                                  "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"}, 120},
        {"monthly second and third", {"DTSTART:20200101T070000Z",
                                      "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=MO,TU,WE;BYSETPOS=2,3;COUNT=100"}, 120},
        {"yearly fourth Thursday", {"DTSTART;TZID=America/New_York:20201126T120000",
                                    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=4TH"}, 400},
        {"yearly week number", {"DTSTART:20200511T080000Z", "RRULE:FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO"}, 400},
        {"yearly day number", {"DTSTART:20200101T080000Z", "RRULE:FREQ=YEARLY;INTERVAL=2;BYYEARDAY=1,100,-1"}, 800},
        {"all-day weekly", {"DTSTART;VALUE=DATE:20200106", "RRULE:FREQ=WEEKLY;BYDAY=MO,FR"}, 30},
        {"all-day end of February", {"DTSTART;VALUE=DATE:20200229", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1"},
         400},
        {"EXDATE and RDATE", {"DTSTART;TZID=Europe/Berlin:20261201T090000", "RRULE:FREQ=DAILY;COUNT=400",
                              "EXDATE;TZID=Europe/Berlin:20261217T090000,20270328T090000",
                              "EXDATE:20271107T080000Z", "RDATE;TZID=Europe/Berlin:20261219T150000,20270329T150000"},
         30},
        {"moved and cancelled instances",
         {"DTSTART;TZID=Europe/Berlin:20261207T100000", "RRULE:FREQ=WEEKLY;COUNT=60", "END:VEVENT",
          "BEGIN:VEVENT\nUID:1@velmora.test\nSUMMARY:moved\nRECURRENCE-ID;TZID=Europe/Berlin:20261221T100000",
          "DTSTART;TZID=Europe/Berlin:20261222T110000", "END:VEVENT",
          "BEGIN:VEVENT\nUID:1@velmora.test\nRECURRENCE-ID;TZID=Europe/Berlin:20261228T100000",
          "DTSTART;TZID=Europe/Berlin:20261228T100000", "STATUS:CANCELLED", "END:VEVENT",
          "BEGIN:VEVENT\nUID:1@velmora.test\nSUMMARY:moved in spring\nRECURRENCE-ID:20270329T080000Z",
          "DTSTART:20270330T090000Z"},
         30},
        {"all-day instance moved by Exchange",
         {"DTSTART;VALUE=DATE:20261201", "RRULE:FREQ=WEEKLY;COUNT=60", "END:VEVENT",
          "BEGIN:VEVENT\nUID:1@velmora.test\nSUMMARY:moved\nRECURRENCE-ID;TZID=GMT Standard Time:20261215T000000",
          "DTSTART;VALUE=DATE:20261216", "END:VEVENT",
          "BEGIN:VEVENT\nUID:1@velmora.test\nSUMMARY:moved in spring\n"
          "RECURRENCE-ID;TZID=GMT Standard Time:20270330T000000",
          "DTSTART;VALUE=DATE:20270331"},
         30},
    };
    return series;
}

// Before and after the changes of offset in Europe and in America.
const QVector<QDateTime> &nows()
{
    // The second is 2 hours 50 minutes before Europe's change at 01:00 UTC on 28 March 2027, the
    // third 18 hours before New York's at 06:00 UTC on 7 November. The first stands in winter,
    // with no change near.
    static const QVector<QDateTime> values{
        QDateTime::fromString(QStringLiteral("2026-12-16T13:27:45Z"), Qt::ISODate),
        QDateTime::fromString(QStringLiteral("2027-03-27T22:10:00Z"), Qt::ISODate),
        QDateTime::fromString(QStringLiteral("2027-11-06T12:00:00Z"), Qt::ISODate),
    };
    return values;
}

// Where Velmora gives the RFC's answer and the reference does not, by row name.
const QHash<QString, QString> &knownDifferences()
{
    // A key must be exactly what rowName() gives, or the row is compared as any other. Here 01:30
    // in New York on 7 November 2027 is both 05:30 and 06:30 UTC; Velmora takes 05:30.
    static const QHash<QString, QString> reasons{
        {QStringLiteral("daily in the repeated hour at 2027-11-06T12:00:00Z"),
         QStringLiteral("a local time that occurs twice is its first occurrence (RFC 5545, 3.3.5); the reference "
                        "takes the second")},
    };
    return reasons;
}

// Rules from 2027-01-01T09:00Z over two years: each family that libical once got wrong, then random ones.
const QByteArray ruleStart = "20270101T090000Z";
// The same instant as ruleStart, and to be changed together with it: a COUNT is then used up from
// the start of the window and not before it.
const QDateTime ruleNow = QDateTime::fromString(QStringLiteral("2027-01-01T09:00:00Z"), Qt::ISODate);
// Reaches from 1 January 2027 to 31 December 2028, so that February is seen with 28 and with 29
// days.
constexpr int ruleDays = 730;

// These stand at the front of the rules whatever the seed, so each run checks them.
const QByteArrayList fixedRules{
    "FREQ=DAILY;BYMONTHDAY=-1",
    "FREQ=DAILY;BYMONTHDAY=1,15,-1",
    "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=-1",
    "FREQ=HOURLY;INTERVAL=5;BYMONTHDAY=-2,-1",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=1,-1",
    "FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=-1",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH,SA;BYSETPOS=2;COUNT=20",
    "FREQ=WEEKLY;BYDAY=MO,TH;BYHOUR=8,18;BYSETPOS=-1,2;UNTIL=20270601T000000Z",
};

// A rule of random parts, as RFC 5545 allows them with its frequency. Left out: the readings the RFC leaves open,
// which Velmora keeps as libical has them (a yearly rule with BYMONTHDAY and no BYMONTH, BYWEEKNO without BYDAY,
// the weeks that straddle a new year), and parts that could rule each other out: dateutil looks for a first match
// up to the year 9999, day by day.
QByteArray randomRule(QRandomGenerator &random)
{
    // bounded(100) gives 0 to 99, so chance(30) holds for 0 to 29. Each draw moves the generator
    // on: adding, removing or reordering one anywhere in this function makes a noted seed give
    // other rules.
    const auto chance = [&](int percent) { return int(random.bounded(100)) < percent; };
    // Up to most of the values, without repeats, after the given first one (0: none).
    const auto some = [&](const QList<int> &values, int most, int first = 0) {
        // A first of 0 only holds the place and is left out of the text below, so 0 can't be one
        // of the values. A value drawn twice is dropped, not drawn again: from 8, 9 and 17 with
        // most 2, the draws 9 and 9 give "9". At least one value comes out, and a given first is
        // there in addition to the draws.
        QList<int> picked{first};
        for (int n = 1 + int(random.bounded(most)); n > 0; --n) {
            const int value = values.at(int(random.bounded(int(values.size()))));
            if (!picked.contains(value))
                picked << value;
        }
        QByteArrayList texts;
        for (const int value : std::as_const(picked)) {
            if (value != 0)
                texts << QByteArray::number(value);
        }
        return texts.join(',');
    };
    static const QByteArrayList weekdays{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    const QByteArrayList frequencies{"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    const QByteArray frequency = frequencies.at(int(random.bounded(int(frequencies.size()))));
    const bool daily = frequency == "DAILY";
    const bool weekly = frequency == "WEEKLY";
    const bool yearly = frequency == "YEARLY";
    QByteArrayList parts{"FREQ=" + frequency};
    // An INTERVAL of months could miss every BYMONTH.
    const bool interval = chance(40);
    // bounded(3) gives 0 to 2, so the interval is 1 to 3; an INTERVAL=1 written out must change
    // nothing.
    if (interval)
        parts << "INTERVAL=" + QByteArray::number(1 + random.bounded(3));
    bool byMonth = false;
    bool byDay = false;
    bool byMonthDay = false;
    bool mixedMonthDays = false;
    // For example, INTERVAL=3 from January visits January, April, July and October, and BYMONTH=2
    // would never match.
    if (!(interval && frequency == "MONTHLY") && chance(30)) {
        parts << "BYMONTH=" + some({1, 2, 3, 4, 6, 9, 12}, 3);
        byMonth = true;
    }
    // The RFC has BYWEEKNO in yearly rules only. The weeks drawn lie clear of the new year, and
    // the conditions further down keep month days and year days away from it.
    const bool byWeekNo = yearly && !byMonth && chance(15);
    if (byWeekNo)
        parts << "BYWEEKNO=" + some({2, 10, 20, 30}, 2);
    if (!weekly && !byWeekNo && chance(45)) {
        // One of these days exists in every month, so the rule has matches even if the other days
        // drawn do not: "15,31" still finds the 15th in February. Weekly rules get no BYMONTHDAY,
        // as the RFC forbids it there.
        const int always = QList<int>{1, 15, -1}.at(int(random.bounded(3)));
        const QByteArray days = some({1, 2, 15, 28, 29, 30, 31, -1, -2, -3, -7, -28, -31}, 2, always);
        parts << "BYMONTHDAY=" + days;
        byMonthDay = true;
        // Each day counted from the end brings one minus sign, so fewer signs than days means both
        // kinds are present. "15,-1" has one sign for two days and is mixed; "-1,-3" has two for
        // two and is not.
        mixedMonthDays = days.contains('-') && days.split(',').size() > days.count('-');
    }
    const bool byYearDay = yearly && !byMonth && !byMonthDay && !byWeekNo && chance(15);
    if (byYearDay)
        parts << "BYYEARDAY=" + some({1, 2, 60, 100, 200, 365, 366, -1, -100}, 3);
    // A week number always brings a BYDAY, since the rule without one is among the readings left
    // out.
    if (byWeekNo || chance(50)) {
        QByteArrayList days;
        // The RFC allows numbered weekdays in monthly and yearly rules only, and not beside
        // BYWEEKNO. Beside month days they could exclude each other: the second Monday is the 8th
        // to the 14th, so BYDAY=2MO never meets BYMONTHDAY=1.
        const bool numbered = (frequency == "MONTHLY" || yearly) && !byWeekNo && !byMonthDay && !byYearDay
                              && chance(40);
        for (int n = 1 + int(random.bounded(3)); n > 0; --n) {
            const QByteArray day = weekdays.at(int(random.bounded(7)));
            const QByteArray number =
                numbered ? QByteArray::number(QList<int>{1, 2, 3, 4, -1, -2}.at(int(random.bounded(6)))) : "";
            // Compared with its number, so 1MO and -1MO can stand together while a second 1MO is
            // dropped.
            if (!days.contains(number + day))
                days << number + day;
        }
        parts << "BYDAY=" + days.join(',');
        byDay = true;
    }
    // Gives the yearly rule the month it needs to have only one reading. The days 1, 15 and -1
    // exist in each of these months, so the rule still matches.
    if (yearly && byMonthDay && !byMonth)
        parts << "BYMONTH=" + some({2, 5, 11}, 2);
    // Replaces the hour of DTSTART, whose minute and second stay: BYHOUR=8,17 gives 08:00 and
    // 17:00 on each day. On the first day 08:00 lies before DTSTART and must not appear.
    const bool byHour = chance(15);
    if (byHour)
        parts << "BYHOUR=" + some({8, 9, 17}, 2);
    // Not yet sound, so not drawn: BYSETPOS in a daily, monthly or yearly rule with BYHOUR (libical picks among
    // the days, not the times) or with one day named from both ends (-1 and 28 in February, counted twice).
    if ((byDay || byMonthDay || daily) && (weekly || (!byHour && !mixedMonthDays)) && chance(30))
        parts << "BYSETPOS=" + some({1, 2, 3, -1, -2}, 2, random.bounded(2) ? 1 : -1);
    // The RFC allows COUNT or UNTIL, not both, hence the else. UNTIL falls 30 to 629 days after
    // the start, inside the window, so the end of the series is checked too. It is a midnight:
    // UNTIL=20270131T000000Z leaves out 09:00 on that day.
    if (chance(25))
        parts << "COUNT=" + QByteArray::number(1 + random.bounded(40));
    else if (chance(30))
        parts << "UNTIL="
                     + ruleNow.addDays(30 + random.bounded(600))
                           .toString(QStringLiteral("yyyyMMdd'T'000000'Z'"))
                           .toLatin1();
    // The first day of the week decides which weeks an INTERVAL skips and from which day BYSETPOS
    // counts.
    if (weekly && chance(30))
        parts << "WKST=" + weekdays.at(int(random.bounded(7)));
    return parts.join(';');
}

QByteArray ruleCalendar(const QByteArray &rule)
{
    // DTSTART is in UTC, so neither a zone definition nor the zone of the test run moves an
    // occurrence.
    return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Velmora tests//EN\nBEGIN:VEVENT\nUID:1@velmora.test\nSUMMARY:R\n"
           "DTSTART:" + ruleStart + "\nRRULE:" + rule + "\nEND:VEVENT\nEND:VCALENDAR\n";
}

// The answers of a reference script in this folder, one per case.
QJsonArray referenceAnswers(const char *script, const QJsonArray &cases)
{
    QProcess python;
    // The interpreter that Debian installs the references for, whatever else PATH offers.
    // -B: the shared module is imported from the source tree, which gets no bytecode written into it.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-B"), QStringLiteral(VELMORA_TEST_SOURCE "/") + QLatin1String(script)});
    // An empty array stands for every kind of failure here. The caller compares the number of
    // answers with the number of cases, so it can't pass unnoticed.
    if (!python.waitForStarted())
        return {};
    python.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Lets the script see the end of its input once everything is written; without it, a script
    // that reads to the end would wait until the timeout.
    python.closeWriteChannel();
    // All cases go through one process, which gets two minutes for them. If it takes longer, the
    // destructor of QProcess kills it on return.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("%s: %s", script, python.readAllStandardError().constData());
        return {};
    }
    // Output that is not JSON parses to a null document, whose array is empty, so it ends like the
    // failures above.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

QString rowName(const Series &series, const QDateTime &now)
{
    // The times are in UTC and end in "Z". The text is both the row's tag and the key to its
    // answer, so changing its form also means changing the keys of knownDifferences().
    return QLatin1String(series.name) + QStringLiteral(" at ") + now.toString(Qt::ISODate);
}

} // namespace

// The same calendars through Velmora and through python3-recurring-ical-events, at several times: the same
// occurrences on both sides. Run in a zone with summer time, so floating times and dates cross its changes too.
class TestCalendarReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameOccurrences_data();
    void sameOccurrences();
    void zoneChanges_data();
    void zoneChanges();
    void subDailyZoneChanges_data();
    void subDailyZoneChanges();
    void ruleParts_data();
    void ruleParts();

private:
    // By row name, for the series and the daily zone changes alike. A value is an array of
    // occurrence lines, or an object with an "error" text.
    QHash<QString, QJsonValue> reference;
    // Filled once in initTestCase(); rows hold indexes into it, so its order must not change
    // afterwards.
    QList<ZoneChanges::Case> sweep;
    quint32 seed = 0;
    QByteArrayList rules;
    // Parallel to rules: the answer at an index belongs to the rule at the same index.
    QJsonArray ruleReference;
};

void TestCalendarReference::initTestCase()
{
    QJsonArray cases;
    QStringList names;
    for (const Series &series : allSeries()) {
        for (const QDateTime &now : nows()) {
            cases.append(QJsonObject{{QStringLiteral("document"), QString::fromUtf8(calendar(series))},
                                     {QStringLiteral("now"), now.toMSecsSinceEpoch()},
                                     {QStringLiteral("days"), series.days}});
            // Appended in step with cases, since the answers come back by position and are matched
            // to names by it.
            names += rowName(series, now);
        }
    }
    for (const QByteArray &zone : ZoneChanges::sweptZones(3))
        sweep += ZoneChanges::casesOf(zone, {1995, 2027, 2040});
    for (const ZoneChanges::Case &change : std::as_const(sweep)) {
        // The window starts one day before the first expected time and lasts six. zoneChanges()
        // must give Velmora the same one, or the two sides answer different questions.
        cases.append(QJsonObject{{QStringLiteral("document"), QString::fromUtf8(change.document)},
                                 {QStringLiteral("now"), change.expected.first() - 86400 * 1000},
                                 {QStringLiteral("days"), 6}});
        names += QString::fromUtf8(change.name);
    }
    const QJsonArray results = referenceAnswers("calendarreference.py", cases);
    // Has to come before the loop, which takes a name for each answer. A failure here or further
    // down ends the setup, and QtTest then runs none of the tests.
    QCOMPARE(results.size(), cases.size());
    for (qsizetype i = 0; i < results.size(); ++i)
        reference.insert(names.at(i), results.at(i));

    bool seedGiven = false;
    // A variable that is unset, no decimal number or too large for 32 bits leaves seedGiven false,
    // and a fresh seed is drawn.
    seed = qEnvironmentVariable("VELMORA_RULE_SEED").toUInt(&seedGiven);
    if (!seedGiven)
        seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    rules = fixedRules;
    // Goes on until 400 new rules have joined the fixed ones. Repeats are told by their text, so
    // BYDAY=MO,TU and BYDAY=TU,MO count as two rules.
    while (rules.size() < fixedRules.size() + 400) {
        const QByteArray rule = randomRule(random);
        if (!rules.contains(rule))
            rules << rule;
    }
    QJsonArray ruleCases;
    for (const QByteArray &rule : std::as_const(rules)) {
        ruleCases.append(QJsonObject{{QStringLiteral("start"), QString::fromLatin1(ruleStart)},
                                     {QStringLiteral("rule"), QString::fromLatin1(rule)},
                                     {QStringLiteral("now"), ruleNow.toMSecsSinceEpoch()},
                                     {QStringLiteral("days"), ruleDays}});
    }
    ruleReference = referenceAnswers("rulereference.py", ruleCases);
    QCOMPARE(ruleReference.size(), ruleCases.size());
}

void TestCalendarReference::sameOccurrences_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("days");

    for (const Series &series : allSeries()) {
        for (const QDateTime &now : nows())
            QTest::newRow(qPrintable(rowName(series, now))) << calendar(series) << now << series.days;
    }
}

void TestCalendarReference::sameOccurrences()
{
    QFETCH(QByteArray, document);
    QFETCH(QDateTime, now);
    QFETCH(int, days);

    const QString row = QString::fromUtf8(QTest::currentDataTag());
    const QJsonValue expected = reference.value(row);
    // A row without an answer gives a null value and fails here too, with an empty text.
    QVERIFY2(expected.isArray(), qPrintable(expected[QLatin1String("error")].toString()));
    QStringList expectedEvents;
    for (const QJsonValue &line : expected.toArray())
        expectedEvents += line.toString();
    // Both sides are sorted as text, so the order of events at the same time does not matter,
    // while a missing or doubled event still shows.
    expectedEvents.sort();
    QVERIFY2(!expectedEvents.isEmpty(), "a row whose window holds nothing compares nothing");

    const CalendarSchedule schedule = scheduleFromCalendar(document, now, days);
    QCOMPARE(schedule.error, QString());
    // An expected failure applies to the next check, so it is set only after the error has been
    // compared. Should the two sides agree one day, QtTest reports the unexpected pass as a
    // failure and the entry has to go.
    if (knownDifferences().contains(row))
        QEXPECT_FAIL("", qPrintable(knownDifferences().value(row)), Continue);
    QStringList events = eventLines(schedule.events);
    events.sort();
    QCOMPARE(events, expectedEvents);
}

void TestCalendarReference::zoneChanges_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < sweep.size(); ++i)
        QTest::newRow(sweep.at(i).name.constData()) << int(i);
}

// Daily events at the skipped and repeated local times of the zones' changes, before and after 2037: the rule in
// docs/calendars.md, and the reference's times up to 2037 except where that rule parts from it.
void TestCalendarReference::zoneChanges()
{
    QFETCH(int, index);
    const ZoneChanges::Case &change = sweep.at(index);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(change.expected.first() - 86400 * 1000, Qt::UTC);

    QList<qint64> times;
    for (const QJsonValue &event : scheduleFromCalendar(change.document, now, 6).events)
        times << event[QLatin1String("time")].toInteger();
    // Compared unsorted, so the events must also come in the order of their times.
    QCOMPARE(times, change.expected);

    QList<qint64> referenceTimes;
    // A line starts with the time in milliseconds, followed by a space. An error object in place
    // of the array gives no times at all and fails the last comparison.
    for (const QJsonValue &line : reference.value(QString::fromUtf8(change.name)).toArray())
        referenceTimes << line.toString().section(QLatin1Char(' '), 0, 0).toLongLong();
    // The reference reads a repeated time in standard time, mostly its second occurrence.
    QList<qint64> expected = change.expected;
    // Admits just one other reading, on the day of the change: the time later by repeatedBy, which
    // is in seconds. With 3600, an expected 05:30 UTC becomes 06:30. A reference that differs in
    // another way still fails below.
    if (referenceTimes.value(change.changeDay) != expected.at(change.changeDay))
        expected[change.changeDay] += change.repeatedBy * 1000;
    // Concerns the cases of 2040, and only the comparison with the reference; Velmora's own times
    // were checked above without exception.
    if (QDateTime::fromMSecsSinceEpoch(change.expected.first(), Qt::UTC).date().year() > 2037)
        QEXPECT_FAIL("", "the reference's zones (pytz) end with the zone files' tables in 2037", Continue);
    QCOMPARE(referenceTimes, expected);
}

void TestCalendarReference::subDailyZoneChanges_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QList<qint64>>("expected");
    // The rows carry their own documents and expected times, as nothing here has to be sent to a
    // reference beforehand.
    for (const QByteArray &zone : ZoneChanges::sweptZones(3)) {
        for (const ZoneChanges::Step step : {ZoneChanges::Step::Hourly, ZoneChanges::Step::Quarterly}) {
            for (const ZoneChanges::Case &change : ZoneChanges::casesOf(zone, {1995, 2027, 2040}, step))
                QTest::newRow(change.name.constData()) << change.document << change.expected;
        }
    }
}

// Hourly and quarter-hourly events through the zones' changes (half an hour in Lord Howe, on a Saturday night in
// Nuuk, two hours in Troll): stepped on the wall clock, each time read by docs/calendars.md's rule.
void TestCalendarReference::subDailyZoneChanges()
{
    QFETCH(QByteArray, document);
    QFETCH(QList<qint64>, expected);
    // Three days from one day before the first time leave two days for the steps through the
    // change.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(expected.first() - 86400 * 1000, Qt::UTC);
    const CalendarSchedule schedule = scheduleFromCalendar(document, now, 3);
    QCOMPARE(schedule.error, QString());
    QCOMPARE(schedule.warnings, QStringList());
    QList<qint64> times;
    for (const QJsonValue &event : schedule.events)
        times << event[QLatin1String("time")].toInteger();
    QCOMPARE(times, expected);
}

void TestCalendarReference::ruleParts_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < rules.size(); ++i)
        QTest::newRow(rules.at(i).constData()) << int(i);
}

// The parts of rules, alone and together, against python3-dateutil's rrule: the families libical drops or invents
// occurrences in (month days from the end in daily rules, BYSETPOS in weekly ones), then rules drawn at random
// (VELMORA_RULE_SEED repeats a draw).
void TestCalendarReference::ruleParts()
{
    QFETCH(int, index);
    const QByteArray &rule = rules.at(index);
    const QJsonValue expected = ruleReference.at(index);
    // Goes into each failure text, so that a rule drawn at random can be drawn again with the same
    // seed.
    const QByteArray repeat = "rule " + rule + ", drawn with VELMORA_RULE_SEED=" + QByteArray::number(seed);
    QVERIFY2(expected.isArray(), qPrintable(expected[QLatin1String("error")].toString() + QLatin1Char(' ')
                                           + QString::fromLatin1(repeat)));
    QList<qint64> expectedTimes;
    for (const QJsonValue &time : expected.toArray())
        expectedTimes << time.toInteger();

    const CalendarSchedule schedule = scheduleFromCalendar(ruleCalendar(rule), ruleNow, ruleDays);
    QVERIFY2(schedule.error.isEmpty() && schedule.warnings.isEmpty(),
             qPrintable(schedule.error + schedule.warnings.join(QLatin1Char(' ')) + QLatin1Char(' ')
                        + QString::fromLatin1(repeat)));
    QList<qint64> times;
    for (const QJsonValue &event : schedule.events)
        times << event[QLatin1String("time")].toInteger();
    // Order and repeats count as well. If an occurrence merely comes twice, both lists stay empty
    // and the numbers tell it, as in "3 of 2 occurrences".
    if (times != expectedTimes) {
        QStringList missing;
        QStringList extra;
        for (const qint64 time : std::as_const(expectedTimes)) {
            if (!times.contains(time))
                missing << QDateTime::fromMSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate);
        }
        for (const qint64 time : std::as_const(times)) {
            if (!expectedTimes.contains(time))
                extra << QDateTime::fromMSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate);
        }
        // Five times of each kind at most, since a rule may have hundreds in two years.
        QFAIL(qPrintable(QStringLiteral("%1 of %2 occurrences; missing %3; not in the rule %4; %5")
                             .arg(times.size())
                             .arg(expectedTimes.size())
                             .arg(missing.mid(0, 5).join(QLatin1Char(' ')), extra.mid(0, 5).join(QLatin1Char(' ')),
                                  QString::fromLatin1(repeat))));
    }
}

// Runs without a GUI or a display; the core application it creates is enough for QProcess.
QTEST_GUILESS_MAIN(TestCalendarReference)
#include "tst_calendarreference.moc"
