#!/bin/sh
# Every zone of the system's tz database, where the test command takes a third of them: daily events at the local
# times that each zone's changes of offset skip and repeat, and hourly and quarter-hourly ones through them, in
# 1995, 2027 and 2040, through the converter as Linux runs it (the daily ones against python3-recurring-ical-events
# up to 2037) and as the Windows build runs it, on the zone files it ships. Run by hand from the repository root
# after building tst_calendarreference and tst_zoneinfo:
#   tests/all-zones.sh [BUILD_DIR]    (default: build)
set -eu
build=${1:-build}
export VELMORA_ZONE_STRIDE=1 QT_QPA_PLATFORM=offscreen
TZ=Europe/Berlin "$build/tests/tst_calendarreference" zoneChanges subDailyZoneChanges
"$build/tests/tst_zoneinfo" dailyEventsAtChanges
