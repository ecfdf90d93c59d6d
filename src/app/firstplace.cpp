/*
 * Looks for a spot where a new panel covers none of the user's other panels, and records it.
 * claimFirstPlace, run in the panel's own folder, gathers the other rectangles with
 * otherPanelPlaces, has firstPlace search for a free slot, and writes the result to the settings.
 * Search and write happen under a lock file in the shared data folder, so that a panel sees the
 * places chosen before its own.
 */
#include "firstplace.h"

#include "panelfolders.h"
#include "panel/screenfollower.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

namespace {

const QString settingsName = QStringLiteral("velmora-config.ini");
const int gap = 10;

// The file keeps coordinates as unsigned 32-bit numbers; the same bits are the signed value.
int number(const QSettings &settings, const QString &key, int fallback)
{
    // For example, -1920 is stored as 4294965376 and comes back as -1920.
    return static_cast<int>(settings.value(key, static_cast<uint>(fallback)).toUInt());
}

QSize savedSize(const QSettings &settings)
{
    return QSize(number(settings, QStringLiteral("window/w"), 200), number(settings, QStringLiteral("window/h"), 150));
}

bool isFree(const QRect &rect, const QList<QRect> &taken)
{
    for (const QRect &other : taken) {
        if (rect.intersects(other))
            return false;
    }
    return true;
}

} // namespace

QPoint firstPlace(const QRect &available, const QSize &size, const QList<QRect> &taken)
{
    const QPoint usual = defaultPosition(available, size.width());
    for (int x = usual.x(); x >= available.left(); x -= size.width() + gap) {
        // A QRect's bottom is its last row, hence the - 1: 150 rows from y = 10 end at 159. With
        // the gap, the next slot starts at 170.
        for (int y = usual.y(); y + size.height() - 1 <= available.bottom(); y += size.height() + gap) {
            if (isFree(QRect(QPoint(x, y), size), taken))
                return QPoint(x, y);
        }
    }
    return usual;
}

QList<QRect> otherPanelPlaces(const QString &ownFolder, const QRect &available)
{
    QList<QRect> places;
    // Canonical paths recognise the panel's own folder even when it is reached through a symbolic
    // link.
    const QString own = QFileInfo(ownFolder).canonicalFilePath();
    const QList<PanelEntry> panels = knownPanels();
    for (const PanelEntry &panel : panels) {
        const QString file = QDir(panel.folder).filePath(settingsName);
        if (!QFile::exists(file) || QFileInfo(panel.folder).canonicalFilePath() == own)
            continue; // a panel that never started has no place yet
        const QSettings settings(file, QSettings::IniFormat);
        const QSize size = savedSize(settings);
        const QPoint usual = defaultPosition(available, size.width());
        places.append(QRect(QPoint(number(settings, QStringLiteral("window/x"), usual.x()),
                                   number(settings, QStringLiteral("window/y"), usual.y())),
                            size));
    }
    return places;
}

void claimFirstPlace(const QRect &available)
{
    QDir().mkpath(dataFolder());
    QLockFile choosing(QDir(dataFolder()).filePath(QStringLiteral("first-place.lock")));
    choosing.lock(); // a few milliseconds per panel; should it fail, panels may at worst come up together

    QSettings settings(settingsName, QSettings::IniFormat);
    // Only both coordinates together count as a saved place; with just one, both are chosen anew.
    if (settings.contains(QStringLiteral("window/x")) && settings.contains(QStringLiteral("window/y")))
        return;
    const QPoint place = firstPlace(available, savedSize(settings), otherPanelPlaces(QDir::currentPath(), available));
    settings.setValue(QStringLiteral("window/x"), static_cast<uint>(place.x()));
    settings.setValue(QStringLiteral("window/y"), static_cast<uint>(place.y()));
    // Must reach the file before the lock is released on return, or the next panel would not see
    // this place.
    settings.sync();
}
