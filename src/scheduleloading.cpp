#include "calendar.h"
#include "scheduledownload.h"
#include "widget.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>

namespace {

// One load at a time in the whole process; calls that come while one runs return at once.
bool loadInProgress = false;

const QString localCopyName = QStringLiteral("time.json");

// The one step where a downloaded body becomes the schedule document. Only a schedule (a top-level JSON array)
// does, or a calendar, which becomes the schedule of its next year and is kept as that JSON: a Wi-Fi portal's
// login page, a server's error object, an invalid calendar or a cut-off answer is a failed attempt, as a 404
// is, so the retry and then the offline copy get their turn.
bool acceptBody(QByteArray *body, QJsonDocument *document)
{
    if (isCalendarDocument(*body)) {
        const CalendarSchedule converted = scheduleFromCalendar(*body, QDateTime::currentDateTimeUtc(), 365);
        if (!converted.error.isEmpty())
            return false;
        *body = QJsonDocument(converted.events).toJson();
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isArray())
        return false;
    *document = parsed;
    return true;
}

// Keeps an accepted body as the offline copy. QSaveFile's rename keeps a crash or a full disk from leaving a torn
// file. A copy that cannot be written is not an error; the load goes on.
void storeLocalCopy(const QByteArray &body)
{
    QSaveFile file(localCopyName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(body);
        file.commit();
    }
}

} // namespace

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
            loadInProgress = false;
            // The manager went first (at quit, or with its widget): that load has ended too, with no retry on a
            // manager that is going away, and the guard must not refuse every later load of the process.
            if (result == ScheduleDownload::Abandoned)
                return;
            QJsonDocument document;
            QByteArray body = download->takeBody();
            if (result == ScheduleDownload::Received && acceptBody(&body, &document)) {
                storeLocalCopy(body);
                widget->schedule = document;
                widget->loaded = true;
                return;
            }
            // Try again, and after two failures use the copy, which a failed attempt never touches.
            loadSchedule(widget, attempt + 1);
        };
        QObject::connect(download, &ScheduleDownload::finished, download, onDownloadFinished,
                         Qt::SingleShotConnection);
        download->start(calendarFetchUrl(QUrl(widget->scheduleUrl))); // webcal:// is fetched over https
        return;
    }

    // The offline copy is the last word: what does not parse here is the error the panel shows. The document
    // replaces the old one even when it does not parse, so a failed load leaves a null schedule.
    QFile file(localCopyName);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QJsonParseError error;
        widget->schedule = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error == QJsonParseError::NoError)
            widget->loaded = true;
        else
            widget->loadFailed = true;
    } else {
        widget->loadFailed = true; // the schedule keeps what it held
    }
    loadInProgress = false;
}
