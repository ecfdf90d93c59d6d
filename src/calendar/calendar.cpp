#include "calendar.h"
#include "calendarzones.h"
#include "schedule/calendardocument.h"

#include <QJsonObject>
#include <QSet>

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// Steps through one rule before its walk is given up as an error (a COUNT series from long ago that matches through
// BY parts, a rule that matches almost nothing): a schedule that silently missed events would be worse than none.
constexpr int maxRuleSteps = 1000000;

// libical keeps INTERVAL in a short.
constexpr int maxInterval = 32767;

// A sub-daily rule is resumed this long before the window: under a change back from summer time, a later wall time
// can be an earlier instant.
constexpr qint64 restartMarginMsecs = 3 * 3600 * 1000;

// A real zone changes its offset a few times a year; libical keeps every change from an observance's start up to
// the year 2582 in memory, so a zone that asks for more (a change every minute) is refused.
constexpr int maxZoneChanges = 10000;
constexpr int lastZoneYear = 2582;

struct Occurrence
{
    qint64 msecs;
    bool allDay;
    QString title;
};

struct ComponentFree
{
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};

struct IteratorFree
{
    void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
};

// A TZID names a VTIMEZONE of the document or, as many web services and hand-written files do, an IANA zone.
icaltimezone *zoneNamed(icalcomponent *calendar, const char *tzid)
{
    if (!tzid)
        return nullptr;
    if (icaltimezone *zone = icalcomponent_get_timezone(calendar, tzid))
        return zone;
    if (icaltimezone *zone = shippedCalendarZone(tzid))
        return zone;
    if (icaltimezone *zone = icaltimezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    return icaltimezone_get_builtin_timezone(tzid);
}

// The property's time with its zone attached. A date, a UTC time and a time without TZID are taken as they are;
// a TZID that names no zone leaves the time floating, that is, in the local zone.
icaltimetype zonedTime(icalcomponent *calendar, icalproperty *property, icaltimetype time)
{
    if (time.is_date || icaltime_is_utc(time))
        return time;
    icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    time.zone = tzid ? zoneNamed(calendar, icalparameter_get_tzid(tzid)) : nullptr;
    return time;
}

int utcOffsetAt(icaltimezone *zone, qint64 secs)
{
    icaltimetype utc = icaltime_from_timet_with_zone(time_t(secs), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &utc, &daylight);
}

// A zoned time in seconds since the epoch. As RFC 5545 reads such values, a local time that a change to summer
// time skips takes the offset from before the change, and one that a change back repeats is its first occurrence;
// libical alone takes the offset from after the change for a skipped time in a zone the file defines, and the
// second occurrence of a repeated one.
qint64 zonedSecs(const icaltimetype &time)
{
    auto *zone = const_cast<icaltimezone *>(time.zone);
    const qint64 guess = icaltime_as_timet_with_zone(time, zone);
    constexpr qint64 epochDay = 2440588; // 1 January 1970 as a Julian day
    const qint64 wall = (QDate(time.year, time.month, time.day).toJulianDay() - epochDay) * 86400
                        + time.hour * 3600 + time.minute * 60 + time.second;
    // Both cases show as an offset other than the one in effect shortly before; so does a time just after a change.
    const int before = utcOffsetAt(zone, guess - 12 * 3600);
    if (wall - guess == before)
        return guess;
    const int after = utcOffsetAt(zone, guess + 12 * 3600);
    const qint64 early = wall - before;
    const qint64 late = wall - after;
    return utcOffsetAt(zone, early) == before || utcOffsetAt(zone, late) != after ? early : late;
}

// Dates and floating times are read in the local zone, as the calendar applications that wrote them show them.
qint64 msecsOf(const icaltimetype &time)
{
    const QDate date(time.year, time.month, time.day);
    if (time.is_date)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    if (!time.zone)
        return QDateTime(date, QTime(time.hour, time.minute, time.second), Qt::LocalTime).toMSecsSinceEpoch();
    return zonedSecs(time) * 1000;
}

// The same instant as a time of the kind start is (date, floating or zoned), for starting a rule there.
icaltimetype sameKindAs(const icaltimetype &start, qint64 msecs)
{
    if (start.zone) {
        icaltimetype time = icaltime_from_timet_with_zone(time_t(msecs / 1000), 0, start.zone);
        time.zone = start.zone;
        return time;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    icaltimetype time = start;
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    if (!start.is_date) {
        time.hour = local.time().hour();
        time.minute = local.time().minute();
        time.second = local.time().second();
    }
    return time;
}

QString uidOf(icalcomponent *event)
{
    const char *uid = icalcomponent_get_uid(event);
    return uid ? QString::fromUtf8(uid) : QString();
}

QString overrideKey(const QString &uid, qint64 msecs)
{
    return uid + QLatin1Char('\n') + QString::number(msecs);
}

QString dayKey(const QString &uid, const icaltimetype &time)
{
    return uid + QLatin1Char('\n') + QDate(time.year, time.month, time.day).toString(Qt::ISODate);
}

bool isSubDaily(icalrecurrencetype_frequency frequency)
{
    return frequency == ICAL_SECONDLY_RECURRENCE || frequency == ICAL_MINUTELY_RECURRENCE
           || frequency == ICAL_HOURLY_RECURRENCE;
}

bool hasByParts(const icalrecurrencetype &rule)
{
    for (const short *part : {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
                              rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos}) {
        if (part[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return true;
    }
    return false;
}

struct RulePosition
{
    icaltimetype periodStart;
    qint64 periodsBefore;
};

// A stride of whole INTERVAL periods, taken as one step of libical's own iterator.
struct Stride
{
    icalrecurrencetype_frequency frequency;
    int units;
    qint64 periods;
};

// Strides for a sub-daily rule, longest first: in hours while they hold whole periods (an hour is 3600 seconds in
// every arithmetic libical uses, a day is not), then in the rule's own unit, shrinking down to one period.
std::vector<Stride> stridesOf(const icalrecurrencetype &rule)
{
    const qint64 interval = std::max<int>(1, rule.interval);
    const qint64 unitSecs = rule.freq == ICAL_SECONDLY_RECURRENCE   ? 1
                            : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                                    : 3600;
    const qint64 period = unitSecs * interval;
    const qint64 blockHours = period / std::gcd(period, qint64(3600)); // the fewest hours holding whole periods
    const qint64 blockPeriods = blockHours * 3600 / period;
    std::vector<Stride> strides;
    const auto add = [&](icalrecurrencetype_frequency frequency, qint64 unitsPerStep, qint64 periodsPerStep,
                         qint64 most) {
        for (qint64 multiple = most; multiple >= 1; multiple = multiple == 1 ? 0 : qint64(std::sqrt(multiple)))
            strides.push_back({frequency, int(multiple * unitsPerStep), multiple * periodsPerStep});
    };
    add(ICAL_HOURLY_RECURRENCE, blockHours, blockPeriods, maxInterval / blockHours);
    add(rule.freq, interval, 1, std::min(blockPeriods, maxInterval / interval));
    return strides;
}

// The last INTERVAL period of a sub-daily rule that begins no later than target. libical adds hours, minutes and
// seconds as wall-clock fields or as elapsed time depending on the zone, so the periods are counted by libical
// itself, in the longest strides it takes first.
RulePosition lastPeriodBefore(const icalrecurrencetype &rule, const icaltimetype &start, qint64 target)
{
    RulePosition position{start, 0};
    for (const Stride &stride : stridesOf(rule)) {
        icalrecurrencetype stepping;
        icalrecurrencetype_clear(&stepping);
        stepping.freq = stride.frequency;
        stepping.interval = short(stride.units);
        std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(
            icalrecur_iterator_new(stepping, position.periodStart));
        if (!iterator)
            continue;
        icalrecur_iterator_next(iterator.get()); // where it starts
        for (;;) {
            icaltimetype next = icalrecur_iterator_next(iterator.get());
            if (icaltime_is_null_time(next))
                break;
            next.zone = start.zone;
            if (msecsOf(next) > target)
                break;
            position.periodStart = next;
            position.periodsBefore += stride.periods;
        }
    }
    return position;
}

// The zone named TZID whose observance rule changes its offset more than maxZoneChanges times, or an empty string.
QString overlyChangingZone(icalcomponent *calendar)
{
    for (icalcomponent *zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        for (icalcomponent *observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); observance;
             observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
            icalproperty *start = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
            if (!start)
                continue;
            for (icalproperty *p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
                 p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
                std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(
                    icalrecur_iterator_new(icalproperty_get_rrule(p), icalproperty_get_dtstart(start)));
                for (int changes = 0; iterator; ++changes) {
                    const icaltimetype change = icalrecur_iterator_next(iterator.get());
                    if (icaltime_is_null_time(change) || change.year > lastZoneYear)
                        break;
                    if (changes == maxZoneChanges) {
                        icalproperty *tzid = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
                        return tzid ? QString::fromUtf8(icalproperty_get_tzid(tzid)) : QStringLiteral("(no TZID)");
                    }
                }
            }
        }
    }
    return QString();
}

class Expansion
{
public:
    Expansion(qint64 windowStart, qint64 windowEnd) : windowStart(windowStart), windowEnd(windowEnd) {}

    // The calendar whose VTIMEZONEs the TZIDs of the next events name.
    void setCalendar(icalcomponent *current) { calendar = current; }

    // Occurrences that a RECURRENCE-ID instance replaces, by series and instant.
    void noteOverride(icalcomponent *event)
    {
        icalproperty *id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
        const icaltimetype replaced = zonedTime(calendar, id, icalproperty_get_recurrenceid(id));
        const QString uid = uidOf(event);
        overridden.insert(overrideKey(uid, msecsOf(replaced)));
        // Exchange names the day of an all-day series as midnight in its own zone.
        if (replaced.is_date || (replaced.hour == 0 && replaced.minute == 0 && replaced.second == 0))
            overriddenDays.insert(dayKey(uid, replaced));
    }

    void addEvent(icalcomponent *event)
    {
        if (!error.isEmpty() || icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED)
            return;
        icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (!startProperty)
            return;
        const icaltimetype start = zonedTime(calendar, startProperty, icalproperty_get_dtstart(startProperty));
        if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
            return;

        const char *summary = icalcomponent_get_summary(event);
        const QString title = summary ? QString::fromUtf8(summary) : QString();
        const QString uid = uidOf(event);
        const bool isInstance = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;

        QSet<qint64> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY))
            excluded.insert(msecsOf(zonedTime(calendar, p, icalproperty_get_exdate(p))));

        QSet<qint64> seen;
        const auto add = [&](const icaltimetype &time) {
            const qint64 msecs = msecsOf(time);
            if (msecs < windowStart || msecs >= windowEnd || excluded.contains(msecs) || seen.contains(msecs))
                return;
            if (!isInstance
                && (overridden.contains(overrideKey(uid, msecs))
                    || (time.is_date && overriddenDays.contains(dayKey(uid, time)))))
                return;
            seen.insert(msecs);
            occurrences.push_back({msecs, bool(time.is_date), title});
        };

        add(start); // DTSTART is always the first instance, whether or not the rule matches it
        if (!isInstance) {
            for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
                const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
                add(zonedTime(calendar, p, icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time));
            }
            for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
                 p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
                if (!expandRule(icalproperty_get_rrule(p), start, add) && error.isEmpty())
                    error = QStringLiteral("the rule of \"%1\" needs more than %2 steps to reach the window")
                                .arg(title)
                                .arg(maxRuleSteps);
            }
        }
        trim();
    }

    // Why the schedule would be incomplete, or an empty string.
    QString failure() const { return error; }

    QJsonArray schedule()
    {
        std::stable_sort(occurrences.begin(), occurrences.end(),
                         [](const Occurrence &a, const Occurrence &b) { return a.msecs < b.msecs; });
        if (occurrences.size() > size_t(maxCalendarEvents))
            occurrences.resize(maxCalendarEvents);
        QJsonArray events;
        for (const Occurrence &occurrence : occurrences) {
            events.append(QJsonObject{
                {QStringLiteral("time"), occurrence.msecs},
                {QStringLiteral("type"), occurrence.allDay ? QStringLiteral("day") : QStringLiteral("sec")},
                {QStringLiteral("title"), occurrence.title},
            });
        }
        return events;
    }

