// What an endless answer costs the program: for each read buffer size, how many bytes the server got rid of
// before the download gave up at its size limit, how long that took, and the process's peak memory meanwhile.
// The server is the tests' one on 127.0.0.1, on a thread of this process, so its buffers count in the peak too.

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

// One transfer with this read buffer, in a process of its own so that no earlier run's memory counts.
int measure(qint64 bufferSize)
{
    ThreadedHttpFixture server({HttpFixture::endless(QByteArray(64 * 1024, ' '))});
    QNetworkAccessManager manager;
    auto *download = new ScheduleDownload(&manager);
    download->setReadBufferSize(bufferSize);
    QEventLoop loop;
    ScheduleDownload::Result result = ScheduleDownload::Received;
    QObject::connect(download, &ScheduleDownload::finished, &loop, [&](ScheduleDownload::Result r) {
        result = r;
        loop.quit();
    });
    const qint64 before = currentMemoryKiB();
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    download->start(QUrl(server.url()));
    loop.exec();
    const qint64 elapsed = clock.elapsed();
    const qint64 sent = server.bodyBytesSent();
    std::printf("%-12s %11.1f MiB %6.1f MiB %8lld MiB %8lld MiB %5lld ms%s\n",
                bufferSize ? qPrintable(QStringLiteral("%1 KiB").arg(bufferSize >> 10)) : "unbounded",
                sent / 1048576.0, (sent - download->maxBytes()) / 1048576.0, before >> 10, peakMemoryKiB() >> 10,
                elapsed, result == ScheduleDownload::Failed ? "" : "  (not refused!)");
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        return measure(QByteArray(argv[1]).toLongLong());

    std::printf("%-12s %14s %10s %12s %12s %8s\n", "read buffer", "server sent", "over limit", "memory before",
                "peak memory", "time");
    std::fflush(stdout);
    const QList<qint64> bufferSizes = {0, 64 << 10, 1 << 20, 4 << 20};
    for (const qint64 bufferSize : bufferSizes) {
        for (int run = 0; run < 3; ++run) {
            QProcess one;
            one.setProcessChannelMode(QProcess::ForwardedChannels);
            one.start(QCoreApplication::applicationFilePath(), {QString::number(bufferSize)});
            one.waitForFinished(-1);
        }
    }
    return 0;
}
