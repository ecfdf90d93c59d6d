#pragma once

#include <QFile>

// The process's own memory as Linux reports it, in KiB: what the download limits and their benchmark watch.

// One "Vm…:" line of /proc/self/status; -1 when it cannot be read.
inline qint64 processMemoryKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Peak resident memory since the last reset.
inline qint64 peakMemoryKiB()
{
    return processMemoryKiB("VmHWM");
}

inline qint64 currentMemoryKiB()
{
    return processMemoryKiB("VmRSS");
}

// Starts a new peak from the current resident size.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
