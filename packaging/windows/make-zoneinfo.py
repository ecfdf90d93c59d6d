#!/usr/bin/env python3
"""Writes the zone folder that libical reads on Windows from this machine's compiled tz database.

For every zone libical lists in its own zones.tab, and every zone the tz database has beside those, one VTIMEZONE
file "<zone>.ics": every transition of the zone's TZif file as STANDARD and DAYLIGHT observances (the first as
DTSTART, the others as RDATEs), then the TZif footer's rule as yearly RRULEs from the last transition on. Plus the
zones.tab that libical searches for the names. libical replaces each TZID with its own prefix and the location, so
a calendar's "America/New_York" and libical's "/freeassociation.sourceforge.net/America/New_York" both find it.
"""

import argparse
import calendar
import datetime
import os
import re
import struct
import sys

WEEKDAYS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"]
EPOCH = datetime.datetime(1970, 1, 1)


class ZoneError(Exception):
    pass


def read_tzif(path):
    """Returns the 64-bit transitions as (UTC seconds, type), the types as (UTC offset, is DST, abbreviation) with
    type 0 in force before the first transition, and the POSIX TZ footer."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:4] != b"TZif" or data[4:5] not in (b"2", b"3", b"4"):
        raise ZoneError(f"{path}: not a TZif file of version 2 or later")
    isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt = struct.unpack(">6l", data[20:44])
    start = 44 + timecnt * 5 + typecnt * 6 + charcnt + leapcnt * 8 + isstdcnt + isutcnt
    data = data[start:]
    isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt = struct.unpack(">6l", data[20:44])
    at = 44
    times = struct.unpack(f">{timecnt}q", data[at:at + 8 * timecnt])
    at += 8 * timecnt
    indices = data[at:at + timecnt]
    at += timecnt
    raw_types = [struct.unpack(">lBB", data[at + 6 * i:at + 6 * i + 6]) for i in range(typecnt)]
    at += 6 * typecnt
    chars = data[at:at + charcnt]
    at += charcnt + leapcnt * 12 + isstdcnt + isutcnt
    footer = data[at:].strip(b"\n").decode("ascii")
    types = [(offset, bool(dst), chars[index:chars.index(b"\0", index)].decode("ascii"))
             for offset, dst, index in raw_types]
    return list(zip(times, indices)), types, footer


POSIX_NAME = r"(<[^>]+>|[A-Za-z]+)"
POSIX_TIME = r"([+-]?\d+(?::\d+){0,2})"
POSIX_RULE = r"M(\d+)\.(\d)\.(\d)(?:/" + POSIX_TIME + r")?"
POSIX_TZ = re.compile(POSIX_NAME + POSIX_TIME + "(?:" + POSIX_NAME + POSIX_TIME + "?," + POSIX_RULE + "," + POSIX_RULE
                      + ")?$")


def seconds(text, default=0):
    if text is None:
        return default
    sign = -1 if text.startswith("-") else 1
    parts = [int(part) for part in text.lstrip("+-").split(":")] + [0, 0]
    return sign * (parts[0] * 3600 + parts[1] * 60 + parts[2])


def parse_footer(footer):
    """The footer's standard time as (offset, abbreviation) and, if it has summer time, the summer time's and the
    two rules as (month, week, weekday, local time in seconds): when summer time starts, and when it ends."""
    match = POSIX_TZ.match(footer)
    if not match:
        raise ZoneError(f"footer {footer!r} is not a POSIX TZ string with M rules")
    std_name, std_time, dst_name, dst_time = match.group(1, 2, 3, 4)
    standard = (-seconds(std_time), std_name.strip("<>"))
    if dst_name is None:
        return standard, None, None
    summer = (-seconds(dst_time, seconds(std_time) - 3600), dst_name.strip("<>"))
    rules = []
    for first in (5, 9):
        month, week, weekday = (int(group) for group in match.group(first, first + 1, first + 2))
        rules.append((month, week, weekday, seconds(match.group(first + 3), 7200)))
    return standard, summer, rules


def rule_day(year, month, week, weekday):
    """The day of the month of "the week-th weekday" (5: the last) in that month and year."""
    first_weekday = (calendar.weekday(year, month, 1) + 1) % 7  # 0 is Sunday
    day = 1 + (weekday - first_weekday) % 7 + 7 * (week - 1)
    while day > calendar.monthrange(year, month)[1]:
        day -= 7
    return day


def rule_instant(year, rule, offset):
    """The UTC seconds at which the rule switches in that year, its local time read at the offset before."""
    month, week, weekday, time = rule
    local = datetime.datetime(year, month, rule_day(year, month, week, weekday)) + datetime.timedelta(seconds=time)
    return int((local - EPOCH).total_seconds()) - offset


def rrule(rule):
    """The rule as an RRULE. A time outside the day moves the switch to another weekday and a range of days."""
    month, week, weekday, time = rule
    days = time // 86400
    if days == 0:
        return f"FREQ=YEARLY;BYMONTH={month};BYDAY={-1 if week == 5 else week}{WEEKDAYS[weekday]}"
    if month == 2 and week == 5:
        raise ZoneError("a shifted rule for the last week of February depends on leap years")
    first = 1 + 7 * (week - 1) if week < 5 else calendar.monthrange(2001, month)[1] - 6
    shifted = WEEKDAYS[(weekday + days) % 7]
    start = first + days
    if start >= 1 and start + 6 <= calendar.monthrange(2001, month)[1]:
        monthdays = ",".join(str(day) for day in range(start, start + 7))
        return f"FREQ=YEARLY;BYMONTH={month};BYDAY={shifted};BYMONTHDAY={monthdays}"
    # The range leaves the month: count the days from the year's end, the same in every year from March on.
    if month < 3:
        raise ZoneError("a shifted rule leaving January or February depends on leap years")
    from_end = (datetime.date(2001, month, 1) - datetime.date(2002, 1, 1)).days  # the 1st of the month, negative
    yeardays = ",".join(str(from_end + start - 1 + day) for day in range(7))
    return f"FREQ=YEARLY;BYYEARDAY={yeardays};BYDAY={shifted}"


def offset_text(offset):
    sign = "-" if offset < 0 else "+"
    hours, rest = divmod(abs(offset), 3600)
    minutes, secs = divmod(rest, 60)
    return f"{sign}{hours:02}{minutes:02}" + (f"{secs:02}" if secs else "")


def local_text(instant, offset):
    return (EPOCH + datetime.timedelta(seconds=instant + offset)).strftime("%Y%m%dT%H%M%S")


def observances(path):
    """The lines of the zone's observances, in the order they first apply."""
    transitions, types, footer = read_tzif(path)
    groups = {}  # (is DST, offset before, type) -> UTC seconds of each change to it
    before = types[0]
    for instant, index in transitions:
        after = types[index]
        if after != before:
            groups.setdefault((after[1], before[0], after), []).append(instant)
        before = after
    blocks = []
    if not groups:
        offset, _, name = types[0]
        blocks.append(["STANDARD", name, offset, offset, ["DTSTART:16010101T000000"]])
    for (dst, offset_before, (offset, _, name)), instants in groups.items():
        dates = ["DTSTART:" + local_text(instants[0], offset_before)]
        dates += ["RDATE:" + local_text(instant, offset_before) for instant in instants[1:]]
        blocks.append(["DAYLIGHT" if dst else "STANDARD", name, offset_before, offset, dates])

    standard, summer, rules = parse_footer(footer)
    if summer:
        if not transitions:
            raise ZoneError("summer time in the footer but no transition to start its rule from")
        last = transitions[-1][0]
        year = (EPOCH + datetime.timedelta(seconds=last)).year
        for kind, (offset, name), (offset_before, _), rule in (("DAYLIGHT", summer, standard, rules[0]),
                                                                ("STANDARD", standard, summer, rules[1])):
            first = next(instant for instant in (rule_instant(y, rule, offset_before) for y in range(year, year + 3))
                         if instant > last)
            blocks.append([kind, name, offset_before, offset,
                          ["DTSTART:" + local_text(first, offset_before), "RRULE:" + rrule(rule)]])
    elif transitions and types[transitions[-1][1]][0] != standard[0]:
        raise ZoneError("the footer's offset differs from the last transition's")

    text = []
    for kind, name, offset_before, offset, dates in blocks:
        text += [f"BEGIN:{kind}", f"TZNAME:{name}", f"TZOFFSETFROM:{offset_text(offset_before)}",
                 f"TZOFFSETTO:{offset_text(offset)}"] + dates + [f"END:{kind}"]
    return text


