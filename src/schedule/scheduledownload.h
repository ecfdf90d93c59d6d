#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// What a server said identifies the answer it gave, so a later request can ask whether it has changed since.
struct HttpValidators
{
    QByteArray etag;
    QByteArray lastModified;
};

// One bounded HTTP GET at a time, as curl's --max-filesize and --max-time bound a transfer: a body past the size
// limit (or announced past it) and a transfer past the deadline are failures, stopped at once. The read buffer
// keeps Qt from reading ahead of the limit, packed or not, whatever the answer's headers say, so memory stays
// bounded however much a server sends; Qt's guard against bombs stops a packed body that unpacks too fast. The
// stall timeout of the manager, its proxy (the system's), redirects and gzip stay as Qt has them by default.
class ScheduleDownload : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 maxBytes READ maxBytes WRITE setMaxBytes)
    Q_PROPERTY(int deadline READ deadline WRITE setDeadline)
    Q_PROPERTY(qint64 readBufferSize READ readBufferSize WRITE setReadBufferSize)

public:
    enum Result {
        Received, // a success status and the whole body within the limits
        Failed, // any network, HTTP or TLS error, a body over the limit, the deadline passed
        Abandoned, // the transfer went away unfinished with its manager (the program is quitting)
        NotModified, // a conditional request answered 304: what the validators name is still current
    };
    Q_ENUM(Result)

    static constexpr qint64 defaultMaxBytes = 16 * 1024 * 1024;
    static constexpr int defaultDeadline = 60 * 1000;
    static constexpr qint64 defaultReadBufferSize = 1024 * 1024;

    // Lives as long as the manager: a child of it. Each transfer starts on fresh connections, so the manager
    // serves this download alone.
    explicit ScheduleDownload(QNetworkAccessManager *manager);
    ~ScheduleDownload() override;

    // Starts a transfer; finished() follows exactly once. Not to be called while one runs. With validators the
    // request is conditional (If-None-Match, If-Modified-Since).
    void start(const QUrl &url, const HttpValidators &since = {});
    bool isRunning() const { return reply != nullptr; }
    // Why the last transfer ended Failed or Abandoned, for a person.
    QString errorString() const { return failure; }
    // The body of the last transfer that ended Received; the download keeps no copy after this.
    QByteArray takeBody() { return std::exchange(body, QByteArray()); }
    // The ETag and Last-Modified of the last transfer that ended Received.
    HttpValidators validators() const { return answerValidators; }

    qint64 maxBytes() const { return maxBytesValue; }
    void setMaxBytes(qint64 bytes) { maxBytesValue = bytes; }
    int deadline() const { return deadlineTimer.interval(); } // milliseconds from the start to the last byte
    void setDeadline(int milliseconds) { deadlineTimer.setInterval(milliseconds); }
    qint64 readBufferSize() const { return readBufferSizeValue; }
    void setReadBufferSize(qint64 bytes) { readBufferSizeValue = bytes; }

signals:
    void finished(ScheduleDownload::Result result);

private:
    bool takeArrived();
    void readArrived();
    void checkAnnouncedSize();
    void replyFinished();
    QString tooLarge() const;
    void end(Result result, const QString &why = QString());

    QNetworkAccessManager *manager;
    QNetworkReply *reply = nullptr;
    QByteArray body;
    QString failure;
    HttpValidators answerValidators;
    QTimer deadlineTimer;
    QTimer drainTimer;
    qint64 maxBytesValue = defaultMaxBytes;
    qint64 readBufferSizeValue = defaultReadBufferSize;
};
