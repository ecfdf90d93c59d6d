#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QString>

// The trace of every event time the tick examines. On by default; QT_LOGGING_RULES="default.debug=false"
// silences it.
Q_DECLARE_LOGGING_CATEGORY(lcSchedule)

// An event's "time" in Unix milliseconds; anything that is not an integral number reads as 0.
qint64 eventMSecs(const QJsonValue &event);

// The event's instant in local time, as the trace prints it and the day form counts it.
QDateTime eventDateTime(qint64 msecs);

// Whole seconds from now to the event, truncated toward zero: exactly what QDateTime::secsTo gives.
qint64 secondsUntil(const QDateTime &now, qint64 eventMSecs);

struct CurrentEvent
{
    qsizetype index; // events.size() when every event is past
    qint64 remaining; // whole seconds until the event; negative when there is none
};

// Walks the head of the schedule: skips events one full second or more before now and stops at the first one
// that is not. Each examined time goes to the trace.
CurrentEvent findCurrentEvent(const QJsonArray &events, const QDateTime &now);

// The lower line for the current event: in the "day" form only the count of local midnights until it, otherwise
// days, hours, minutes and seconds with the leading zero units left out. now may be in any time zone.
QString countdownText(const QJsonValue &event, const QDateTime &now, qint64 remaining);

// The same time left as a screen reader says it: days, hours and minutes with their units, zero units left out
// ("还有 2 天 3 小时 10 分"; the day form in days). Minutes are the smallest unit, so the words change at most
// once a minute.
QString spokenTimeLeft(const QJsonValue &event, const QDateTime &now, qint64 remaining);
