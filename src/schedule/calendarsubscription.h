#pragma once

#include "calendarconversion.h"
#include "scheduledownload.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// How long to wait between two fetches of a calendar that asks for declaredSeconds (0: it does not say): an
// hour by default, never more often than minimumMs allows and never less often than once a day.
qint64 refreshIntervalMs(qint64 declaredSeconds, qint64 minimumMs = 5 * 60 * 1000);

// Keeps a schedule that came from a calendar's address current, as calendar programs keep a subscription: on
// the calendar's own interval the address is asked, with the validators of the answer in use, whether the
// calendar has changed; a changed one is converted, and it is offered as converted(). An unchanged one (304) is
// converted again from the calendar kept in memory, without a download: the window of the schedule has moved on
// since, and may now hold an event it did not. A failed refresh is logged once (not again until one succeeds) and
// waits for the next interval. The timer is a single shot started afresh after each refresh, so a machine that
// slept or a clock that was set brings one refresh, never a burst of missed ones.
class CalendarSubscription : public QObject
{
    Q_OBJECT

public:
    explicit CalendarSubscription(QNetworkAccessManager *manager, QObject *parent = nullptr);

    // From now on (again), refresh the calendar that address served; its answer came with these validators. With
    // no calendar (a load that reached none yet) the address is tried on the shortest interval until it serves
    // one; a schedule of JSON then ends the follow.
    void follow(const QUrl &address, const QByteArray &calendar = QByteArray(),
                const HttpValidators &validators = HttpValidators());
    // The address no longer serves a calendar: nothing to follow.
    void stop();
    bool isFollowing() const { return !address.isEmpty(); }
    qint64 interval() const { return timer.interval(); }

    // Asked when a refresh is due: false waits for the next interval.
    void setReadyCheck(std::function<bool()> ready) { readyCheck = std::move(ready); }
    // Shorter intervals, for tests that cannot wait five minutes.
    void setMinimumInterval(qint64 milliseconds) { minimumMs = milliseconds; }
    CalendarConversion *conversion() { return calendarConversion; }

signals:
    // A calendar, converted. Whoever accepts it as the schedule calls follow() with these values.
    void converted(const QByteArray &schedule, const QByteArray &calendar, const HttpValidators &validators);

private:
    void refresh();
    void downloaded(ScheduleDownload::Result result);
    void failed(const QString &why);
    void convert(const QByteArray &calendar, const HttpValidators &validators);

    QPointer<ScheduleDownload> download; // a child of the manager, which may go first at quit
    CalendarConversion *calendarConversion;
    QTimer timer;
    QUrl address;
    HttpValidators current;
    QByteArray kept; // the calendar the schedule came from, converted again on a 304
    HttpValidators pendingValidators; // of the answer being converted
    QByteArray pendingCalendar;
    std::function<bool()> readyCheck;
    qint64 minimumMs = 5 * 60 * 1000;
    bool failing = false;
};
