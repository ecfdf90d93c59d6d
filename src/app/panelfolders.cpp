#include "panelfolders.h"

#include "instancelock.h"
#include "panel/settingsaddress.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString settingsName = QStringLiteral("velmora-config.ini");

bool isWindowsDeviceName(const QString &name)
{
    // Windows takes "NUL.txt" for the device as well: the part before the first dot counts.
    const QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    static const QStringList plain = {"CON", "PRN", "AUX", "NUL"};
    if (plain.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

bool writeFile(const QString &name, const QByteArray &content)
{
    QSaveFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

QString panelNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name.toUcs4().size() > 64)
        return QStringLiteral("the name is longer than 64 characters");
    if (name.startsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("the name begins or ends with a space");
    if (name.endsWith(QLatin1Char('.')))
        return QStringLiteral("the name ends with a dot");
    for (const QChar c : name) {
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            return QStringLiteral("the name holds '%1'").arg(c);
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the name holds a control character");
    }
    if (isWindowsDeviceName(name))
        return QStringLiteral("the name is a Windows device name");
    return QString();
}

QString dataFolder()
{
    // Linux: ~/.local/share/velmora ($XDG_DATA_HOME); Windows: %APPDATA%\velmora, which is the installer's
    // %APPDATA%\Velmora, as Windows ignores case in file names.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString panelFolder(const QString &name)
{
    return dataFolder() + QLatin1String("/panels/") + name;
}

QList<PanelEntry> knownPanels()
{
    QList<PanelEntry> panels{{QString(), dataFolder()}};
    const QStringList names = QDir(dataFolder() + QLatin1String("/panels"))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : names)
        panels.append({name, panelFolder(name)});
    return panels;
}

bool panelRunning(const QString &folder)
{
    QLockFile lock(QDir(folder).filePath(QStringLiteral("velmora.lock")));
    return lockHeldByAnotherPanel(lock);
}

QString panelAddress(const QString &folder)
{
    // Read as the panel reads it, so an unquoted address with ';' or ',' is listed whole.
    const QString file = QDir(folder).filePath(settingsName);
    return storedAddress(file, QSettings(file, QSettings::IniFormat).value(QStringLiteral("time/url")).toString());
}

void writeFirstStartSettings(bool addressFollows, const QDateTime &now)
{
    if (QFile::exists(settingsName))
        return;
    const QString defaults = administratorSettings(settingsName);
    if (!defaults.isEmpty()) {
        // The administrator's calendar is the schedule: no sample to mistake for it. Written anew rather than
        // copied, so that it is the user's own writable file whatever mode the administrator's has.
        QFile administrators(defaults);
        if (administrators.open(QIODevice::ReadOnly))
            writeFile(settingsName, administrators.readAll());
    } else if (!addressFollows && !QFile::exists(QStringLiteral("time.json"))) {
        // The sample counts down at once, even offline.
        writeFile(QStringLiteral("time.json"), sampleSchedule(now));
        writeFile(settingsName, "[time]\nonline=false\n");
    }
}

bool storeAddress(const QString &address)
{
    // The settings writer quotes an address that holds ';', ',' or '=', and the settings reader gives it back
    // whole: the form the installer writes.
    QSettings settings(settingsName, QSettings::IniFormat);
    settings.setValue(QStringLiteral("time/url"), address);
    settings.setValue(QStringLiteral("time/online"), true);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QByteArray sampleSchedule(const QDateTime &now)
{
    const qint64 coffee = now.addSecs(10 * 60).toMSecsSinceEpoch();
    const qint64 review = now.addSecs(26 * 3600 + 4 * 60).toMSecsSinceEpoch();
    const qint64 release = QDateTime(now.date().addDays(30), QTime(0, 0)).toMSecsSinceEpoch();
    return QStringLiteral("[\n"
                          "    {\"time\": %1, \"type\": \"sec\", \"title\": \"Sample: coffee break\"},\n"
                          "    {\"time\": %2, \"type\": \"sec\", \"title\": \"Sample: design review\"},\n"
                          "    {\"time\": %3, \"type\": \"day\", \"title\": \"Sample: release day\"}\n"
                          "]\n")
        .arg(coffee)
        .arg(review)
        .arg(release)
        .toUtf8();
}
