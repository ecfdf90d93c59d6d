#pragma once

#include <QByteArrayList>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

// An HTTP server on 127.0.0.1 inside the test process. It answers each request with the next canned answer,
// closes the connection after answering, and keeps the request heads it saw. Asked through a proxy setting, it
// is the proxy: it sees the absolute address in the request line.
class HttpFixture
{
public:
    struct Answer
    {
        int status; // 0: take the request and never answer
        QByteArray body;
        QByteArray headers = {}; // further header lines, each ending in CR LF
        int trickleInterval = 0; // > 0: the body one byte at a time, this many milliseconds apart
        bool endless = false; // the body sent again and again, with no length, until the client leaves
        qint64 announcedLength = -1; // >= 0: this Content-Length; the body is sent and the connection kept open
        bool sticky = false; // answers every later request too
        QByteArray contentType = QByteArrayLiteral("application/json");
        bool chunked = false; // an endless body in chunked transfer encoding instead of to the connection's end
        QByteArray start = {}; // sent once before an endless body's first chunk
    };
    static Answer ok(const QByteArray &body) { return {200, body}; }
    static Answer status(int code) { return {code, QByteArrayLiteral("failed")}; }
    static Answer silence() { return {0, {}}; }
    static Answer trickle(const QByteArray &body, int interval) { return {200, body, {}, interval}; }
    static Answer endless(const QByteArray &chunk) { return {200, chunk, {}, 0, true}; }
    static Answer announcing(qint64 length, const QByteArray &start) { return {200, start, {}, 0, false, length}; }
    static Answer redirect(const QByteArray &location, bool sticky = false)
    {
        return {301, {}, QByteArrayLiteral("Location: ") + location + QByteArrayLiteral("\r\n"), 0, false, -1, sticky};
    }
    // An endless body as a server that streams sends it: chunked, no length, with these header lines.
    static Answer flood(const QByteArray &headers, const QByteArray &start, const QByteArray &chunk)
    {
        Answer answer = endless(chunk);
        answer.headers = headers;
        answer.chunked = true;
        answer.start = start;
        return answer;
    }
    static Answer gzip(const QByteArray &compressed) { return {200, compressed, "Content-Encoding: gzip\r\n"}; }
    static Answer calendar(const QByteArray &body)
    {
        Answer answer = ok(body);
        answer.contentType = QByteArrayLiteral("text/calendar; charset=utf-8");
        return answer;
    }

    explicit HttpFixture(const QList<Answer> &answers = {}) : answers(answers)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QObject::destroyed, &server, [this, socket] { buffers.remove(socket); });
            }
        });
    }

    QString url(const QString &path = QStringLiteral("/time.json")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    int requestCount() const { return int(heads.size()); }
    QByteArrayList requests() const
    {
        QByteArrayList lines;
        for (const QByteArray &head : heads)
            lines += head.left(head.indexOf("\r\n"));
        return lines;
    }
    // The value of a header of the request with this index, as sent.
    QByteArray requestHeader(int index, const QByteArray &name) const
    {
        for (const QByteArray &line : heads.at(index).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
    // Body bytes handed to the sockets so far.
    qint64 bodyBytesSent() const { return sent; }
    void answerNext(const QList<Answer> &more) { answers += more; }

private:
    void serve(QTcpSocket *socket)
    {
        // A GET carries no body: the request is complete at the empty line after the headers.
        QByteArray &received = buffers[socket];
        received += socket->readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        heads += received.left(end);
        received.clear();

        const Answer answer = answers.isEmpty() ? status(503) : answers.first();
        if (!answer.sticky && !answers.isEmpty())
            answers.removeFirst();
        if (answer.status == 0)
            return;
        QByteArray head = QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(answer.status)
                + QByteArrayLiteral(" Canned\r\nContent-Type: ") + answer.contentType + QByteArrayLiteral("\r\n")
                + answer.headers;
        if (answer.chunked) {
            head += QByteArrayLiteral("Transfer-Encoding: chunked\r\n");
        } else if (!answer.endless) {
            const qint64 length = answer.announcedLength >= 0 ? answer.announcedLength : answer.body.size();
            head += QByteArrayLiteral("Content-Length: ") + QByteArray::number(length) + QByteArrayLiteral("\r\n");
        }
        socket->write(head + QByteArrayLiteral("Connection: close\r\n\r\n"));

        if (answer.trickleInterval > 0) {
            auto *timer = new QTimer(socket);
            auto position = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [this, socket, answer, position] {
                if (*position == answer.body.size())
                    return socket->disconnectFromHost();
                socket->write(answer.body.mid((*position)++, 1));
                ++sent;
            });
            timer->start(answer.trickleInterval);
        } else if (answer.endless) {
            const auto framed = [chunked = answer.chunked](const QByteArray &data) {
                return chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data;
            };
            if (!answer.start.isEmpty()) {
                socket->write(framed(answer.start));
                sent += answer.start.size();
            }
            // Only as fast as the client takes it, so the server's own buffer stays one chunk or two.
            const auto more = [this, socket, chunk = framed(answer.body), size = answer.body.size()] {
                if (socket->bytesToWrite() < chunk.size()) {
                    socket->write(chunk);
                    sent += size;
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        } else {
            socket->write(answer.body);
            sent += answer.body.size();
            if (answer.announcedLength < 0)
                socket->disconnectFromHost();
        }
    }

    QTcpServer server;
    QList<Answer> answers;
    QByteArrayList heads;
    QHash<QTcpSocket *, QByteArray> buffers;
    qint64 sent = 0;
};

// The same server on a thread of its own: it sends as fast as the sockets take it, as a server outside the
// process does, instead of taking turns with the client on one event loop (which hides Qt's read-ahead).
class ThreadedHttpFixture
{
public:
    explicit ThreadedHttpFixture(const QList<HttpFixture::Answer> &answers)
    {
        context.moveToThread(&thread);
        thread.start();
        onServerThread([this, answers] { server = new HttpFixture(answers); });
    }
    ~ThreadedHttpFixture()
    {
        onServerThread([this] { delete server; });
        thread.quit();
        thread.wait();
    }
    ThreadedHttpFixture(const ThreadedHttpFixture &) = delete;
    ThreadedHttpFixture &operator=(const ThreadedHttpFixture &) = delete;

    QString url()
    {
        QString url;
        onServerThread([this, &url] { url = server->url(); });
        return url;
    }
    int requestCount()
    {
        int count = 0;
        onServerThread([this, &count] { count = server->requestCount(); });
        return count;
    }
    qint64 bodyBytesSent()
    {
        qint64 sent = 0;
        onServerThread([this, &sent] { sent = server->bodyBytesSent(); });
        return sent;
    }

private:
    template<typename Function>
    void onServerThread(Function function)
    {
        QMetaObject::invokeMethod(&context, function, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    QObject context;
    HttpFixture *server = nullptr;
};
