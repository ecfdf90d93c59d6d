#include "calendarsubscription.h"

#include "calendardocument.h"

#include <QDebug>
#include <QJsonDocument>

#include <utility>

qint64 refreshIntervalMs(qint64 declaredSeconds, qint64 minimumMs)
{
    constexpr qint64 hour = 3600 * 1000;
    constexpr qint64 day = 24 * hour;
    const qint64 wanted = declaredSeconds > 0 ? qMin(declaredSeconds, day / 1000) * 1000 : hour;
    return qBound(minimumMs, wanted, day);
}

CalendarSubscription::CalendarSubscription(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), download(new ScheduleDownload(manager)), calendarConversion(new CalendarConversion(this))
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::VeryCoarseTimer); // a second late or early makes no difference here
    connect(&timer, &QTimer::timeout, this, &CalendarSubscription::refresh);
    connect(download, &ScheduleDownload::finished, this, &CalendarSubscription::downloaded);
    connect(calendarConversion, &CalendarConversion::finished, this, [this](CalendarConversion::Result result) {
        if (result == CalendarConversion::Abandoned)
            return;
        const QByteArray calendar = std::exchange(pendingCalendar, QByteArray());
        timer.start();
        if (result != CalendarConversion::Converted) {
            failed(QStringLiteral("the calendar could not be converted"));
            return;
        }
        failing = false;
        if (isFollowing())
            emit converted(calendarConversion->takeSchedule(), calendar, pendingValidators);
    });
}

void CalendarSubscription::follow(const QUrl &calendarAddress, const QByteArray &calendar,
                                  const HttpValidators &validators)
{
    address = calendarAddress;
    kept = calendar;
    current = validators;
    // Not reached yet (the network was not up): soon again, not in an hour.
    const qint64 wait = calendar.isEmpty() ? minimumMs : refreshIntervalMs(calendarRefreshSeconds(calendar), minimumMs);
    timer.start(int(wait));
}

void CalendarSubscription::stop()
{
    address.clear();
    kept.clear();
    current = {};
    timer.stop();
}

void CalendarSubscription::refresh()
{
    // A refresh still on its way ends by starting the timer again.
    if (!download || download->isRunning() || calendarConversion->isRunning())
        return;
    if (readyCheck && !readyCheck()) {
        timer.start();
        return;
    }
    download->start(calendarFetchUrl(address), current);
}

void CalendarSubscription::downloaded(ScheduleDownload::Result result)
{
    if (result == ScheduleDownload::Abandoned || !isFollowing())
        return;
    if (result == ScheduleDownload::NotModified) {
        if (kept.isEmpty()) {
            failing = false;
            timer.start();
        } else {
            convert(kept, current);
        }
        return;
    }
    if (result == ScheduleDownload::Failed) {
        failed(download->errorString());
        timer.start();
        return;
    }
    const QByteArray body = download->takeBody();
    if (!isCalendarDocument(body)) {
        // A schedule of JSON there now is for the next ordinary load to take; a refresh keeps calendars current.
        // An address that never served a calendar and serves a schedule of JSON has nothing to follow; a Wi-Fi
        // login page says nothing of the address, which is tried again.
        if (kept.isEmpty() && QJsonDocument::fromJson(body).isArray()) {
            stop();
            return;
        }
        failed(QStringLiteral("the answer is no calendar"));
        timer.start();
        return;
    }
    convert(body, download->validators());
}

void CalendarSubscription::convert(const QByteArray &calendar, const HttpValidators &validators)
{
    pendingCalendar = calendar;
    pendingValidators = validators;
    calendarConversion->start(calendar);
}

void CalendarSubscription::failed(const QString &why)
{
    // The address itself stays out of the log: a calendar's private address is as good as a password.
    if (!failing)
        qWarning().noquote() << "velmora: the calendar could not be refreshed (" + why
                                    + "); the schedule stays as it is until the next try";
    failing = true;
}
