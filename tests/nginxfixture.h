#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Debian's nginx, started by the test as one foreground process on 127.0.0.1 with a configuration, pid file,
// logs and temporary files of its own in a temporary directory; nothing system-wide is read or left running.
// It serves www/ with gzip on for JSON, /old.json as a 301 to /time.json, and slow/ at 1 KiB/s (no gzip).
// Its access log keeps, per request: the request line, status, User-Agent and Content-Encoding.
class NginxFixture
{
public:
    NginxFixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("www/slow"));
        // A port that was free a moment ago; nginx says so in its error log if it has been taken since.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();

        const QByteArray d = dir.path().toUtf8();
        QByteArray user;
        if (geteuid() == 0) // the worker would otherwise become "nobody", who cannot enter the temporary directory
            user = "user " + QByteArray(getpwuid(geteuid())->pw_name) + ' ' + getgrgid(getegid())->gr_name + ";\n";
        QFile config(dir.filePath(QStringLiteral("nginx.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(user + "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d
                     + "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                       "    log_format velmora '$request|$status|$http_user_agent|$sent_http_content_encoding';\n"
                       "    access_log " + d + "/access.log velmora;\n"
                       "    client_body_temp_path " + d + "/client_body;\n    proxy_temp_path " + d + "/proxy;\n"
                       "    fastcgi_temp_path " + d + "/fastcgi;\n    uwsgi_temp_path " + d + "/uwsgi;\n"
                       "    scgi_temp_path " + d + "/scgi;\n"
                       "    types { application/json json; }\n"
                       "    gzip on;\n    gzip_types application/json;\n    gzip_min_length 1;\n"
                       "    server {\n        listen 127.0.0.1:" + QByteArray::number(port) + ";\n"
                       "        root " + d + "/www;\n"
                       "        location = /old.json { return 301 /time.json; }\n"
                       "        location /slow/ { gzip off; limit_rate 1k; }\n    }\n}\n");
        config.close();

        process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Debian keeps nginx in /usr/sbin, which an ordinary user's PATH may leave out.
        QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"));
        if (program.isEmpty())
            program = QStringLiteral("/usr/sbin/nginx");
        process.start(program, {QStringLiteral("-p"), dir.path(), QStringLiteral("-e"),
                                                dir.filePath(QStringLiteral("error.log")), QStringLiteral("-c"),
                                                config.fileName()});
    }
    ~NginxFixture() { stop(); }
    NginxFixture(const NginxFixture &) = delete;
    NginxFixture &operator=(const NginxFixture &) = delete;

    // True once nginx accepts connections; false if it has ended or not come up within five seconds.
    bool waitUntilServing()
    {
        process.waitForStarted();
        for (int tries = 0; tries < 50 && process.state() == QProcess::Running; ++tries) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate(); // SIGTERM: nginx's fast shutdown closes every connection at once
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(1000);
    }

    void serve(const QString &path, const QByteArray &bytes)
    {
        QFile file(dir.filePath(QStringLiteral("www") + path));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    bool remove(const QString &path) { return QFile::remove(dir.filePath(QStringLiteral("www") + path)); }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    QByteArrayList accessLog() const
    {
        QFile log(dir.filePath(QStringLiteral("access.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QByteArrayList lines = log.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    QByteArray errorLog() const
    {
        QFile log(dir.filePath(QStringLiteral("error.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir;
    quint16 port = 0;
    QProcess process;
};
