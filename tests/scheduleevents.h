#pragma once

#include <QJsonArray>
#include <QStringList>

// A schedule's events as "<unix ms> <type> <title>", one line each, in the schedule's order.
inline QStringList eventLines(const QJsonArray &events)
{
    QStringList lines;
    for (const QJsonValue &event : events) {
        lines += QString::number(event[QLatin1String("time")].toInteger()) + QLatin1Char(' ')
                 + event[QLatin1String("type")].toString() + QLatin1Char(' ')
                 + event[QLatin1String("title")].toString();
    }
    return lines;
}
