#include "calendarzones.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <libical/ical.h>

namespace {

// Read here with Qt, not by libical: libical opens its zone files with fopen, which takes the ANSI code page on
// Windows, and a program folder below C:\Users\张三 cannot be spelt in the code page of an English Windows. An 8.3
// short name could be, but volumes can have short names turned off.
QString zoneFolder;

bool isZoneName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_+-]+(/[A-Za-z0-9_+-]+)*$"));
    return pattern.match(name).hasMatch();
}

icaltimezone *readZone(const QString &name)
{
    QFile file(QDir(zoneFolder).filePath(name + QStringLiteral(".ics")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    icalcomponent *calendar = icalparser_parse_string(file.readAll().constData());
    if (!calendar)
        return nullptr;
    icalcomponent *definition = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
    if (definition)
        icalcomponent_remove_component(calendar, definition);
    icalcomponent_free(calendar);
    if (!definition)
        return nullptr;
    icaltimezone *zone = icaltimezone_new();
    if (!icaltimezone_set_component(zone, definition)) { // the zone owns the definition from here on
        icaltimezone_free(zone, 1);
        return nullptr;
    }
    return zone;
}

} // namespace

void useShippedCalendarZones()
{
#ifdef Q_OS_WIN
    const QString zones = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zoneinfo"));
    if (QDir(zones).exists()) // else libical's own search, which finds a build tree's zones
        zoneFolder = zones;
#endif
}

icaltimezone *shippedCalendarZone(const char *tzid)
{
    if (zoneFolder.isEmpty() || !tzid)
        return nullptr;
    static QHash<QByteArray, icaltimezone *> zones; // each name read once; null for a name no file has
    const auto known = zones.constFind(tzid);
    if (known != zones.constEnd())
        return *known;

    // A name behind a prefix is the longest part after one of its slashes that names a zone.
    const QString given = QString::fromUtf8(tzid);
    QStringList candidates{given};
    if (given.startsWith(u'/')) {
        candidates.clear();
        for (qsizetype slash = given.indexOf(u'/'); slash >= 0; slash = given.indexOf(u'/', slash + 1))
            candidates.append(given.mid(slash + 1));
    }
    icaltimezone *zone = nullptr;
    for (const QString &name : std::as_const(candidates)) {
        if (isZoneName(name) && (zone = readZone(name)))
            break;
    }
    zones.insert(tzid, zone);
    return zone;
}
