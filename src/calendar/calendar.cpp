#include "calendar.h"
#include "calendarrules.h"
#include "calendartime.h"
#include "calendarzones.h"
#include "schedule/calendardocument.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

#include <libical/ical.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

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
        icalparameter *range = icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER);
        icalproperty *moved = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE && moved) {
            const icaltimetype to = zonedTime(calendar, moved, icalproperty_get_dtstart(moved));
            if (isRealTime(to)) {
                futureChanges[uid].push_back({msecsOf(replaced), msecsOf(to), titleOf(event),
                                              icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED});
            }
        }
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

        // The changes that RANGE=THISANDFUTURE instances make to this series, latest first, each with its move on
        // the series' wall clock (a week later stays a week later across a change to summer time).
        std::vector<std::pair<FutureChange, qint64>> changes;
        if (!isInstance) {
            for (const FutureChange &change : futureChanges.value(uid))
                changes.push_back({change, wallSecs(wallTimeAt(start, change.to))
                                               - wallSecs(wallTimeAt(start, change.from))});
            std::sort(changes.begin(), changes.end(),
                      [](const auto &a, const auto &b) { return a.first.from > b.first.from; });
        }
        // The rule is walked over a window widened by the moves, and an hour for a change of offset.
        qint64 earlier = 0;
        qint64 later = 0;
        for (const auto &change : changes) {
            earlier = std::max(earlier, change.second * 1000 + 3600 * 1000);
            later = std::max(later, -change.second * 1000 + 3600 * 1000);
        }

        QSet<qint64> seen;
        const size_t eventStart = occurrences.size();
        // Whether the occurrence was kept.
        const auto add = [&](const icaltimetype &original) {
            qint64 msecs = msecsOf(original);
            if (excluded.contains(msecs))
                return false;
            if (!isInstance
                && (overridden.contains(overrideKey(uid, msecs))
                    || (original.is_date && overriddenDays.contains(dayKey(uid, original)))))
                return false;
            icaltimetype time = original;
            QString shownTitle = title;
            const auto change = std::find_if(changes.begin(), changes.end(),
                                             [msecs](const auto &c) { return c.first.from < msecs; });
            if (change != changes.end()) {
                if (change->first.cancelled)
                    return false;
                time = wallTimeFromSecs(wallSecs(original) + change->second, original);
                time.zone = original.zone;
                msecs = msecsOf(time);
                shownTitle = change->first.title;
            }
            if (msecs < windowStart || msecs >= windowEnd || seen.contains(msecs))
                return false;
            seen.insert(msecs);
            occurrences.push_back({msecs, bool(time.is_date), shownTitle});
            return true;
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
                const QString problem =
                    expandRule(icalproperty_get_rrule(p), start, windowStart - earlier, windowEnd + later,
                               maxCalendarEvents, add);
                if (!problem.isEmpty()) { // one event that cannot be expanded costs only itself
                    occurrences.resize(eventStart);
                    warn(title, uid, problem);
                    break;
                }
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
    // A RANGE=THISANDFUTURE instance: the occurrences after from move as from moved to, with its title.
    struct FutureChange
    {
        qint64 from;
        qint64 to;
        QString title;
        bool cancelled;
    };

    QHash<QString, std::vector<FutureChange>> futureChanges; // by UID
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