private:
    // False when the walk gave up before the window's end.
    template<typename Add>
    bool expandRule(const icalrecurrencetype &rule, const icaltimetype &start, const Add &add)
    {
        icalrecurrencetype resumed = rule;
        icaltimetype from = start;
        const bool startsBefore = msecsOf(start) < windowStart;
        // A sub-daily rule resumes at one of its own periods, keeping the alignment from DTSTART; a COUNT is
        // carried over exactly when each period is one occurrence.
        if (startsBefore && isSubDaily(rule.freq) && (rule.count == 0 || !hasByParts(rule))) {
            const RulePosition position = lastPeriodBefore(rule, start, windowStart - restartMarginMsecs);
            if (rule.count != 0) {
                if (position.periodsBefore >= rule.count)
                    return true;
                resumed.count = int(rule.count - position.periodsBefore);
            }
            from = position.periodStart;
        }
        std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(icalrecur_iterator_new(resumed, from));
        if (!iterator)
            return true;
        // A longer rule without COUNT may start at the window instead of walking every occurrence since DTSTART.
        if (startsBefore && !isSubDaily(rule.freq) && rule.count == 0)
            icalrecur_iterator_set_start(iterator.get(), sameKindAs(start, windowStart));
        int kept = 0;
        for (int step = 0; kept < maxCalendarEvents; ++step) {
            icaltimetype time = icalrecur_iterator_next(iterator.get());
            if (icaltime_is_null_time(time))
                return true;
            if (step == maxRuleSteps)
                return false;
            time.zone = start.zone;
            if (msecsOf(time) >= windowEnd)
                return true;
            const size_t before = occurrences.size();
            add(time);
            kept += int(occurrences.size() - before);
        }
        return true; // the rest would be cut from the schedule anyway
    }

    // Only the earliest maxCalendarEvents can be kept, so a large collection is cut back now and then.
    void trim()
    {
        if (occurrences.size() <= size_t(2 * maxCalendarEvents))
            return;
        std::stable_sort(occurrences.begin(), occurrences.end(),
                         [](const Occurrence &a, const Occurrence &b) { return a.msecs < b.msecs; });
        occurrences.resize(maxCalendarEvents);
    }

    icalcomponent *calendar = nullptr;
    const qint64 windowStart;
    const qint64 windowEnd;
    QSet<QString> overridden;
    QSet<QString> overriddenDays;
    QString error;
    std::vector<Occurrence> occurrences;
};

