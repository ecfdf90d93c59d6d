#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QStringList>

// The schedule that an iCalendar document describes for the window [now, now + days), or why there is none.
struct CalendarSchedule
{
    QJsonArray events; // schedule events, sorted by time; empty when error is set
    QString error; // one line for a person; empty on success
    QStringList warnings; // events and dates left out as invalid, one line each for a person
};

// A schedule for the panel stays small even when a rule asks for every minute of a year.
constexpr int maxCalendarEvents = 10000;

// One event per occurrence that starts in the window, recurrences expanded, overrides and cancellations applied;
// the first maxCalendarEvents of them. An event whose rule cannot be expanded soundly (too many steps, a part the
// rule's frequency does not allow) is left out whole, with a warning; a zone that changes its offset too often is an
// error, never a shorter schedule.
CalendarSchedule scheduleFromCalendar(const QByteArray &document, const QDateTime &now, int days);
