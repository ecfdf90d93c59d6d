#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// Tells when a file is written in place or replaced by a rename (as editors and converters replace files), once
// per burst of changes. The file need not exist yet.
class ScheduleFileWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ScheduleFileWatcher(const QString &fileName, QObject *parent = nullptr);

signals:
    void changed();

private:
    struct Signature
    {
        bool exists;
        qint64 size;
        qint64 modified;
        bool operator!=(const Signature &other) const
        {
            return exists != other.exists || size != other.size || modified != other.modified;
        }
    };
    Signature signature() const;
    void settled();

    QString path;
    QFileSystemWatcher *watcher;
    QTimer settle;
    bool fileTouched = false;
    Signature last;
};
