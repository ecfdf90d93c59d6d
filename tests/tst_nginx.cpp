#include "localcopy.h"
#include "nginxfixture.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QtTest>

namespace {

// A schedule long enough to be worth compressing, and one the server never finishes sending at 1 KiB/s.
QByteArray schedule(const QString &title, int padding)
{
    return QStringLiteral("[\n  {\"time\": 1900000000000, \"type\": \"day\", \"title\": \"%1\"}%2\n]\n")
            .arg(title, QString(padding, QLatin1Char(' ')))
            .toUtf8();
}

const QByteArray served = schedule(QStringLiteral("Served by nginx"), 400);
const QByteArray earlierCopy = QByteArrayLiteral("[{\"time\": 1800000000000, \"title\": \"Earlier\"}]\n");

bool loadEnded(WidgetProbe &probe)
{
    return probe.loaded() || probe.loadFailed();
}

} // namespace

// Downloads from a real web server: Debian's nginx, started for each test with a configuration of its own.
class TestNginx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void stoppedMidTransferFallsBack();

private:
    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
    std::unique_ptr<NginxFixture> nginx;
};

void TestNginx::init()
{
    workingDirectory.reset(new TemporaryWorkingDirectory);
    nginx.reset(new NginxFixture);
    nginx->serve(QStringLiteral("/time.json"), served);
    QVERIFY2(nginx->waitUntilServing(), nginx->errorLog().constData());
}

void TestNginx::cleanup()
{
    nginx.reset();
    workingDirectory.reset();
}

void TestNginx::answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArrayList>("log"); // request line, status, User-Agent, Content-Encoding
    QTest::addColumn<QByteArray>("expected"); // the schedule loaded and the copy after the load

    const QByteArray agent = "|Velmora/" VELMORA_VERSION "|";
    QTest::newRow("gzip") << QStringLiteral("/time.json")
                          << QByteArrayList{"GET /time.json HTTP/1.1|200" + agent + "gzip"} << served;
    QTest::newRow("301") << QStringLiteral("/old.json")
                         << QByteArrayList{"GET /old.json HTTP/1.1|301" + agent + "-",
                                           "GET /time.json HTTP/1.1|200" + agent + "gzip"}
                         << served;
    QTest::newRow("404") << QStringLiteral("/missing.json")
                         << QByteArrayList(2, "GET /missing.json HTTP/1.1|404" + agent + "gzip") << earlierCopy;
}

void TestNginx::answers()
{
    QFETCH(QString, path);
    QFETCH(QByteArrayList, log);
    QFETCH(QByteArray, expected);

    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(nginx->url(path));
    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));

    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), QJsonDocument::fromJson(expected));
    QCOMPARE(localCopy(), expected); // unpacked, byte for byte as nginx has it
    QTRY_COMPARE(nginx->accessLog(), log);
}

// nginx goes away in the middle of a slow transfer: that try fails, the retry finds no server, and the copy of
// the last good download is read, untouched.
void TestNginx::stoppedMidTransferFallsBack()
{
    nginx->serve(QStringLiteral("/slow/time.json"), schedule(QStringLiteral("Never finished"), 20 * 1024));
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(nginx->url(QStringLiteral("/time.json")));
    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));
    QCOMPARE(localCopy(), served);

    probe.scheduleUrl() = nginx->url(QStringLiteral("/slow/time.json"));
    loadSchedule(&widget, 0);
    QTest::qWait(1500); // a second and a half of a twenty-second transfer
    QVERIFY(!loadEnded(probe));
    nginx->stop();
    QTRY_VERIFY(loadEnded(probe));

    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), QJsonDocument::fromJson(served));
    QCOMPARE(localCopy(), served);
}

QTEST_MAIN(TestNginx)
#include "tst_nginx.moc"
