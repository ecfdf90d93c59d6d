#pragma once

// Daily events at the local times that a zone's changes of offset skip and repeat, with the instants the README's
// rule gives them (a skipped time takes the offset from before the change; a repeated one is its first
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
    int changeDay; // the index of the occurrence on the day of the change
    int repeatedBy; // for a repeated time, the seconds between its two occurrences; else 0
};

inline QByteArray wallText(qint64 wallSecs)
{
    return QDateTime::fromSecsSinceEpoch(wallSecs, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
}

// For each change of the zone in the given years that has no other change within four days: a daily event of
// five occurrences at the middle of the skipped or repeated local times, the third on the day of the change.
inline QList<Case> casesOf(const QByteArray &zoneName, const QList<int> &years)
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
            c.document = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Velmora tests//EN\nBEGIN:VEVENT\nUID:1@velmora.test\n"
                         "SUMMARY:Z\nDTSTART;TZID="
                         + zoneName + ':' + wallText(middle - 2 * 86400)
                         + "\nRRULE:FREQ=DAILY;COUNT=5\nEND:VEVENT\nEND:VCALENDAR\n";
            for (int day = -2; day <= 2; ++day)
                c.expected << (middle + day * 86400 - (day <= 0 ? before : after)) * 1000;
            c.changeDay = 2;
            c.repeatedBy = skipped ? 0 : before - after;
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
