// Time and peak memory of turning a calendar into a schedule: 5,000 events, 200 of them recurring series,
// expanded over 365 days, as a panel does for every download of an iCalendar address.

#include "calendar/calendar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// Series and single events spread over the year after start, in three kinds of zone (a VTIMEZONE of the file, an
// IANA name, UTC), with a share of all-day events, exceptions, moved instances and cancellations.
QByteArray generatedCalendar(const QDateTime &start, int events, int series)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora bench//EN\r\n"
                      "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
                      "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                      "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
                      "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                      "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    const char *rules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=WEEKLY;INTERVAL=2",
                           "FREQ=MONTHLY;BYDAY=1FR", "FREQ=DAILY;COUNT=120", "FREQ=YEARLY"};
    for (int i = 0; i < events; ++i) {
        const bool recurring = i < series;
        // Series began up to a year ago; single events lie within the coming year.
        const QDateTime at = recurring ? start.addDays(-(i * 37 % 365)).addSecs(3600 * (8 + i % 10))
                                       : start.addSecs(qint64(i) * 365 * 86400 / events + 1800);
        const QByteArray local = at.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1();
        const QByteArray uid = QByteArray::number(i) + "@bench.velmora";
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:" + stamp(start) + "\r\n";
        switch (i % 4) {
        case 0: text += "DTSTART;TZID=W. Europe Standard Time:" + local + "\r\n"; break;
        case 1: text += "DTSTART;TZID=America/New_York:" + local + "\r\n"; break;
        case 2: text += "DTSTART:" + stamp(at) + "\r\n"; break;
        default: text += "DTSTART;VALUE=DATE:" + local.left(8) + "\r\n"; break;
        }
        if (recurring) {
            text += QByteArray("RRULE:") + rules[i % 6] + "\r\n";
            if (i % 4 == 2)
                text += "EXDATE:" + stamp(at.addDays(7)) + "\r\n";
        }
        if (!recurring && i % 50 == 7)
            text += "STATUS:CANCELLED\r\n";
        text += "SUMMARY:Event " + QByteArray::number(i) + "\\, with a comma\r\nEND:VEVENT\r\n";
        if (recurring && i % 4 == 2) { // one moved instance of the series, a day later
            text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nRECURRENCE-ID:" + stamp(at.addDays(14)) + "\r\nDTSTART:"
                    + stamp(at.addDays(15)) + "\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n";
        }
    }
    return text + "END:VCALENDAR\r\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray document = generatedCalendar(now, 5000, 200);

    const long before = peakKilobytes();
    std::vector<double> milliseconds;
    qsizetype events = 0;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        const CalendarSchedule schedule = scheduleFromCalendar(document, now, 365);
        milliseconds.push_back(clock.nsecsElapsed() / 1e6);
        events = schedule.events.size();
        if (!schedule.error.isEmpty()) {
            std::fprintf(stderr, "bench_calendar: %s\n", qPrintable(schedule.error));
            return 1;
        }
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("calendar: %lld bytes, 5000 events, 200 series; schedule: %lld events over 365 days\n",
                static_cast<long long>(document.size()), static_cast<long long>(events));
    std::printf("conversion: median %.1f ms, fastest %.1f ms (7 runs)\n", milliseconds[3], milliseconds[0]);
    std::printf("peak memory: %ld KiB for the process, %ld KiB more than before converting\n", peakKilobytes(),
                peakKilobytes() - before);

    // The panel converts in a child: the same document through the converter, start and pipes included.
    std::vector<double> childMilliseconds;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        QProcess child;
        child.start(QStringLiteral(VELMORA_ICS), {QStringLiteral("--now"), now.toString(Qt::ISODateWithMs),
                                                  QStringLiteral("--days"), QStringLiteral("365"), QStringLiteral("-")});
        child.write(document);
        child.closeWriteChannel();
        if (!child.waitForFinished(30000) || child.exitCode() != 0 || child.readAllStandardOutput().isEmpty()) {
            std::fprintf(stderr, "bench_calendar: the converter failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        childMilliseconds.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(childMilliseconds.begin(), childMilliseconds.end());
    std::printf("through the converter process: median %.1f ms, fastest %.1f ms (7 runs); the child costs %.1f ms\n",
                childMilliseconds[3], childMilliseconds[0], childMilliseconds[3] - milliseconds[3]);
    return 0;
}
