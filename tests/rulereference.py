#!/usr/bin/python3
"""Occurrences of recurrence rules as python3-dateutil's rrule expands them, for comparison with Velmora's.

Reads a JSON list of {"start" (DTSTART, UTC, as iCalendar writes it), "rule" (the RRULE value), "now" (ms since
the epoch), "days"} on standard input and writes one JSON list per case: the starts in ms that lie in
[now, now + days), DTSTART among them (an event's first instance whether or not its rule matches it), or
{"error": text}.
"""

import datetime

from dateutil import rrule

from caseanswers import answer_each


WEEKDAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]


def weekly_with_positions(first, parts, end):
    """dateutil begins the first set of a weekly rule at DTSTART, not at the start of its week, so BYSETPOS picks
    from a part of that week. Expanded here from the week's start, with COUNT counted from DTSTART on."""
    week_start = WEEKDAYS.index(parts.get("WKST", "MO"))
    back = (first.weekday() - week_start) % 7
    count = int(parts.pop("COUNT", "0"))
    text = ";".join("%s=%s" % item for item in parts.items())
    rule = rrule.rrulestr("RRULE:" + text, dtstart=first - datetime.timedelta(days=back))
    times = []
    for time in rule:
        if time >= end or (count and len(times) == count):
            break
        if time >= first:
            times.append(time)
    return times


def occurrences(case):
    start = datetime.datetime.fromtimestamp(case["now"] / 1000, datetime.timezone.utc)
    end = start + datetime.timedelta(days=case["days"])
    first = datetime.datetime.strptime(case["start"], "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
    parts = dict(part.split("=", 1) for part in case["rule"].split(";"))
    if parts["FREQ"] == "WEEKLY" and "BYSETPOS" in parts:
        times = {time for time in weekly_with_positions(first, parts, end) if time >= start}
    else:
        rule = rrule.rrulestr("DTSTART:%s\nRRULE:%s" % (case["start"], case["rule"]))
        times = set(rule.between(start, end, inc=True))
    if start <= first < end:
        times.add(first)
    return sorted(round(time.timestamp() * 1000) for time in times if time < end)


answer_each(occurrences)
