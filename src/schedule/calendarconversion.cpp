#include "calendarconversion.h"

#include "scheduledownload.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>

CalendarConversion::CalendarConversion(QObject *parent)
    : QObject(parent), program(installedProgram())
{
    deadlineTimer.setSingleShot(true);
    deadlineTimer.setInterval(defaultDeadline);
    connect(&deadlineTimer, &QTimer::timeout, this, [this] { end(Failed); });
    // Its one line about a failure goes where the panel's own messages go.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&process, &QProcess::readyReadStandardOutput, this, &CalendarConversion::readOutput);
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A child that cannot start never finishes; one that crashes does, and is judged there.
        if (error == QProcess::FailedToStart) {
            reportStartFailure();
            end(Failed);
        }
    });
    connect(&process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        readOutput();
        end(status == QProcess::NormalExit && exitCode == 0 && !output.isEmpty() ? Converted : Failed);
    });
}

CalendarConversion::~CalendarConversion()
{
    end(Abandoned);
}

QString CalendarConversion::installedProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VELMORA_ICS_NAME));
}

// Without its converter every calendar falls back to the offline copy, which would look like a calendar that
// never changes: say once what was tried and why it did not run (missing, no run bit, ...).
void CalendarConversion::reportStartFailure()
{
    if (startFailureReported)
        return;
    startFailureReported = true;
    std::fprintf(stderr,
                 "velmora: cannot run the calendar converter %s (%s); calendars fall back to the offline copy\n",
                 qPrintable(QDir::toNativeSeparators(program)), qPrintable(process.errorString()));
    std::fflush(stderr);
}

void CalendarConversion::start(const QByteArray &calendar)
{
    output.clear();
    running = true;
    deadlineTimer.start();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    process.start(program, {QStringLiteral("--now"), now, QStringLiteral("--days"), QStringLiteral("365"),
                            QStringLiteral("-")});
    if (!running)
        return; // it could not start, and that failure has been reported
    // Written as the pipe takes it; a child that ends early makes the rest of the write fail, which is harmless.
    process.write(calendar);
    process.closeWriteChannel();
}

void CalendarConversion::readOutput()
{
    // A schedule larger than any download the panel takes is refused the same way.
    const qint64 limit = ScheduleDownload::defaultMaxBytes;
    output += process.readAllStandardOutput();
    if (output.size() > limit)
        end(Failed);
}

void CalendarConversion::end(Result result)
{
    if (!running)
        return; // already ended: the kill below makes the process report its end once more
    running = false;
    deadlineTimer.stop();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000); // a killed child ends at once; this only reaps it
    }
    if (result != Converted)
        output.clear();
    emit finished(result);
}
