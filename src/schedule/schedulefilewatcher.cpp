#include "schedulefilewatcher.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemWatcher>

ScheduleFileWatcher::ScheduleFileWatcher(const QString &fileName, QObject *parent)
    : QObject(parent), path(QFileInfo(fileName).absoluteFilePath()), watcher(new QFileSystemWatcher(this))
{
    // The directory shows a file that is created or renamed over the old one; the file itself, writes in place.
    watcher->addPath(QFileInfo(path).absolutePath());
    if (QFileInfo::exists(path))
        watcher->addPath(path);
    last = signature();

    // An editor saves in several steps; the reload waits until they have settled, well within a second.
    settle.setSingleShot(true);
    settle.setInterval(100);
    connect(&settle, &QTimer::timeout, this, &ScheduleFileWatcher::settled);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        fileTouched = true;
        settle.start();
    });
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { settle.start(); });
}

ScheduleFileWatcher::Signature ScheduleFileWatcher::signature() const
{
    const QFileInfo info(path);
    return {info.exists(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

void ScheduleFileWatcher::settled()
{
    // A watch follows the file it was set on; after a rename the name belongs to another file, so watch anew.
    watcher->removePath(path);
    if (QFileInfo::exists(path))
        watcher->addPath(path);

    // Other files of the directory come and go too; only a change of this one counts.
    const Signature now = signature();
    if (fileTouched || now != last)
        emit changed();
    fileTouched = false;
    last = now;
}