void forEachEvent(icalcomponent *calendar, const std::function<void(icalcomponent *)> &visit)
{
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
        visit(event);
}

} // namespace

CalendarSchedule scheduleFromCalendar(const QByteArray &document, const QDateTime &now, int days)
{
    const QByteArray text = calendarText(document); // one copy of a document that may be megabytes
    if (!isCalendarDocument(text))
        return {{}, QStringLiteral("not an iCalendar document (no BEGIN:VCALENDAR)")};

    // A malformed line is skipped by the parser; it must never abort the program.
    icalerror_set_errors_are_fatal(0);
    // A calendar cut off before its END:VCALENDAR (a partial download) parses to nothing.
    std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(text.constData()));
    if (!root)
        return {{}, QStringLiteral("unreadable or incomplete iCalendar document")};

    // Several calendars in one file come back under one XROOT.
    std::vector<icalcomponent *> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root.get());
    } else {
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    if (calendars.empty())
        return {{}, QStringLiteral("unreadable iCalendar document")};

    const qint64 windowStart = now.toMSecsSinceEpoch();
    const qint64 windowEnd = windowStart + qint64(std::max(days, 0)) * 86400 * 1000;
    Expansion expansion(windowStart, windowEnd);
    for (icalcomponent *calendar : calendars) {
        const QString zone = overlyChangingZone(calendar);
        if (!zone.isEmpty())
            return {{}, QStringLiteral("time zone \"%1\" changes its offset too often").arg(zone)};
    }
    for (icalcomponent *calendar : calendars) {
        expansion.setCalendar(calendar);
        forEachEvent(calendar, [&](icalcomponent *event) {
            if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY))
                expansion.noteOverride(event);
        });
        forEachEvent(calendar, [&](icalcomponent *event) { expansion.addEvent(event); });
    }
    if (!expansion.failure().isEmpty())
        return {{}, expansion.failure()};
    return {expansion.schedule(), QString()};
}
