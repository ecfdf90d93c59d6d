#pragma once

// Daily events at the local times that a zone's changes of offset skip and repeat, with the instants the rule in
// docs/calendars.md gives them (a skipped time takes the offset from before the change; a repeated one is its first
// occurrence), worked out from the system's zones through Qt alone.

#include <QByteArrayList>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

namespace ZoneChanges {

// The system's changes of offset in [from, to), found week by week and narrowed to the second: QTimeZone's own list
// ends with the zone file's table, which the file's rule continues.
inline QList<QDateTime> changesByRule(const QTimeZone &zone, QDateTime from, const QDateTime &to)
{
    QList<QDateTime> changes;
    for (QDateTime next = from.addDays(7); from < to; from = next, next = next.addDays(7)) {
        if (zone.offsetFromUtc(from) == zone.offsetFromUtc(next))
            continue;
        QDateTime before = from;
        QDateTime after = next;
        while (before.secsTo(after) > 1) {
            const QDateTime middle = before.addSecs(before.secsTo(after) / 2);
            (zone.offsetFromUtc(middle) == zone.offsetFromUtc(before) ? before : after) = middle;
        }
        changes << after;
    }
    return changes;
}

struct Case
{
    QByteArray name; // zone, change and whether the time is skipped or repeated
    QByteArray document;
    QList<qint64> expected; // the five occurrences, in ms since the epoch
    int changeDay = 0; // for a daily event, the index of the occurrence on the day of the change
    int repeatedBy = 0; // for a repeated time, the seconds between its two occurrences; else 0
};

inline QByteArray wallText(qint64 wallSecs)
{
    return QDateTime::fromSecsSinceEpoch(wallSecs, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

// How often the event of a case repeats: daily across the change, or hourly and every quarter of an hour from
// three hours before it to three hours after.
enum class Step { Daily, Hourly, Quarterly };

// The instant of a wall-clock time near a change at `at` from one offset to another, by docs/calendars.md's rule.
inline qint64 instantNear(qint64 wall, qint64 at, int before, int after)
{
    return wall < at + std::max(before, after) ? wall - before : wall - after;
}

// For each change of the zone in the given years that has no other change within four days: an event at the
// middle of the skipped or repeated local times. Daily, of five occurrences, the third on the day of the change;
// sub-daily, stepping through the change on the wall clock (a skipped time and the time after the gap are one
// instant, so that occurrence is one event).
inline QList<Case> casesOf(const QByteArray &zoneName, const QList<int> &years, Step step = Step::Daily)
{
    const QTimeZone zone(zoneName);
    QList<Case> cases;
    for (const int year : years) {
        const QList<QDateTime> changes = changesByRule(zone, QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC),
                                                       QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC));
        for (qsizetype i = 0; i < changes.size(); ++i) {
            const QDateTime &change = changes.at(i);
            if ((i > 0 && changes.at(i - 1).secsTo(change) < 4 * 86400)
                || (i + 1 < changes.size() && change.secsTo(changes.at(i + 1)) < 4 * 86400))
                continue;
            const qint64 at = change.toSecsSinceEpoch();
            const int before = zone.offsetFromUtc(change.addSecs(-1));
            const int after = zone.offsetFromUtc(change);
            // The wall-clock times in [at + smaller offset, at + larger offset) are skipped or repeated.
            const qint64 middle = (at + std::min(before, after) + std::abs(after - before) / 2) / 60 * 60;
            const bool skipped = after > before;
            Case c;
            c.name = zoneName + ' ' + change.toString(Qt::ISODate).toLatin1() + (skipped ? " skipped" : " repeated");
            const auto document = [&](qint64 wallStart, const QByteArray &rule) {
                return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Velmora tests//EN\nBEGIN:VEVENT\nUID:1@velmora.test\n"
                       "SUMMARY:Z\nDTSTART;TZID="
                       + zoneName + ':' + wallText(wallStart) + "\nRRULE:" + rule + "\nEND:VEVENT\nEND:VCALENDAR\n";
            };
            c.repeatedBy = skipped ? 0 : before - after;
            if (step == Step::Daily) {
                c.document = document(middle - 2 * 86400, "FREQ=DAILY;COUNT=5");
                for (int day = -2; day <= 2; ++day)
                    c.expected << (middle + day * 86400 - (day <= 0 ? before : after)) * 1000;
                c.changeDay = 2;
            } else {
                const bool hourly = step == Step::Hourly;
                c.name += hourly ? " hourly" : " quarterly";
                c.document = document(middle - 3 * 3600,
                                      hourly ? "FREQ=HOURLY;COUNT=7" : "FREQ=MINUTELY;INTERVAL=15;COUNT=25");
                const int stride = hourly ? 3600 : 900;
                for (qint64 wall = middle - 3 * 3600; wall <= middle + 3 * 3600; wall += stride) {
                    const qint64 msecs = instantNear(wall, at, before, after) * 1000;
                    if (!c.expected.contains(msecs))
                        c.expected << msecs;
                }
                std::sort(c.expected.begin(), c.expected.end());
            }
            cases << c;
        }
    }
    return cases;
}

// The zones to sweep: every one, or every stride-th of them in a fixed order (VELMORA_ZONE_STRIDE, default given)
// and a few whose changes are unusual: two hours (Troll), half an hour (Lord Howe), on a Saturday night (Nuuk, Gaza),
// at 23:59 local time (St. John's before 2011).
inline QList<QByteArray> sweptZones(int defaultStride)
{
    bool ok = false;
    int stride = qEnvironmentVariableIntValue("VELMORA_ZONE_STRIDE", &ok);
    if (!ok || stride < 1)
        stride = defaultStride;
    QList<QByteArray> all = QTimeZone::availableTimeZoneIds();
    std::sort(all.begin(), all.end());
    QList<QByteArray> zones{"Antarctica/Troll", "Australia/Lord_Howe", "America/Nuuk", "Asia/Gaza",
                            "America/St_Johns", "Europe/Berlin"};
    for (qsizetype i = 0; i < all.size(); i += stride) {
        if (!zones.contains(all.at(i)))
            zones << all.at(i);
    }
    return zones;
}

} // namespace ZoneChanges
