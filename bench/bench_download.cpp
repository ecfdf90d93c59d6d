// What an endless answer costs the program: for each read buffer size, and at the program's own read buffer for
// each Content-Encoding a server may name (chunked, no length), how many bytes the server got rid of before the
// download gave up at its size limit, how long that took, the process's peak memory meanwhile and its memory
// once the failed tries have been cleared away. Each line is a try and its retry, as the panel makes them: the
// retry is where a connection kept from the first try used to be read past the bound. The server is the tests'
// one on 127.0.0.1, on a thread of this process, so its buffers count in the peak too.

#include "encodedflood.h"
#include "httpfixture.h"
#include "processmemory.h"
#include "schedule/scheduledownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QUrl>

#include <cstdio>

// One transfer with this read buffer (and, if named, this encoding), in a process of its own so that no earlier
// run's memory counts.
int measure(qint64 bufferSize, const QByteArray &encoding, bool encoded)
{
    const HttpFixture::Answer flood = encoded ? encodedFlood(encoding) : HttpFixture::endless(QByteArray(64 * 1024, ' '));
    ThreadedHttpFixture server({flood, flood});
    QNetworkAccessManager manager;
    auto *download = new ScheduleDownload(&manager);
    download->setReadBufferSize(bufferSize);
    QEventLoop loop;
    int refused = 0;
    QObject::connect(download, &ScheduleDownload::finished, &loop, [&](ScheduleDownload::Result r) {
        refused += r == ScheduleDownload::Failed;
        loop.quit();
    });
    const qint64 before = currentMemoryKiB();
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 0; attempt < 2; ++attempt) {
        download->start(QUrl(server.url()));
        loop.exec();
    }
    const qint64 elapsed = clock.elapsed();
    const qint64 sent = server.bodyBytesSent();
    const qint64 peak = peakMemoryKiB();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the aborted reply goes
    QCoreApplication::processEvents();
    const QString buffer = bufferSize ? QStringLiteral("%1 KiB").arg(bufferSize >> 10) : QStringLiteral("unbounded");
    const QByteArray headers = !encoded ? QByteArray("-") : encoding.isEmpty() ? QByteArray("chunked") : encoding;
    std::printf("%-10s %-9s %11.1f MiB %6.1f MiB %8lld MiB %8lld MiB %8lld MiB %5lld ms%s\n", qPrintable(buffer),
                headers.constData(), sent / 1048576.0, (sent - 2 * download->maxBytes()) / 1048576.0, before >> 10,
                peak >> 10, currentMemoryKiB() >> 10, elapsed,
                refused == 2 ? "" : "  (not refused!)");
    return 0;
}

void runMeasured(const QStringList &arguments)
{
    for (int run = 0; run < 3; ++run) {
        QProcess one;
        one.setProcessChannelMode(QProcess::ForwardedChannels);
        one.start(QCoreApplication::applicationFilePath(), arguments);
        one.waitForFinished(-1);
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        return measure(QByteArray(argv[1]).toLongLong(), argc > 2 ? QByteArray(argv[2]) : QByteArray(), argc > 2);

    std::printf("%-10s %-9s %15s %10s %12s %12s %12s %8s\n", "buffer", "encoding", "server sent", "over limit",
                "before", "peak memory", "after", "time");
    std::fflush(stdout);
    const QList<qint64> bufferSizes = {0, 64 << 10, 1 << 20, 4 << 20};
    for (const qint64 bufferSize : bufferSizes)
        runMeasured({QString::number(bufferSize)});
    // The program's own read buffer, under each header; "chunked" names no encoding.
    for (const QString &encoding : {QString(), QStringLiteral("identity"), QStringLiteral("gzip"),
                                    QStringLiteral("deflate"), QStringLiteral("x-unknown")})
        runMeasured({QString::number(ScheduleDownload::defaultReadBufferSize), encoding});
    return 0;
}
