#include "calendar.h"
#include "calendarzones.h"
#include "schedule/calendardocument.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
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

// Lines about events or values left out; a calendar full of broken dates gets a count for the rest.
constexpr int maxWarnings = 20;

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

// The IANA zones that libical reads from the system's zone files itself, by the same zones as Qt reads them. libical's
// own reader of those files gets dozens of zones wrong (offsets of past decades, rules after 2037, a change
// taken for one in another month), so their offsets come from Qt. Zones libical reads from definitions of its
// own (the folder the Windows build ships) and the document's VTIMEZONEs stay with libical.
QHash<const icaltimezone *, QTimeZone> &systemZones()
{
    static QHash<const icaltimezone *, QTimeZone> zones;
    return zones;
}

icaltimezone *builtinZone(const char *tzid)
{
    icaltimezone *zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    if (!zone)
        zone = icaltimezone_get_builtin_timezone(tzid);
    if (zone && !icaltimezone_get_builtin_tzdata() && !systemZones().contains(zone)) {
        const QTimeZone system(QByteArray(icaltimezone_get_location(zone)));
        if (system.isValid())
            systemZones().insert(zone, system);
    }
    return zone;
}

// A TZID names a VTIMEZONE of the document or, as many web services and hand-written files do, an IANA zone.
icaltimezone *zoneNamed(icalcomponent *calendar, const char *tzid)
{
    if (!tzid)
        return nullptr;
    if (icaltimezone *zone = icalcomponent_get_timezone(calendar, tzid))
        return zone;
    if (icaltimezone *zone = shippedCalendarZone(tzid))
        return zone;
    return builtinZone(tzid);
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

// A date the calendar cannot hold (30 February, month 13, year 0) or an hour past 23: libical keeps such values
// as written. 60 seconds is a leap second, which RFC 5545 allows.
bool isRealTime(const icaltimetype &time)
{
    if (time.year < 1 || time.year > 9999 || time.month < 1 || time.month > 12 || time.day < 1
        || time.day > QDate(time.year, time.month, 1).daysInMonth())
        return false;
    return time.is_date
           || (time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0
               && time.second <= 60);
}

constexpr qint64 epochDay = 2440588; // 1 January 1970 as a Julian day

// Seconds from 1970-01-01T00:00 to the time's wall-clock fields, as if they were UTC.
qint64 wallSecs(const icaltimetype &time)
{
    return (QDate(time.year, time.month, time.day).toJulianDay() - epochDay) * 86400 + time.hour * 3600
           + time.minute * 60 + time.second;
}

int utcOffsetAt(const icaltimezone *zone, qint64 secs)
{
    const auto system = systemZones().constFind(zone);
    if (system != systemZones().cend())
        return system->offsetFromUtc(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
    icaltimetype utc = icaltime_from_timet_with_zone(time_t(secs), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(const_cast<icaltimezone *>(zone), &utc, &daylight);
}

// A zoned time in seconds since the epoch. As RFC 5545 reads such values, a local time that a change to summer
// time skips takes the offset from before the change, and one that a change back repeats is its first occurrence.
qint64 zonedSecs(const icaltimetype &time)
{
    const qint64 wall = wallSecs(time);
    // The offsets in effect a day either side, and near the time itself, hold the ones a change there joins.
    const icaltimezone *zone = time.zone;
    const int offsets[] = {utcOffsetAt(zone, wall - 86400), utcOffsetAt(zone, wall - utcOffsetAt(zone, wall)),
                           utcOffsetAt(zone, wall + 86400)};
    std::optional<qint64> first;
    for (const int offset : offsets) {
        if (utcOffsetAt(zone, wall - offset) == offset && (!first || wall - offset < *first))
            first = wall - offset;
    }
    // No instant reads as this time: it lies in the gap, whose earlier side has the smaller offset.
    return first ? *first : wall - *std::min_element(std::begin(offsets), std::end(offsets));
}

// Dates and floating times are read in the local zone, as the calendar applications that wrote them show them.
qint64 msecsOf(const icaltimetype &time)
{
    const QDate date(time.year, time.month, time.day);
    if (time.is_date)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    if (!time.zone) // a leap second is the next minute's start
        return QDateTime(date, QTime(time.hour, time.minute), Qt::LocalTime).toMSecsSinceEpoch()
               + time.second * 1000;
    return zonedSecs(time) * 1000;
}

// The wall-clock time of an instant, as a date or a floating time as start is, for starting a rule there. A zoned
// start gives the time in its zone, without the zone: rules are walked on the wall clock (see expandRule).
icaltimetype wallTimeAt(const icaltimetype &start, qint64 msecs)
{
    icaltimetype time = start;
    time.zone = nullptr;
    QDateTime when;
    if (start.zone) {
        const qint64 secs = msecs / 1000;
        when = QDateTime::fromSecsSinceEpoch(secs + utcOffsetAt(start.zone, secs), Qt::UTC);
    } else {
        when = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    }
    time.year = when.date().year();
    time.month = when.date().month();
    time.day = when.date().day();
    if (!start.is_date) {
        time.hour = when.time().hour();
        time.minute = when.time().minute();
        time.second = when.time().second();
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
        if (!isRealTime(replaced)) {
            warn(titleOf(event), uidOf(event),
                 QStringLiteral("RECURRENCE-ID %1 is not a valid date or time; it replaces no occurrence")
                     .arg(QLatin1String(icaltime_as_ical_string(replaced))));
            return;
        }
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
        // libical drops a DTSTART it cannot parse, and keeps one it can parse whatever its date.
        icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        const QString title = titleOf(event);
        const QString uid = uidOf(event);
        if (!startProperty) {
            warn(title, uid, QStringLiteral("no readable DTSTART; the event is left out"));
            return;
        }
        const icaltimetype start = zonedTime(calendar, startProperty, icalproperty_get_dtstart(startProperty));
        if (!isRealTime(start)) {
            warn(title, uid, QStringLiteral("DTSTART %1 is not a valid date or time; the event is left out")
                            .arg(QLatin1String(icaltime_as_ical_string(start))));
            return;
        }

        const bool isInstance = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        // An EXDATE or RDATE with an impossible date is left out alone, and said so. (Nothing here may look up
        // another property of the event: libical keeps one position for all of them.)
        const auto realTime = [&](icalproperty *property, const icaltimetype &time) {
            if (isRealTime(time))
                return true;
            warn(title, uid, QStringLiteral("%1 %2 is not a valid date or time; it is ignored")
                            .arg(QLatin1String(icalproperty_get_property_name(property)),
                                 QLatin1String(icaltime_as_ical_string(time))));
            return false;
        };

        QSet<qint64> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype time = zonedTime(calendar, p, icalproperty_get_exdate(p));
            if (realTime(p, time))
                excluded.insert(msecsOf(time));
        }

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
                const icaltimetype time =
                    zonedTime(calendar, p, icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time);
                if (realTime(p, time))
                    add(time);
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

    // What was left out of the schedule and why, one line each.
    QStringList leftOut() const
    {
        QStringList lines = warnings;
        if (unsaid > 0)
            lines += QStringLiteral("%1 more events or dates left out for invalid dates").arg(unsaid);
        return lines;
    }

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
    static QString titleOf(icalcomponent *event)
    {
        const char *summary = icalcomponent_get_summary(event);
        return summary ? QString::fromUtf8(summary) : QString();
    }

    void warn(const QString &title, const QString &uid, const QString &what)
    {
        if (warnings.size() < maxWarnings)
            warnings += QStringLiteral("event \"%1\" (UID %2): %3").arg(title, uid, what);
        else
            ++unsaid;
    }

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
        // Days, weeks, months and years are counted on the wall clock, and only then read in the zone: given the
        // zone, libical's iterator (through ICU, with ICU's own zone data) moves a time that a change to summer
        // time skips to the hour after, and keeps that hour for the occurrences after it.
        std::optional<qint64> until;
        const bool onWallClock = !isSubDaily(rule.freq);
        if (onWallClock) {
            from.zone = nullptr;
            // A UTC UNTIL would be compared with wall-clock times, so it is compared here as an instant.
            if (start.zone && !icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
                until = msecsOf(rule.until);
                resumed.until = icaltime_null_time();
            }
        }
        // libical moves a weekly rule's start to the first BYDAY of a week that begins on Sunday whatever WKST
        // says, so with an INTERVAL it counts the weeks from the wrong one. Started on the first BYDAY of DTSTART's
        // own week, it counts them right; the days before DTSTART are passed over below, and COUNT, which counts
        // the times the rule matches from DTSTART on (as libical and the reference count it), is counted there.
        const icaltimetype first = from;
        int countLeft = 0;
        if (rule.freq == ICAL_WEEKLY_RECURRENCE && rule.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
            from = startOfWeeks(&resumed, from);
            countLeft = rule.count;
            resumed.count = 0;
        }
        std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(icalrecur_iterator_new(resumed, from));
        if (!iterator)
            return true;
        // A longer rule without COUNT may start at the window instead of walking every occurrence since DTSTART,
        // a day early: a skipped time there is read after the window's start.
        if (startsBefore && !isSubDaily(rule.freq) && rule.count == 0)
            icalrecur_iterator_set_start(iterator.get(), wallTimeAt(start, windowStart - 86400 * 1000));
        int kept = 0;
        for (int step = 0; kept < maxCalendarEvents; ++step) {
            icaltimetype time = icalrecur_iterator_next(iterator.get());
            if (icaltime_is_null_time(time))
                return true;
            if (step == maxRuleSteps)
                return false;
            if (icaltime_compare(time, first) < 0)
                continue;
            time.zone = start.zone;
            const qint64 msecs = msecsOf(time);
            if (msecs >= windowEnd || (until && msecs > *until))
                return true;
            const size_t before = occurrences.size();
            add(time);
            kept += int(occurrences.size() - before);
            if (countLeft > 0 && --countLeft == 0)
                return true;
        }
        return true; // the rest would be cut from the schedule anyway
    }

    // The first BYDAY of the week that holds start, by WKST (RFC 5545: Monday unless the rule says), with the
    // rule's BYDAY in the order of that week (libical orders them by WKST only when WKST comes first in the rule).
    static icaltimetype startOfWeeks(icalrecurrencetype *rule, icaltimetype start)
    {
        const int weekStart = rule->week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY : rule->week_start;
        const auto inWeek = [weekStart](int weekday) { return (weekday - weekStart + 7) % 7; };
        short *days = rule->by_day;
        short *end = std::find(days, days + ICAL_BY_DAY_SIZE, short(ICAL_RECURRENCE_ARRAY_MAX));
        std::stable_sort(days, end, [&](short a, short b) {
            return inWeek(icalrecurrencetype_day_day_of_week(a)) < inWeek(icalrecurrencetype_day_day_of_week(b));
        });
        const int shift = inWeek(icalrecurrencetype_day_day_of_week(days[0])) - inWeek(icaltime_day_of_week(start));
        icaltime_adjust(&start, shift, 0, 0, 0);
        return start;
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
    QStringList warnings;
    int unsaid = 0;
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
        return {{}, QStringLiteral("not an iCalendar document (no BEGIN:VCALENDAR)"), {}};

    // A malformed line is skipped by the parser; it must never abort the program.
    icalerror_set_errors_are_fatal(0);
    // A calendar cut off before its END:VCALENDAR (a partial download) parses to nothing.
    std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(text.constData()));
    if (!root)
        return {{}, QStringLiteral("unreadable or incomplete iCalendar document"), {}};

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
        return {{}, QStringLiteral("unreadable iCalendar document"), {}};

    const qint64 windowStart = now.toMSecsSinceEpoch();
    const qint64 windowEnd = windowStart + qint64(std::max(days, 0)) * 86400 * 1000;
    Expansion expansion(windowStart, windowEnd);
    for (icalcomponent *calendar : calendars) {
        const QString zone = overlyChangingZone(calendar);
        if (!zone.isEmpty())
            return {{}, QStringLiteral("time zone \"%1\" changes its offset too often").arg(zone), {}};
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
        return {{}, expansion.failure(), expansion.leftOut()};
    return {expansion.schedule(), QString(), expansion.leftOut()};
}
