// Time per countdown tick for schedules whose current event follows many past ones, with the trace of examined
// event times on (sent to a handler that drops it) and off (its logging category disabled). For comparison it
// also times the straightforward walk that copies the event list and removes past events from its head.

#include "panel/countdown.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <functional>

namespace {

qint64 traceLines = 0;

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
    ++traceLines;
}

// pastEvents events an hour apart, all long gone, then one a day ahead.
QJsonDocument scheduleWithPastEvents(int pastEvents)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 first = now - qint64(pastEvents + 1) * 3600000;
    QJsonArray events;
    for (int i = 0; i < pastEvents; ++i) {
        events.append(QJsonObject{{QStringLiteral("time"), first + qint64(i) * 3600000},
                                  {QStringLiteral("type"), QStringLiteral("sec")},
                                  {QStringLiteral("title"), QStringLiteral("Past event %1").arg(i)}});
    }
    events.append(QJsonObject{{QStringLiteral("time"), now + 86400000},
                              {QStringLiteral("type"), QStringLiteral("sec")},
                              {QStringLiteral("title"), QStringLiteral("Current event")}});
    return QJsonDocument(events);
}

// The walk as first written: copy the events, and drop past ones from the copy's head one by one.
qint64 copyAndRemoveWalk(const QJsonDocument &schedule)
{
    QJsonArray events = schedule.array();
    const QDateTime now = QDateTime::currentDateTime();
    qint64 remaining = -1;
    while (!events.isEmpty() && remaining < 0) {
        QDateTime eventTime;
        eventTime.setMSecsSinceEpoch(events.first()[QLatin1String("time")].toInteger(0));
        qDebug() << eventTime;
        remaining = now.secsTo(eventTime);
        if (remaining < 0)
            events.removeAt(0);
    }
    return remaining;
}

struct Timing
{
    double microsecondsPerTick;
    double linesPerTick;
};

// Runs the tick until at least a quarter of a second has gone by (at least three ticks, at most maxTicks).
Timing timeTicks(const std::function<void()> &tick, int maxTicks)
{
    tick(); // warm up
    traceLines = 0;
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    while (ticks < maxTicks && (ticks < 3 || clock.elapsed() < 250)) {
        tick();
        ++ticks;
    }
    return {clock.nsecsElapsed() / 1000.0 / ticks, double(traceLines) / ticks};
}

QString cell(const Timing &timing)
{
    return QStringLiteral("%1 µs (%2 lines)").arg(timing.microsecondsPerTick, 0, 'f', 1).arg(timing.linesPerTick);
}

void printRow(const QStringList &cells)
{
    QString line = cells.first().leftJustified(12);
    for (qsizetype i = 1; i < cells.size(); ++i)
        line += QStringLiteral(" | ") + cells[i].leftJustified(28);
    std::printf("%s\n", line.trimmed().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TemporaryWorkingDirectory workingDirectory; // the panel names its files relative to it
    qInstallMessageHandler(dropMessage);

    Widget widget;
    WidgetProbe probe(widget);
    probe.started() = true; // no settings, no timer: only the ticks below run
    probe.loaded() = true;

    std::printf("Time per tick (Qt %s); trace on: every examined event time goes to a handler that drops it\n",
                qVersion());
    printRow({QStringLiteral("past events"), QStringLiteral("tick, trace on"), QStringLiteral("tick, trace off"),
              QStringLiteral("copy-and-remove, trace on"), QStringLiteral("copy-and-remove, trace off")});
    for (int pastEvents : {10, 1000, 100000}) {
        probe.schedule() = scheduleWithPastEvents(pastEvents);
        const QJsonDocument schedule = probe.schedule();
        // The copy-and-remove walk grows with the square of the past events; a few ticks tell enough.
        const int slowTicks = pastEvents >= 100000 ? 3 : 1000000;

        QLoggingCategory::setFilterRules(QString());
        const Timing tickOn = timeTicks([&] { probe.updateTime(); }, 1000000);
        const Timing slowOn = timeTicks([&] { copyAndRemoveWalk(schedule); }, slowTicks);
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        const Timing tickOff = timeTicks([&] { probe.updateTime(); }, 1000000);
        const Timing slowOff = timeTicks([&] { copyAndRemoveWalk(schedule); }, slowTicks);

        if (probe.titleLabel()->text() != QStringLiteral("Current event")) {
            std::fprintf(stderr, "the tick did not reach the current event\n");
            return 1;
        }
        printRow({QString::number(pastEvents), cell(tickOn), cell(tickOff), cell(slowOn), cell(slowOff)});
    }
    return 0;
}
