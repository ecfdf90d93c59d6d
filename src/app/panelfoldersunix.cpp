#include "panelfolders.h"

#include <QDir>
#include <QFile>

// The first readable one in $XDG_CONFIG_DIRS, most important directory first, as the launcher finds it.
QString administratorSettings(const QString &fileName)
{
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    const QStringList list = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : list) {
        if (QDir::isRelativePath(dir))
            continue; // ignored, as the XDG base directory rules ask
        QFile candidate(dir + QLatin1String("/velmora/") + fileName);
        if (candidate.open(QIODevice::ReadOnly))
            return candidate.fileName();
    }
    return QString();
}
