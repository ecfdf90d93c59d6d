#pragma once

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>

// Every panel is a folder of its own: its settings, its schedule copy and its lock. The default panel is the
// per-user data folder (where the launcher and the Windows installer run it); a named panel is "panels/NAME"
// below it.

// Why NAME cannot be a panel's folder name on Linux and Windows alike, in one line; empty when it can.
QString panelNameProblem(const QString &name);

QString dataFolder();
QString panelFolder(const QString &name);

struct PanelEntry
{
    QString name; // empty for the default panel
    QString folder;
};

// The default panel first, then the named ones by name.
QList<PanelEntry> knownPanels();

// Whether another Velmora panel holds the lock of the panel in that folder.
bool panelRunning(const QString &folder);

// The address in the panel's settings, as the settings reader gives it; empty when none is set.
QString panelAddress(const QString &folder);

// Gives the panel in the working directory what a first start gets when it has no settings yet: the
// administrator's settings on Linux, else (without an address of its own to come) a sample schedule with the
// network off. Nothing when settings exist.
void writeFirstStartSettings(bool addressFollows, const QDateTime &now = QDateTime::currentDateTime());

// Stores the address in the working directory's settings and switches the network on, changing no other key.
bool storeAddress(const QString &address);

// The platform half (panelfolders{unix,win32}.cpp): the administrator's default settings file of that name, or
// an empty string when there is none.
QString administratorSettings(const QString &fileName);

// A schedule whose events lie ahead of now: two countdowns and one day count.
QByteArray sampleSchedule(const QDateTime &now);
