#include "calendarrules.h"
#include "calendartime.h"

#include <QDate>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A sub-daily rule is resumed this long before the window: under a change back from summer time, a later wall time
// can be an earlier instant.
constexpr qint64 restartMarginMsecs = 3 * 3600 * 1000;

struct IteratorFree
{
    void operator()(icalrecur_iterator *iterator) const { icalrecur_iterator_free(iterator); }
};

bool isSubDaily(icalrecurrencetype_frequency frequency)
{
    return frequency == ICAL_SECONDLY_RECURRENCE || frequency == ICAL_MINUTELY_RECURRENCE
           || frequency == ICAL_HOURLY_RECURRENCE;
}

bool isGiven(const short *part)
{
    return part[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

std::vector<int> valuesOf(const short *part, int size)
{
    std::vector<int> values;
    for (int i = 0; i < size && part[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        values.push_back(part[i]);
    return values;
}

bool hasByParts(const icalrecurrencetype &rule)
{
    for (const short *part : {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
                              rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos}) {
        if (isGiven(part))
            return true;
    }
    return false;
}

// The part of the rule that RFC 5545 does not allow with its frequency, or an empty string. libical expands such
// parts into some subset of what a reader might mean (BYYEARDAY in a daily rule gives its first day only).
QString forbiddenPart(const icalrecurrencetype &rule)
{
    const icalrecurrencetype_frequency frequency = rule.freq;
    const bool monthlyOrYearly = frequency == ICAL_MONTHLY_RECURRENCE || frequency == ICAL_YEARLY_RECURRENCE;
    if (isGiven(rule.by_year_day) && !isSubDaily(frequency) && frequency != ICAL_YEARLY_RECURRENCE)
        return QStringLiteral("BYYEARDAY");
    if (isGiven(rule.by_week_no) && frequency != ICAL_YEARLY_RECURRENCE)
        return QStringLiteral("BYWEEKNO");
    if (isGiven(rule.by_month_day) && frequency == ICAL_WEEKLY_RECURRENCE)
        return QStringLiteral("BYMONTHDAY");
    for (const int day : valuesOf(rule.by_day, ICAL_BY_DAY_SIZE)) {
        if (icalrecurrencetype_day_position(short(day)) != 0
            && (!monthlyOrYearly || isGiven(rule.by_week_no)))
            return QStringLiteral("a numbered BYDAY");
    }
    return QString();
}

// Month days counted from the month's end (-1, its last day) that a daily or finer rule is limited to: libical
// matches none of them there, so they are matched here.
std::vector<int> monthDaysLibicalDrops(const icalrecurrencetype &rule)
{
    if (!isSubDaily(rule.freq) && rule.freq != ICAL_DAILY_RECURRENCE)
        return {};
    const std::vector<int> days = valuesOf(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    return std::any_of(days.begin(), days.end(), [](int day) { return day < 0; }) ? days : std::vector<int>();
}

bool isOnMonthDay(const icaltimetype &time, const std::vector<int> &days)
{
    const int length = QDate(time.year, time.month, 1).daysInMonth();
    return std::any_of(days.begin(), days.end(),
                       [&](int day) { return day == time.day || length + 1 + day == time.day; });
}

bool isAtRuleTime(const icaltimetype &time, const icalrecurrencetype &rule)
{
    const auto in = [](const short *part, int size, int value) {
        const std::vector<int> values = valuesOf(part, size);
        return std::find(values.begin(), values.end(), value) != values.end();
    };
    return in(rule.by_hour, ICAL_BY_HOUR_SIZE, time.hour) && in(rule.by_minute, ICAL_BY_MINUTE_SIZE, time.minute)
           && in(rule.by_second, ICAL_BY_SECOND_SIZE, time.second);
}

int weekStartOf(const icalrecurrencetype &rule)
{
    return rule.week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY : rule.week_start;
}

// The Julian day that begins the week holding time, by the rule's WKST.
qint64 weekOf(const icaltimetype &time, int weekStart)
{
    return QDate(time.year, time.month, time.day).toJulianDay() - (icaltime_day_of_week(time) - weekStart + 7) % 7;
}

// The members of one period's set that BYSETPOS names, in order.
std::vector<icaltimetype> atPositions(std::vector<icaltimetype> set, const std::vector<int> &positions)
{
    const auto before = [](const icaltimetype &a, const icaltimetype &b) { return icaltime_compare(a, b) < 0; };
    std::sort(set.begin(), set.end(), before);
    set.erase(std::unique(set.begin(), set.end(),
                          [](const icaltimetype &a, const icaltimetype &b) { return icaltime_compare(a, b) == 0; }),
              set.end());
    const qint64 size = qint64(set.size());
    std::vector<bool> chosen(set.size());
    for (const int position : positions) {
        const qint64 index = position > 0 ? position - 1 : size + position;
        if (index >= 0 && index < size)
            chosen[size_t(index)] = true;
    }
    std::vector<icaltimetype> picked;
    for (size_t i = 0; i < set.size(); ++i) {
        if (chosen[i])
            picked.push_back(set[i]);
    }
    return picked;
}

// The first BYDAY of the week that holds start, by WKST (RFC 5545: Monday unless the rule says), with the
// rule's BYDAY in the order of that week (libical orders them by WKST only when WKST comes first in the rule).
icaltimetype startOfWeeks(icalrecurrencetype *rule, icaltimetype start)
{
    const int weekStart = weekStartOf(*rule);
    const auto inWeek = [weekStart](int weekday) { return (weekday - weekStart + 7) % 7; };
    short *days = rule->by_day;
    short *end = std::find(days, days + ICAL_BY_DAY_SIZE, short(ICAL_RECURRENCE_ARRAY_MAX));
    std::stable_sort(days, end, [&](short a, short b) {
        return inWeek(icalrecurrencetype_day_day_of_week(a)) < inWeek(icalrecurrencetype_day_day_of_week(b));
    });
    const int shift = inWeek(icalrecurrencetype_day_day_of_week(days[0])) - inWeek(icaltime_day_of_week(start));
    icaltime_adjust(&start, shift, 0, 0, 0);
    return start;
}

qint64 unitSecs(icalrecurrencetype_frequency frequency)
{
    return frequency == ICAL_SECONDLY_RECURRENCE ? 1 : frequency == ICAL_MINUTELY_RECURRENCE ? 60 : 3600;
}

} // namespace

QString expandRule(const icalrecurrencetype &rule, const icaltimetype &start, qint64 windowStart, qint64 windowEnd,
                   int maxKept, const std::function<bool(const icaltimetype &)> &add)
{
    const QString forbidden = forbiddenPart(rule);
    if (!forbidden.isEmpty())
        return QStringLiteral("RFC 5545 does not allow %1 in a %2 rule; the event is left out")
            .arg(forbidden, QLatin1String(icalrecur_freq_to_string(rule.freq)));

    // Every rule is walked on the wall clock, and each occurrence only then read in the zone. Given the zone,
    // libical's iterator (through ICU, with ICU's own zone data) moves a time that a change to summer time skips
    // to the hour after and keeps that hour for the occurrences after it, and steps hours and minutes as elapsed
    // time in some zones and on the wall clock in others, looping in a repeated half hour (Lord Howe).
    icalrecurrencetype resumed = rule;
    icaltimetype from = start;
    from.zone = nullptr;
    const bool startsBefore = msecsOf(start) < windowStart;
    // A sub-daily rule resumes at one of its own periods, keeping the alignment from DTSTART; a COUNT is carried
    // over exactly when each period is one occurrence.
    if (startsBefore && isSubDaily(rule.freq) && (rule.count == 0 || !hasByParts(rule))) {
        const qint64 period = unitSecs(rule.freq) * std::max<int>(1, rule.interval);
        const qint64 startWall = wallSecs(from);
        const qint64 periods =
            std::max<qint64>(0, (wallSecs(wallTimeAt(start, windowStart - restartMarginMsecs)) - startWall) / period);
        if (rule.count != 0) {
            if (periods >= rule.count)
                return QString();
            resumed.count = int(rule.count - periods);
        }
        from = wallTimeFromSecs(startWall + periods * period, from);
    }
    // A UTC UNTIL would be compared with wall-clock times, so it is compared here as an instant.
    std::optional<qint64> until;
    if (start.zone && !icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
        until = msecsOf(rule.until);
        resumed.until = icaltime_null_time();
    }
    // libical ignores BYSETPOS in weekly rules: each week's set is built here and its positions picked. UNTIL
    // and COUNT apply to what is picked, so they are applied here too.
    const std::vector<int> setPositions =
        rule.freq == ICAL_WEEKLY_RECURRENCE ? valuesOf(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) : std::vector<int>();
    std::optional<icaltimetype> wallUntil;
    if (!setPositions.empty()) {
        resumed.by_set_pos[0] = ICAL_RECURRENCE_ARRAY_MAX;
        if (!icaltime_is_null_time(resumed.until)) {
            wallUntil = resumed.until;
            resumed.until = icaltime_null_time();
        }
    }
    // libical walks the times of a day in the order the rule lists them, so a COUNT could end on a day's 17:00
    // before its 08:00.
    for (const auto &[part, size] : {std::pair{resumed.by_hour, ICAL_BY_HOUR_SIZE},
                                     std::pair{resumed.by_minute, ICAL_BY_MINUTE_SIZE},
                                     std::pair{resumed.by_second, ICAL_BY_SECOND_SIZE}})
        std::sort(part, std::find(part, part + size, short(ICAL_RECURRENCE_ARRAY_MAX)));
    const std::vector<int> monthDays = monthDaysLibicalDrops(rule);
    if (!monthDays.empty())
        resumed.by_month_day[0] = ICAL_RECURRENCE_ARRAY_MAX;

    // libical moves a weekly rule's start to the first BYDAY of a week that begins on Sunday whatever WKST
    // says, so with an INTERVAL it counts the weeks from the wrong one. Started on the first BYDAY of DTSTART's
    // own week, it counts them right; the days before DTSTART are passed over below. COUNT counts the times the
    // rule matches from DTSTART on (as libical and the reference count it), here wherever libical's own count
    // would also count what is passed over or filtered out.
    icaltimetype first = from;
    const bool weeklyByDay = rule.freq == ICAL_WEEKLY_RECURRENCE && isGiven(rule.by_day);
    // A week's times before DTSTART's time of day would be lost on the day the walk now starts: it starts at
    // midnight, the times the rule leaves to DTSTART written out, and anything else libical gives is passed over.
    const bool fromMidnight = weeklyByDay && !from.is_date
                              && (isGiven(rule.by_hour) || isGiven(rule.by_minute) || isGiven(rule.by_second));
    if (weeklyByDay)
        from = startOfWeeks(&resumed, from);
    if (fromMidnight) {
        for (const auto &[part, value] : {std::pair{resumed.by_hour, from.hour},
                                          std::pair{resumed.by_minute, from.minute},
                                          std::pair{resumed.by_second, from.second}}) {
            if (!isGiven(part)) {
                part[0] = short(value);
                part[1] = ICAL_RECURRENCE_ARRAY_MAX;
            }
        }
        from.hour = from.minute = from.second = 0;
    }
    int countLeft = 0;
    if (weeklyByDay || !setPositions.empty() || !monthDays.empty()) {
        countLeft = resumed.count;
        resumed.count = 0;
    }
    // A UTC start is its own wall clock, and libical steps hours and minutes a third faster in UTC than floating.
    if (isSubDaily(rule.freq) && icaltime_is_utc(start))
        from.zone = first.zone = start.zone;
    std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(icalrecur_iterator_new(resumed, from));
    if (!iterator)
        return QStringLiteral("libical cannot expand its rule (%1); the event is left out")
            .arg(QLatin1String(icalerror_strerror(icalerrno)));
    // A longer rule without COUNT may start at the window instead of walking every occurrence since DTSTART,
    // a day early: a skipped time there is read after the window's start. A week's set needs the whole week.
    if (startsBefore && !isSubDaily(rule.freq) && rule.count == 0 && setPositions.empty())
        icalrecur_iterator_set_start(iterator.get(), wallTimeAt(start, windowStart - 86400 * 1000));

    int kept = 0;
    // Whether the walk goes on after this occurrence.
    const auto take = [&](icaltimetype time) {
        if (icaltime_compare(time, first) < 0)
            return true;
        if (wallUntil && icaltime_compare(time, *wallUntil) > 0)
            return false;
        time.zone = start.zone;
        const qint64 msecs = msecsOf(time);
        if (msecs >= windowEnd || (until && msecs > *until))
            return false;
        if (add(time) && ++kept == maxKept)
            return false; // the rest would be cut from the schedule anyway
        return !(countLeft > 0 && --countLeft == 0);
    };
    const int weekStart = weekStartOf(rule);
    std::vector<icaltimetype> week;
    qint64 weekShown = 0;
    const auto takeWeek = [&] {
        const std::vector<icaltimetype> picked = atPositions(week, setPositions);
        week.clear();
        return std::all_of(picked.begin(), picked.end(), take);
    };
    for (int step = 0;; ++step) {
        const icaltimetype time = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(time)) {
            if (!week.empty())
                takeWeek();
            return QString();
        }
        if (step == maxRuleSteps)
            return QStringLiteral("its rule needs more than %1 steps to reach the window; the event is left out")
                .arg(maxRuleSteps);
        if (!monthDays.empty() && !isOnMonthDay(time, monthDays))
            continue;
        if (fromMidnight && !isAtRuleTime(time, resumed))
            continue;
        if (setPositions.empty()) {
            if (!take(time))
                return QString();
            continue;
        }
        const qint64 shownIn = weekOf(time, weekStart);
        if (!week.empty() && shownIn != weekShown && !takeWeek())
            return QString();
        weekShown = shownIn;
        week.push_back(time);
    }
}
