#pragma once

#include <QtGlobal>

#include <libical/ical.h>

// Reading iCalendar times as instants: the zone offsets behind them, and wall-clock arithmetic for walking rules.
// Private to the calendar converter; the rest of the program never sees libical.

// The IANA zone libical names by tzid, its offsets read from the system's zones through Qt where it has them.
icaltimezone *builtinZone(const char *tzid);

// A date the calendar can hold and, for a time, an hour up to 23 (60 seconds is a leap second, which RFC 5545
// allows). libical keeps 30 February, month 13 or year 0 as written.
bool isRealTime(const icaltimetype &time);

// Seconds from 1970-01-01T00:00 to the time's wall-clock fields, as if they were UTC.
qint64 wallSecs(const icaltimetype &time);

// The time at the given wall-clock seconds, as a date or a time as like is, without a zone.
icaltimetype wallTimeFromSecs(qint64 secs, const icaltimetype &like);

// The instant of a time in ms since the epoch: a zoned time in its zone (a skipped local time with the offset from
// before the change, a repeated one at its first occurrence), a date or floating time in the local zone.
qint64 msecsOf(const icaltimetype &time);

// The wall-clock time of an instant in start's zone (the local zone for a date or floating time), as a date or a
// time as start is, without the zone.
icaltimetype wallTimeAt(const icaltimetype &start, qint64 msecs);
