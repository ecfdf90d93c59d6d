#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <libical/ical.h>

namespace {

// The system's changes of offset in (from, to), found week by week and narrowed to the second: QTimeZone's own list
// ends with the zone file's table, which the file's rule continues.
QList<QDateTime> changesByRule(const QTimeZone &zone, QDateTime from, const QDateTime &to)
{
    QList<QDateTime> changes;
    for (QDateTime next = from.addDays(7); next < to; from = next, next = next.addDays(7)) {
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

} // namespace

// The zone definitions the Windows downloads ship (Windows has no zone database for libical to read), written here
// from this machine's tz database and read by libical as the Windows build reads them: from its own zone folder.
class TestZoneInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offsetsAreTheSystemsOnBothSidesOfEveryChange();

private:
    QTemporaryDir zones;
};

void TestZoneInfo::initTestCase()
{
    QVERIFY(zones.isValid());
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    generator.start(QStringLiteral("python3"), {QStringLiteral(VELMORA_MAKE_ZONEINFO),
                                                QStringLiteral("--version"), QStringLiteral("test"), zones.path()});
    QVERIFY(generator.waitForFinished(60000));
    QCOMPARE(generator.exitCode(), 0);

    icaltimezone_set_builtin_tzdata(1);
    set_zone_directory(QFile::encodeName(zones.path()).constData());
}

// Every zone, every change from 1900 to 2100: the tables the files list up to 2037 and the yearly rules after
// them, including those that switch on another day than the rule names (Nuuk, Cairo, Santiago, Jerusalem).
void TestZoneInfo::offsetsAreTheSystemsOnBothSidesOfEveryChange()
{
    QFile tab(zones.filePath(QStringLiteral("zones.tab")));
    QVERIFY(tab.open(QIODevice::ReadOnly | QIODevice::Text));
    const QDateTime from(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
    int zoneCount = 0;
    QStringList mismatches;
    while (!tab.atEnd()) {
        const QByteArray line = tab.readLine().trimmed();
        if (line.startsWith('#'))
            continue;
        const QByteArray name = line.split(' ').last();
        icaltimezone *zone = icaltimezone_get_builtin_timezone(name.constData());
        QVERIFY2(zone, name.constData());
        ++zoneCount;
        if (name == "UTC" || name == "GMT")
            continue; // libical's own, never read from a file
        const QTimeZone system(name);
        QVERIFY2(system.isValid(), name.constData());

        QList<QDateTime> changes;
        for (const QTimeZone::OffsetData &change : system.transitions(from, to))
            changes << change.atUtc;
        changes << changesByRule(system, changes.isEmpty() ? from : changes.last(), to);
        QList<QDateTime> instants{from, QDateTime(QDate(2027, 7, 1), QTime(0, 0), Qt::UTC)};
        for (const QDateTime &change : std::as_const(changes))
            instants << change.addSecs(-1) << change;
        for (const QDateTime &instant : std::as_const(instants)) {
            icaltimetype utc = icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0,
                                                             icaltimezone_get_utc_timezone());
            const int offset = icaltimezone_get_utc_offset_of_utc_time(zone, &utc, nullptr);
            if (offset != system.offsetFromUtc(instant))
                mismatches << QStringLiteral("%1 at %2: %3 s, the system %4 s")
                                  .arg(QLatin1String(name), instant.toString(Qt::ISODate))
                                  .arg(offset)
                                  .arg(system.offsetFromUtc(instant));
        }
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.mid(0, 10).join(QLatin1Char('\n'))));
    QVERIFY2(zoneCount > 400, qPrintable(QString::number(zoneCount))); // the whole database, not a few zones
}

QTEST_GUILESS_MAIN(TestZoneInfo)
#include "tst_zoneinfo.moc"
