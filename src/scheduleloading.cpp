#include "widget.h"

#include "calendar.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

namespace {

// One load at a time in the whole process; calls that come while one runs return at once.
bool loadInProgress = false;
// The reply of the download in progress; only compared, never used.
const QNetworkReply *pendingReply = nullptr;

const QString localCopyName = QStringLiteral("time.json");

// Keeps a downloaded body as the offline copy. Only a schedule (a top-level array) may replace the last good
// copy: a portal's login page or a truncated answer must not, and QSaveFile's rename keeps a crash or a full
// disk from leaving a torn file. A copy that cannot be written is not an error; the load goes on.
void storeLocalCopy(const QByteArray &body, const QJsonDocument &document)
{
    if (!document.isArray())
        return;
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

    // The document replaces the old one even when it does not parse, so a failed load leaves a null schedule.
    const auto parse = [widget](const QByteArray &bytes) {
        QJsonParseError error;
        widget->schedule = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError)
            widget->loaded = true;
        else
            widget->loadFailed = true;
    };

    if (attempt < 2 && widget->onlineAction->isChecked()) {
        // Calendar: a webcal:// address is fetched over https.
        QNetworkReply *reply =
            widget->networkManager->get(QNetworkRequest(calendarFetchUrl(QUrl(widget->scheduleUrl))));
        pendingReply = reply;
        const auto onReplyFinished = [widget, attempt, reply, parse] {
            pendingReply = nullptr;
            if (reply->error() != QNetworkReply::NoError) {
                // The body of a failed reply is never used; try again, and after two failures use the copy.
                loadInProgress = false;
                reply->deleteLater();
                loadSchedule(widget, attempt + 1);
                return;
            }
            QByteArray body = reply->readAll();
            reply->deleteLater();
            // Calendar: an iCalendar body is replaced by the schedule of its next year, which is then parsed and
            // kept like any downloaded one; an invalid calendar by no bytes, a failed load that keeps the copy.
            if (isCalendarDocument(body)) {
                const CalendarSchedule converted = scheduleFromCalendar(body, QDateTime::currentDateTimeUtc(), 365);
                body = converted.error.isEmpty() ? QJsonDocument(converted.events).toJson() : QByteArray();
            }
            parse(body);
            storeLocalCopy(body, widget->schedule);
            loadInProgress = false;
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, onReplyFinished);
        // A manager that goes first (at quit, or with its widget) takes the reply along without a finished
        // signal. That load has then ended too; the guard must not refuse every later load of the process.
        QObject::connect(reply, &QObject::destroyed, [reply] {
            if (pendingReply == reply) {
                pendingReply = nullptr;
                loadInProgress = false;
            }
        });
        return;
    }

    QFile file(localCopyName);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QByteArray bytes = file.readAll();
        file.close();
        parse(bytes);
    } else {
        widget->loadFailed = true; // the schedule keeps what it held
    }
    loadInProgress = false;
}
