#pragma once

#include <QDir>
#include <QTemporaryDir>

// Runs a test in a fresh temporary working directory, so the panel's relative files
// ("velmora-config.ini", "time.json") never land in the repository, and no test sees another's.
class TemporaryWorkingDirectory
{
public:
    TemporaryWorkingDirectory() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~TemporaryWorkingDirectory() { QDir::setCurrent(previous); }
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory &) = delete;
    TemporaryWorkingDirectory &operator=(const TemporaryWorkingDirectory &) = delete;

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};
