#pragma once

typedef struct _icaltimezone icaltimezone;

// Makes the zone definitions shipped in a "zoneinfo" folder beside the program the ones TZIDs name. Windows has no
// zone database of its own, and libical only searches the folders above the program, so without this a flat
// program folder would read TZID times in the wrong zone, silently. Elsewhere the system's zones serve and this
// does nothing. Call it once a QCoreApplication exists.
void useShippedCalendarZones();

// The shipped zone a TZID names: an IANA name, or one behind a vendor's prefix such as libical's own
// "/freeassociation.sourceforge.net/". Null when no zone is shipped under that name, or none at all. The zone
// lives as long as the process.
icaltimezone *shippedCalendarZone(const char *tzid);
