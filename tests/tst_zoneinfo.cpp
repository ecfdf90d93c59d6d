#include "calendar/calendar.h"
#include "zonechanges.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <libical/ical.h>


// The zone definitions the Windows downloads ship (Windows has no zone database for libical to read), written here
// from this machine's tz database and read by libical as the Windows build reads them: from its own zone folder.
class TestZoneInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offsetsAreTheSystemsOnBothSidesOfEveryChange();
    void dailyEventsAtChanges_data();
    void dailyEventsAtChanges();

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
        changes << ZoneChanges::changesByRule(system, changes.isEmpty() ? from : changes.last(), to);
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

void TestZoneInfo::dailyEventsAtChanges_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("expected");
    for (const QByteArray &zone : ZoneChanges::sweptZones(3)) {
        for (const ZoneChanges::Case &change : ZoneChanges::casesOf(zone, {1995, 2027, 2040})) {
            QStringList expected;
            for (const qint64 msecs : change.expected)
                expected << QString::number(msecs);
            QTest::newRow(change.name.constData()) << change.document << expected;
        }
    }
}

// The converter as the Windows build runs it, on these zone files: daily events at the local times that the
// zones' changes skip and repeat, before and after 2037, as the rule in docs/calendars.md gives them.
void TestZoneInfo::dailyEventsAtChanges()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, expected);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(expected.first().toLongLong() - 86400 * 1000, Qt::UTC);
    QStringList times;
    for (const QJsonValue &event : scheduleFromCalendar(document, now, 6).events)
        times << QString::number(event[QLatin1String("time")].toInteger());
    QCOMPARE(times, expected);
}

QTEST_GUILESS_MAIN(TestZoneInfo)
#include "tst_zoneinfo.moc"
