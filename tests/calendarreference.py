#!/usr/bin/python3
"""Occurrences of calendars as python3-recurring-ical-events sees them, for comparison with Velmora's.

Reads a JSON list of {"document", "now" (ms since the epoch), "days"} on standard input and writes one JSON list
per case: the events "<ms> <sec|day> <title>" that start in [now, now + days), or {"error": text}. Dates and
floating times are read in the process's local zone (TZ), as Velmora reads them.
"""

import datetime

import icalendar
import recurring_ical_events

from caseanswers import answer_each


def msecs(value):
    if isinstance(value, datetime.datetime):
        return round(value.timestamp() * 1000)  # a naive time is local
    return round(datetime.datetime.combine(value, datetime.time()).timestamp() * 1000)


def occurrences(case):
    calendar = icalendar.Calendar.from_ical(case["document"])
    start = case["now"]
    end = start + case["days"] * 86400 * 1000
    # The library returns events that overlap its window; a wider window, cut by start time here, gives the same
    # rule as Velmora's: an event belongs to the window its start lies in.
    margin = datetime.timedelta(days=2)
    first = datetime.datetime.fromtimestamp(start / 1000) - margin
    last = datetime.datetime.fromtimestamp(end / 1000) + margin
    events = []
    for event in recurring_ical_events.of(calendar).between(first, last):
        if str(event.get("STATUS", "")).upper() == "CANCELLED":
            continue
        when = event["DTSTART"].dt
        at = msecs(when)
        if start <= at < end:
            kind = "sec" if isinstance(when, datetime.datetime) else "day"
            events.append("%d %s %s" % (at, kind, str(event.get("SUMMARY", ""))))
    return sorted(events)


answer_each(occurrences)
