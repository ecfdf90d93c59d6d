#pragma once

#include <QByteArrayList>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// An HTTP server on 127.0.0.1 inside the test process. It answers each request with the next canned answer,
// closes the connection after answering, and keeps the request lines it saw.
class HttpFixture
{
public:
    struct Answer
    {
        int status; // 0: take the request and never answer
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
    };
    static Answer ok(const QByteArray &body) { return {200, body}; }
    static Answer status(int code) { return {code, QByteArrayLiteral("failed")}; }
    static Answer silence() { return {0, {}}; }
    static Answer calendar(const QByteArray &body) { return {200, body, QByteArrayLiteral("text/calendar; charset=utf-8")}; }

    explicit HttpFixture(const QList<Answer> &answers = {}) : answers(answers)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/time.json").arg(server.serverPort()); }
    int requestCount() const { return int(requestLines.size()); }
    const QByteArrayList &requests() const { return requestLines; }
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
        requestLines += received.left(received.indexOf("\r\n"));
        received.clear();

        const Answer answer = answers.isEmpty() ? status(503) : answers.takeFirst();
        if (answer.status == 0)
            return;
        socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(answer.status)
                      + QByteArrayLiteral(" Canned\r\nContent-Type: ") + answer.contentType
                      + QByteArrayLiteral("\r\nContent-Length: ")
                      + QByteArray::number(answer.body.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n")
                      + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QList<Answer> answers;
    QByteArrayList requestLines;
    QHash<QTcpSocket *, QByteArray> buffers;
};
