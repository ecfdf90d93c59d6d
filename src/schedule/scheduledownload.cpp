#include "scheduledownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

ScheduleDownload::ScheduleDownload(QNetworkAccessManager *manager)
    : QObject(manager), manager(manager)
{
    deadlineTimer.setSingleShot(true);
    deadlineTimer.setTimerType(Qt::PreciseTimer); // a coarse timer of a minute may fire a second early
    deadlineTimer.setInterval(defaultDeadline);
    connect(&deadlineTimer, &QTimer::timeout, this, [this] {
        end(Failed, QStringLiteral("no whole answer within %1 s").arg(deadline() / 1000));
    });
    // Qt 6.4 may hold data that has arrived without announcing it (readyRead), while its network thread waits
    // for the reader to make room in the read buffer: a packed body then sits still until the stall timeout,
    // its limits unseen. Reading on a short timer as well makes that room.
    drainTimer.setInterval(100);
    connect(&drainTimer, &QTimer::timeout, this, &ScheduleDownload::readArrived);
}

ScheduleDownload::~ScheduleDownload()
{
    // Going with the manager in the middle of a transfer: whoever waits for it must still hear that it is over.
    if (reply)
        end(Abandoned, QStringLiteral("the download was abandoned"));
}

void ScheduleDownload::start(const QUrl &url, const HttpValidators &since)
{
    QNetworkRequest request(url);
    // Lets the admin of a schedule server see who fetches.
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Velmora/" VELMORA_VERSION));
    // Sent back as the server wrote them: a validator is opaque to the client.
    if (!since.etag.isEmpty())
        request.setRawHeader("If-None-Match", since.etag);
    if (!since.lastModified.isEmpty())
        request.setRawHeader("If-Modified-Since", since.lastModified);
    body.clear();
    answerValidators = {};
    // Qt hands the read buffer's size to its network thread by a queued signal, after the request. To a host it
    // has met before it connects and sends at once, so a fast server's flood can be read before the bound arrives,
    // on and on while the socket has more; to a host it has not met it sends a turn of that thread's event loop
    // later, with the bound in place. Forgetting the hosts costs a schedule, fetched seldom, nothing.
    manager->clearConnectionCache();
    reply = manager->get(request);
    // Without a bound Qt reads ahead of the reader as fast as the server sends, whatever the size limit says.
    reply->setReadBufferSize(readBufferSizeValue);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ScheduleDownload::checkAnnouncedSize);
    connect(reply, &QIODevice::readyRead, this, &ScheduleDownload::readArrived);
    connect(reply, &QNetworkReply::finished, this, &ScheduleDownload::replyFinished);
    connect(reply, &QObject::destroyed, this, [this] {
        reply = nullptr; // deleted with the manager before this object; nothing is left to abort
        end(Abandoned, QStringLiteral("the download was abandoned"));
    });
    deadlineTimer.start();
    drainTimer.start();
}

bool ScheduleDownload::takeArrived()
{
    // A packed body comes out of Qt a piece per read: read until nothing is left, or until one byte past the
    // limit shows that it was passed.
    while (body.size() <= maxBytesValue) {
        const qint64 room = maxBytesValue + 1 - body.size();
        const QByteArray piece = reply->read(qMin(reply->bytesAvailable(), room));
        if (piece.isEmpty())
            break;
        body += piece;
    }
    return body.size() <= maxBytesValue;
}

void ScheduleDownload::readArrived()
{
    if (!takeArrived())
        end(Failed, tooLarge());
}

void ScheduleDownload::checkAnnouncedSize()
{
    // A body announced past the limit is refused before any of it is read.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > maxBytesValue)
        end(Failed, tooLarge());
}

void ScheduleDownload::replyFinished()
{
    // Qt passes a 304 as a success with no body; without a cache of its own that is for the caller to read.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        end(Failed, reply->errorString());
    } else if (status == 304) {
        end(NotModified);
    } else if (!takeArrived()) {
        end(Failed, tooLarge());
    } else {
        answerValidators = {reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")};
        end(Received);
    }
}

QString ScheduleDownload::tooLarge() const
{
    return QStringLiteral("the answer is larger than %1 bytes").arg(maxBytesValue);
}

void ScheduleDownload::end(Result result, const QString &why)
{
    failure = why;
    deadlineTimer.stop();
    drainTimer.stop();
    if (QNetworkReply *ended = std::exchange(reply, nullptr)) {
        ended->disconnect(this);
        ended->abort(); // closes the connection of a transfer cut short; a finished one is left as it is
        ended->deleteLater();
    }
    if (result != Received)
        body.clear();
    emit finished(result);
}
