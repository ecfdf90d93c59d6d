#include "calendarzones.h"

#include <QCoreApplication>
#include <QDir>

#include <libical/ical.h>

void useShippedCalendarZones()
{
#ifdef Q_OS_WIN
    const QString zones = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zoneinfo"));
    if (QDir(zones).exists()) // else libical's own search, which finds a build tree's zones
        set_zone_directory(QDir::toNativeSeparators(zones).toLocal8Bit().constData());
#endif
}
