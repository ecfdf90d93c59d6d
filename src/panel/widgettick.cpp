#include "widget.h"

#include "countdown.h"
#include "nonblockinglabel.h"

#include <QAccessible>
#include <QJsonArray>

void Widget::updateTime()
{
    // Events are placed by the wall clock: once it has been set, read the schedule again as "刷新" does, so a
    // panel that went idle while the clock was wrong counts down again if its event is still ahead.
    if (clockWatch.jumped())
        loadSchedule(this, 0);

    if (!loaded) {
        show();
        setLineText(titleLabel, QString());
        const QString status = loadFailed ? QStringLiteral("错误") : QStringLiteral("加载中");
        setLineText(countdownLabel, status);
        tellTimeLeft(status);
        // After a failure only a refresh from the tray tries again.
        if (!loadFailed)
            loadSchedule(this, 0);
        return;
    }

    // Past events are skipped in this tick only; the schedule keeps them, so every tick walks from the head.
    const QJsonArray events = schedule.array();
    if (events.isEmpty()) {
        // Hidden, the panel comes back through the tray's menu; with no tray to show that (GNOME without its
        // extension) it stays in view, so that its right-click menu can still refresh or quit. Asked once as the
        // panel goes idle, not ten times a second.
        const QString idle = QStringLiteral("空闲");
        if (countdownLabel->text() != idle)
            hidesWhenIdle = trayAvailable();
        setLineText(titleLabel, QString());
        setLineText(countdownLabel, idle);
        tellTimeLeft(idle);
        if (hidesWhenIdle)
            hide();
        return;
    }

    // Taken in UTC: the remaining seconds do not depend on the zone, and a local "now" costs a look at the zone
    // file on every tick. Only the day form turns it into local time, to count local midnights.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const CurrentEvent current = findCurrentEvent(events, now);
    if (current.index == events.size()) {
        // Every event has passed: fetch once more, and if that brings nothing new, go idle on a later tick.
        if (!refetched) {
            refetched = true;
            loadSchedule(this, 0);
        } else {
            schedule.setArray(QJsonArray());
        }
        return;
    }

    refetched = false;
    const QJsonValue event = events.at(current.index);
    setLineText(titleLabel, event[QLatin1String("title")].toString());
    setLineText(countdownLabel, countdownText(event, now, current.remaining));
    if (QAccessible::isActive()) // only while assistive technology listens are the words put together
        tellTimeLeft(spokenTimeLeft(event, now, current.remaining));
    // No repaint of the whole panel: a label whose text changed repaints its own area, background included,
    // and an unchanged text has nothing to repaint.
    show();
}
