#include "schedule/calendarconversion.h"
#include "schedule/calendardocument.h"
#include "schedule/calendarsubscription.h"
#include "schedule/localfile.h"
#include "schedule/scheduledownload.h"
#include "widget.h"

#include <QAction>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>

namespace {

// One load at a time in the whole process; calls that come while one runs return at once.
bool loadInProgress = false;

const QString localCopyName = QStringLiteral("time.json");

// The one step where a body becomes the schedule document: only a schedule (a top-level JSON array) does. A
// Wi-Fi portal's login page, a server's error object or a cut-off answer is a failed attempt, as a 404 is, so
// the retry and then the offline copy get their turn.
bool acceptBody(const QByteArray &body, QJsonDocument *document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray())
        return false;
    *document = parsed;
    return true;
}

// Keeps an accepted body as the offline copy, byte for byte: text mode would turn each LF into CR LF on Windows,
// and a body near the size limit would come back too large to read. QSaveFile's rename keeps a crash or a full
// disk from leaving a torn file. A copy that cannot be written is not an error; the load goes on.
void storeLocalCopy(const QByteArray &body)
{
    QSaveFile file(localCopyName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(body);
        file.commit();
    }
}

} // namespace

// An accepted body becomes the schedule and its offline copy (and true is returned); anything else is one more
// failed attempt. So is an answer that comes after "联网" was unchecked: the user has chosen the offline copy
// meanwhile, and the next attempt reads it, with any change to it that the file watch saw while this load ran
// (and could not start one).
bool finishAttempt(Widget *widget, int attempt, const QByteArray &body, bool received)
{
    loadInProgress = false;
    QJsonDocument document;
    if (received && widget->onlineAction->isChecked() && acceptBody(body, &document)) {
        storeLocalCopy(body);
        widget->schedule = document;
        widget->loaded = true;
        return true;
    }
    // Try again, and after two failures use the copy, which a failed attempt never touches.
    loadSchedule(widget, attempt + 1);
    return false;
}

// A calendar becomes the schedule of its next year, kept as that JSON. The conversion runs in a child process,
// so the panel goes on ticking however long it takes; past its bounds it is a failed attempt.
// Once it is the schedule, the calendar is followed at its own pace.
void convertCalendar(Widget *widget, int attempt, const QByteArray &calendar, const HttpValidators &validators)
{
    if (!widget->onlineAction->isChecked()) {
        finishAttempt(widget, attempt, QByteArray(), false); // offline by now: no conversion to wait for
        return;
    }
    CalendarConversion *conversion = widget->calendarConversion;
    QObject::connect(conversion, &CalendarConversion::finished, conversion,
                     [widget, attempt, conversion, calendar, validators](CalendarConversion::Result result) {
                         if (result == CalendarConversion::Abandoned) {
                             loadInProgress = false; // going away with the panel: no retry
                             return;
                         }
                         if (finishAttempt(widget, attempt, conversion->takeSchedule(),
                                           result == CalendarConversion::Converted))
                             widget->subscription->follow(widget->fetchUrl(), calendar, validators);
                     },
                     Qt::SingleShotConnection);
    conversion->start(calendar);
}

// The address as it is fetched: a calendar's webcal:// over https.
QUrl Widget::fetchUrl() const
{
    return calendarFetchUrl(QUrl(scheduleUrl));
}

void loadSchedule(Widget *widget, int attempt)
{
    if (loadInProgress)
        return;
    widget->loaded = false;
    widget->loadFailed = false;
    loadInProgress = true;

    if (attempt < 2 && widget->onlineAction->isChecked()) {
        ScheduleDownload *download = widget->scheduleDownload;
        const auto onDownloadFinished = [widget, attempt, download](ScheduleDownload::Result result) {
            // The manager went first (at quit, or with its widget): that load has ended too, with no retry on a
            // manager that is going away, and the guard must not refuse every later load of the process.
            if (result == ScheduleDownload::Abandoned) {
                loadInProgress = false;
                return;
            }
            const QByteArray body = download->takeBody();
            if (result == ScheduleDownload::Received && isCalendarDocument(body))
                convertCalendar(widget, attempt, body, download->validators());
            else if (finishAttempt(widget, attempt, body, result == ScheduleDownload::Received))
                widget->subscription->stop(); // a schedule of JSON is loaded as it always was
        };
        QObject::connect(download, &ScheduleDownload::finished, download, onDownloadFinished,
                         Qt::SingleShotConnection);
        download->start(widget->fetchUrl());
        return;
    }

    // Whatever failed (the network not up yet, say), an address that may serve a calendar is tried on its own
    // from now on, so that the panel follows the calendar once it is reached; one that turns out to serve JSON
    // is let go then. The follow of a calendar reached before stays as it is.
    if (attempt >= 2 && !widget->subscription->isFollowing())
        widget->subscription->follow(widget->fetchUrl());

    // The offline copy is the last word: what does not parse here is the error the panel shows. The document
    // replaces the old one even when it does not parse, so a failed load leaves a null schedule; a copy past the
    // download's size limit counts as one that does not parse. Only a regular file is read, so that a FIFO by
    // that name cannot hold the panel.
    QByteArray bytes;
    const FileRead read = readRegularFile(localCopyName, ScheduleDownload::defaultMaxBytes, &bytes);
    if (read == FileRead::NotOpened) {
        widget->loadFailed = true; // the schedule keeps what it held
    } else {
        QJsonParseError error;
        widget->schedule = QJsonDocument::fromJson(bytes, &error);
        if (read == FileRead::Read && error.error == QJsonParseError::NoError)
            widget->loaded = true;
        else
            widget->loadFailed = true;
    }
    loadInProgress = false;
}

bool acceptRefreshedSchedule(Widget *widget, const QByteArray &schedule)
{
    // A load on its way brings its own answer; offline, the user chose the local copy.
    QJsonDocument document;
    if (loadInProgress || !widget->onlineAction->isChecked() || !acceptBody(schedule, &document))
        return false;
    storeLocalCopy(schedule);
    widget->schedule = document;
    widget->loaded = true;
    widget->loadFailed = false;
    return true;
}
