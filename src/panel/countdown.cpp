#include "countdown.h"

#include <QStringList>

// Named "default", the category of qDebug itself, so each line prints exactly as a qDebug line would (no
// category prefix) while the trace still has a switch of its own.
Q_LOGGING_CATEGORY(lcSchedule, "default")

namespace {

// Within this many milliseconds of the epoch (about 285,000 years) both instants are valid local times and
// their difference cannot overflow, so plain integer arithmetic gives what QDateTime would. Beyond it Qt is
// asked, so that its answers there are kept too: 0 for a time it cannot hold, a wrapped difference near the
// limits of 64 bits.
constexpr qint64 plainRange = qint64(1) << 53;

bool inPlainRange(qint64 msecs)
{
    return -plainRange <= msecs && msecs <= plainRange;
}

// "now" taken apart once per walk, so that skipping an event costs no date arithmetic.
class Clock
{
public:
    explicit Clock(const QDateTime &now)
        : now(now), nowMSecs(now.toMSecsSinceEpoch()), plain(now.isValid() && inPlainRange(nowMSecs))
    {
    }

    qint64 secondsUntil(qint64 eventMSecs) const
    {
        if (plain && inPlainRange(eventMSecs))
            return (eventMSecs - nowMSecs) / 1000;
        return now.secsTo(eventDateTime(eventMSecs));
    }

private:
    QDateTime now;
    qint64 nowMSecs;
    bool plain;
};

struct TimeLeft
{
    bool dayForm;
    qint64 days;
    qint64 hours;
    qint64 minutes;
    qint64 seconds;
};

TimeLeft splitTimeLeft(const QJsonValue &event, const QDateTime &now, qint64 remaining)
{
    const bool dayForm = event[QLatin1String("type")].toString() == QLatin1String("day");

    // The day form counts calendar days only; the countdown form splits the remaining seconds.
    const qint64 rest = dayForm ? 0 : remaining;
    const qint64 days = (dayForm ? now.toLocalTime().daysTo(eventDateTime(eventMSecs(event))) : 0) + rest / 86400;
    return {dayForm, days, rest / 3600 % 24, rest / 60 % 60, rest % 60};
}

} // namespace

qint64 eventMSecs(const QJsonValue &event)
{
    return event[QLatin1String("time")].toInteger(0);
}

QDateTime eventDateTime(qint64 msecs)
{
    QDateTime dateTime;
    dateTime.setMSecsSinceEpoch(msecs);
    return dateTime;
}

qint64 secondsUntil(const QDateTime &now, qint64 eventMSecs)
{
    return Clock(now).secondsUntil(eventMSecs);
}

CurrentEvent findCurrentEvent(const QJsonArray &events, const QDateTime &now)
{
    const Clock clock(now);
    for (qsizetype index = 0; index < events.size(); ++index) {
        const qint64 msecs = eventMSecs(events.at(index));
        qCDebug(lcSchedule) << eventDateTime(msecs); // built only while the trace is on
        const qint64 remaining = clock.secondsUntil(msecs);
        if (remaining >= 0)
            return {index, remaining};
    }
    return {events.size(), -1};
}

QString countdownText(const QJsonValue &event, const QDateTime &now, qint64 remaining)
{
    const TimeLeft left = splitTimeLeft(event, now, remaining);

    QString text;
    if (left.days != 0)
        text += QStringLiteral("%1天").arg(left.days);
    if (left.dayForm)
        return text;

    // Leading zero units are left out; from the first unit shown on, every unit down to the seconds follows.
    const QLatin1Char zero('0');
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    if (left.hours != 0 || !text.isEmpty())
        text += QStringLiteral("%1:").arg(left.hours, 2, 10, zero);
    if (left.minutes != 0 || !text.isEmpty())
        text += QStringLiteral("%1:").arg(left.minutes, 2, 10, zero);
    if (left.seconds != 0 || !text.isEmpty())
        text += QStringLiteral("%1").arg(left.seconds, 2, 10, zero);
    return text;
}

QString spokenTimeLeft(const QJsonValue &event, const QDateTime &now, qint64 remaining)
{
    const TimeLeft left = splitTimeLeft(event, now, remaining);

    QStringList units;
    if (left.days != 0)
        units += QStringLiteral("%1 天").arg(left.days);
    if (!left.dayForm) {
        if (left.hours != 0)
            units += QStringLiteral("%1 小时").arg(left.hours);
        if (left.minutes != 0)
            units += QStringLiteral("%1 分").arg(left.minutes);
    }

    if (!units.isEmpty())
        return QStringLiteral("还有 ") + units.join(QLatin1Char(' '));
    if (left.dayForm)
        return QStringLiteral("就在今天"); // the day form's empty line on the day itself
    return QStringLiteral("还有不到 1 分");
}