def coordinates(text):
    """A zone.tab coordinate pair (+DDMM+DDDMM or +DDMMSS+DDDMMSS) as libical's "+DDDMMSS +DDDMMSS"."""
    latitude, longitude = re.match(r"([+-]\d+)([+-]\d+)$", text).groups()

    def padded(value, degree_digits):
        digits = value[1:]
        return value[0] + digits[:degree_digits].rjust(3, "0") + digits[degree_digits:].ljust(4, "0")
    return padded(latitude, 2) + " " + padded(longitude, 3)


def zone_names(tzdata, libical_tab):
    """Every zone name with its coordinates, or None: libical's list, if given, with the tz database's own places
    first."""
    names = {}
    if libical_tab:
        with open(libical_tab) as file:
            for line in file:
                fields = line.split()
                if fields and not line.startswith("#"):
                    names[fields[-1]] = " ".join(fields[:2]) if len(fields) == 3 else None
    for tab in ("zone.tab", "zone1970.tab"):
        with open(os.path.join(tzdata, tab)) as file:
            for line in file:
                if not line.startswith("#"):
                    fields = line.rstrip("\n").split("\t")
                    names[fields[2]] = coordinates(fields[1])
    for directory, subdirectories, files in os.walk(tzdata):
        subdirectories[:] = [name for name in subdirectories if name not in ("posix", "right")]
        for name in files:
            zone = os.path.relpath(os.path.join(directory, name), tzdata)
            if zone not in ("localtime", "posixrules", "Factory"):
                with open(os.path.join(tzdata, zone), "rb") as file:
                    if file.read(4) == b"TZif":
                        names.setdefault(zone, None)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tzdata", default="/usr/share/zoneinfo", help="the compiled tz database")
    parser.add_argument("--libical-zones", help="libical's own zones.tab, for its list of names")
    parser.add_argument("--version", required=True, help="the tz database's version, recorded in every file")
    parser.add_argument("output", help="the folder to write, emptied first")
    options = parser.parse_args()

    names = zone_names(options.tzdata, options.libical_zones)
    if os.path.isdir(options.output):
        for directory, _, files in os.walk(options.output):
            for name in files:
                os.remove(os.path.join(directory, name))
    product = f"PRODID:-//Velmora//NONSGML tzdata {options.version}//EN"
    for zone in sorted(names):
        source = os.path.join(options.tzdata, zone)
        if not os.path.isfile(source):
            raise ZoneError(f"libical lists {zone}, which {options.tzdata} does not have")
        try:
            body = observances(source)
        except ZoneError as error:
            raise ZoneError(f"{zone}: {error}")
        target = os.path.join(options.output, zone + ".ics")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", newline="\n") as file:
            file.write("\n".join(["BEGIN:VCALENDAR", product, "VERSION:2.0", "BEGIN:VTIMEZONE",
                                  f"TZID:/freeassociation.sourceforge.net/{zone}", f"X-LIC-LOCATION:{zone}"]
                                 + body + ["END:VTIMEZONE", "END:VCALENDAR", ""]))
    with open(os.path.join(options.output, "zones.tab"), "w", newline="\n") as file:
        file.write(f"# tzdata {options.version}\n")
        for zone in sorted(names):
            file.write((names[zone] + " " if names[zone] else "") + zone + "\n")
    print(f"make-zoneinfo: {len(names)} zones from tzdata {options.version}")


if __name__ == "__main__":
    try:
        main()
    except (OSError, ZoneError) as error:
        sys.exit(f"make-zoneinfo: {error}")
