#pragma once

#include <QString>

#include <libical/ical.h>

#include <functional>

// The occurrences of one RRULE, walked through libical where it is right and by Velmora where it is not. Private
// to the calendar converter.

// Steps through one rule before its walk is given up (a COUNT series from long ago that matches through BY parts,
// a rule that matches almost nothing): that event is then left out, never shortened in silence.
constexpr int maxRuleSteps = 1000000;

// Calls add for each occurrence of rule from start (whose zone the occurrences carry) that begins before
// windowEnd, in order, from shortly before windowStart at the latest; add says whether it kept the occurrence.
// Stops after maxKept kept ones. Returns why the event cannot be expanded (a part RFC 5545 forbids, a rule libical
// cannot read, too many steps), or an empty string.
QString expandRule(const icalrecurrencetype &rule, const icaltimetype &start, qint64 windowStart, qint64 windowEnd,
                   int maxKept, const std::function<bool(const icaltimetype &)> &add);
