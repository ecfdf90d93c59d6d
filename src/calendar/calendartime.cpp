#include "calendartime.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr qint64 epochDay = 2440588; // 1 January 1970 as a Julian day

// The IANA zones that libical reads from the system's zone files itself, by the same zones as Qt reads them. libical's
// own reader of those files gets dozens of zones wrong (offsets of past decades, rules after 2037, a change
// taken for one in another month), so their offsets come from Qt. Zones libical reads from definitions of its
// own (the folder the Windows build ships) and the document's VTIMEZONEs stay with libical.
QHash<const icaltimezone *, QTimeZone> &systemZones()
{
    static QHash<const icaltimezone *, QTimeZone> zones;
    return zones;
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

} // namespace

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

bool isRealTime(const icaltimetype &time)
{
    if (time.year < 1 || time.year > 9999 || time.month < 1 || time.month > 12 || time.day < 1
        || time.day > QDate(time.year, time.month, 1).daysInMonth())
        return false;
    return time.is_date
           || (time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 && time.second >= 0
               && time.second <= 60);
}

qint64 wallSecs(const icaltimetype &time)
{
    return (QDate(time.year, time.month, time.day).toJulianDay() - epochDay) * 86400 + time.hour * 3600
           + time.minute * 60 + time.second;
}

icaltimetype wallTimeFromSecs(qint64 secs, const icaltimetype &like)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    icaltimetype time = like;
    time.zone = nullptr;
    time.year = when.date().year();
    time.month = when.date().month();
    time.day = when.date().day();
    if (!like.is_date) {
        time.hour = when.time().hour();
        time.minute = when.time().minute();
        time.second = when.time().second();
    }
    return time;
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

icaltimetype wallTimeAt(const icaltimetype &start, qint64 msecs)
{
    if (start.zone) {
        const qint64 secs = msecs / 1000;
        return wallTimeFromSecs(secs + utcOffsetAt(start.zone, secs), start);
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    return wallTimeFromSecs(local.toSecsSinceEpoch() + local.offsetFromUtc(), start);
}
