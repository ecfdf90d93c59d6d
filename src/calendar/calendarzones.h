#pragma once

// Points libical at the zone definitions shipped in a "zoneinfo" folder beside the program. Windows has no zone
// database of its own, and libical only searches the folders above the program, so without this a flat program
// folder would read TZID times in the wrong zone, silently. Elsewhere libical uses the system's zones and this does
// nothing. Call it once a QCoreApplication exists.
void useShippedCalendarZones();
