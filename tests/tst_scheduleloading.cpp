#include "encodedflood.h"
#include "httpfixture.h"
#include "localcopy.h"
#include "processmemory.h"
#include "schedule/schedulefilewatcher.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using Answers = QList<HttpFixture::Answer>;
Q_DECLARE_METATYPE(Answers)

namespace {

const QByteArray goodBody = QByteArrayLiteral("[\n  {\"time\": 1900000000000, \"type\": \"sec\", \"title\": \"Launch\"}\n]\n");
const QByteArray otherBody = QByteArrayLiteral("[{\"time\": 1900000500000, \"type\": \"day\", \"title\": \"Holiday\"}]\n");
const QByteArray earlierCopy = QByteArrayLiteral("[{\"time\": 1800000000000, \"title\": \"Earlier\"}]\n");
const QByteArray portalPage = QByteArrayLiteral("<html><body>Please log in</body></html>\n");
// A schedule the widget holds before each load, to tell "unchanged" from "replaced".
const QJsonDocument heldBefore = QJsonDocument::fromJson("[{\"title\": \"held before\"}]");

QJsonDocument json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text);
}

bool loadEnded(WidgetProbe &probe)
{
    return probe.loaded() || probe.loadFailed();
}

// The body gzip makes of these pieces one after the other, built a piece at a time (a bomb never exists whole).
QByteArray gzipped(const QByteArrayList &pieces)
{
    Packer packer(15 + 16, Z_BEST_COMPRESSION);
    QByteArray out;
    for (qsizetype piece = 0; piece < pieces.size(); ++piece)
        out += packer.pack(pieces.at(piece), piece + 1 == pieces.size() ? Z_FINISH : Z_NO_FLUSH);
    return out;
}

// A schedule with no events, padded with this many MiB of spaces, gzipped: a bomb only the limits can stop.
QByteArray gzipBomb(int mebibytes)
{
    return gzipped(QByteArrayList{"["} + QByteArrayList(mebibytes, QByteArray(1024 * 1024, ' '))
                   + QByteArrayList{"]"});
}

// The same bomb at a size that would take gzip half a minute to make: a mebibyte of spaces compressed once after a
// full flush (which makes every such block the same bytes), repeated, with the trailer gzip would write.
QByteArray largeGzipBomb(int mebibytes)
{
    Packer packer(15 + 16, Z_BEST_COMPRESSION);
    const QByteArray spaces(1024 * 1024, ' ');
    QByteArray bomb = packer.pack("[", Z_FULL_FLUSH);
    const QByteArray block = packer.pack(spaces, Z_FULL_FLUSH);
    for (int i = 0; i < mebibytes; ++i)
        bomb += block;
    bomb += packer.pack("]", Z_FINISH).chopped(8); // deflate counted one block; the trailer counts them all

    const uLong spacesCrc = crc32(0, reinterpret_cast<const Bytef *>(spaces.constData()), uInt(spaces.size()));
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>("["), 1);
    for (int i = 0; i < mebibytes; ++i)
        crc = crc32_combine(crc, spacesCrc, spaces.size());
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef *>("]"), 1), 1);
    const quint32 length = quint32(2 + qint64(mebibytes) * spaces.size()); // gzip keeps it modulo 2^32
    for (const quint32 value : {quint32(crc), length}) {
        for (int byte = 0; byte < 4; ++byte)
            bomb += char(value >> (8 * byte) & 0xff);
    }
    return bomb;
}

// Sets an environment variable for the life of this object.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value) : name(name), before(qgetenv(name)), was(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (was)
            qputenv(name, before);
        else
            qunsetenv(name);
    }

private:
    const char *name;
    QByteArray before;
    bool was;
};

// A port on which nothing listens.
QString refusedUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1/time.json").arg(server.serverPort());
}

} // namespace

// Loading the schedule: download with one retry, the offline copy, and the guard against overlapping loads.
// Every load a test starts ends inside that test: the guard is one flag for the whole process.
class TestScheduleLoading : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void loadOutcomes_data();
    void loadOutcomes();
    void callsWhileDownloadingChangeNothing();
    void goingOfflineWhileDownloadingRetriesFromTheCopy();
    void goingOfflineOvertakesASlowDownload_data();
    void goingOfflineOvertakesASlowDownload();
    void silentServerTimesOutThenFallsBack();
    void unwritableCopyStillLoads_data();
    void unwritableCopyStillLoads();
    void offlineCopyIsReadWithinBounds_data();
    void offlineCopyIsReadWithinBounds();
    void quitWhileDownloadingReleasesTheGuard();
    void boundedTransfers_data();
    void boundedTransfers();
    void requestsNameTheProgram();
    void proxyFromTheEnvironment();
    void trickleIsGivenUpAfterAMinute();

private:
    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestScheduleLoading::loadOutcomes_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QByteArray>("copyBefore"); // null: no local file
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QJsonDocument>("scheduleAfter");
    QTest::addColumn<QByteArray>("copyAfter");

    using A = HttpFixture;
    const QByteArray none;
    const QJsonDocument null;

    // Offline: the local copy alone, read inside the call.
    QTest::newRow("offline, valid copy") << false << false << Answers{} << goodBody << 0 << true << json(goodBody)
                                         << goodBody;
    QTest::newRow("offline, object copy") << false << false << Answers{} << QByteArray("{}") << 0 << true
                                          << json("{}") << QByteArray("{}");
    QTest::newRow("offline, invalid copy") << false << false << Answers{} << portalPage << 0 << false << null
                                           << portalPage;
    QTest::newRow("offline, empty copy") << false << false << Answers{} << QByteArray("") << 0 << false << null
                                         << QByteArray("");
    QTest::newRow("offline, no copy") << false << false << Answers{} << none << 0 << false << heldBefore << none;

    // Online: a good body is loaded and kept as the copy.
    QTest::newRow("200") << true << false << Answers{A::ok(goodBody)} << earlierCopy << 1 << true << json(goodBody)
                         << goodBody;
    QTest::newRow("200, first copy") << true << false << Answers{A::ok(goodBody)} << none << 1 << true
                                     << json(goodBody) << goodBody;
    QTest::newRow("500 then 200") << true << false << Answers{A::status(500), A::ok(otherBody)} << earlierCopy << 2
                                  << true << json(otherBody) << otherBody;

    // Two failures fall back to the copy, which is read and left as it is.
    QTest::newRow("404 twice, valid copy") << true << false << Answers{A::status(404), A::status(404)}
                                           << earlierCopy << 2 << true << json(earlierCopy) << earlierCopy;
    QTest::newRow("404 twice, invalid copy") << true << false << Answers{A::status(404), A::status(404)}
                                             << portalPage << 2 << false << null << portalPage;
    QTest::newRow("404 twice, no copy") << true << false << Answers{A::status(404), A::status(404)} << none << 2
                                        << false << heldBefore << none;
    QTest::newRow("refused, valid copy") << true << true << Answers{} << earlierCopy << 2 << true
                                         << json(earlierCopy) << earlierCopy;
    QTest::newRow("refused, no copy") << true << true << Answers{} << none << 2 << false << heldBefore << none;

    // A body that is no schedule (a Wi-Fi portal's login page, an error object) is a failed attempt like a 404:
    // one retry, then the copy, which it never replaces. Only a copy that does not parse is an error.
    QTest::newRow("login page twice, valid copy") << true << false << Answers{A::ok(portalPage), A::ok(portalPage)}
                                                  << earlierCopy << 2 << true << json(earlierCopy) << earlierCopy;
    QTest::newRow("login page, then a schedule") << true << false << Answers{A::ok(portalPage), A::ok(goodBody)}
                                                 << earlierCopy << 2 << true << json(goodBody) << goodBody;
    QTest::newRow("login page twice, invalid copy") << true << false
                                                    << Answers{A::ok(portalPage), A::ok(portalPage)} << portalPage
                                                    << 2 << false << null << portalPage;
    QTest::newRow("login page twice, no copy") << true << false << Answers{A::ok(portalPage), A::ok(portalPage)}
                                               << none << 2 << false << heldBefore << none;
    QTest::newRow("500, then a login page") << true << false << Answers{A::status(500), A::ok(portalPage)}
                                            << earlierCopy << 2 << true << json(earlierCopy) << earlierCopy;
    QTest::newRow("200 empty twice") << true << false << Answers{A::ok(""), A::ok("")} << earlierCopy << 2 << true
                                     << json(earlierCopy) << earlierCopy;
    QTest::newRow("200 empty twice, no copy") << true << false << Answers{A::ok(""), A::ok("")} << none << 2
                                              << false << heldBefore << none;
    QTest::newRow("200 lone number, then 404") << true << false << Answers{A::ok("42"), A::status(404)}
                                               << earlierCopy << 2 << true << json(earlierCopy) << earlierCopy;
    QTest::newRow("200 object twice") << true << false
                                      << Answers{A::ok("{\"error\": \"log in\"}"), A::ok("{\"error\": \"log in\"}")}
                                      << earlierCopy << 2 << true << json(earlierCopy) << earlierCopy;
    QTest::newRow("200 empty schedule") << true << false << Answers{A::ok("[]")} << earlierCopy << 1 << true
                                        << json("[]") << QByteArray("[]");
}

void TestScheduleLoading::loadOutcomes()
{
    QFETCH(bool, online);
    QFETCH(bool, refused);
    QFETCH(Answers, answers);
    QFETCH(QByteArray, copyBefore);
    QFETCH(int, requests);
    QFETCH(bool, loaded);
    QFETCH(QJsonDocument, scheduleAfter);
    QFETCH(QByteArray, copyAfter);

    HttpFixture server(answers);
    if (!copyBefore.isNull())
        writeLocalCopy(copyBefore);
    Widget widget;
    WidgetProbe probe(widget);
    probe.onlineAction()->setChecked(online);
    probe.scheduleUrl() = refused ? refusedUrl() : server.url();
    probe.schedule() = heldBefore;
    QSignalSpy replies(probe.networkManager(), &QNetworkAccessManager::finished);

    loadSchedule(&widget, 0);
    if (online) {
        // The download runs on after the call; until it ends, both flags stay down.
        QVERIFY(!loadEnded(probe));
        QTRY_VERIFY(loadEnded(probe));
    }

    QCOMPARE(probe.loaded(), loaded);
    QCOMPARE(probe.loadFailed(), !loaded);
    QCOMPARE(probe.schedule(), scheduleAfter);
    QCOMPARE(replies.count(), requests);
    QCOMPARE(server.requestCount(), refused ? 0 : requests);
    for (const QByteArray &line : server.requests())
        QCOMPARE(line, QByteArray("GET /time.json HTTP/1.1"));
    QCOMPARE(QFile::exists(QStringLiteral("time.json")), !copyAfter.isNull());
    QCOMPARE(localCopy(), copyAfter);
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Hidden).size(), copyAfter.isNull() ? 0 : 1);
}

void TestScheduleLoading::callsWhileDownloadingChangeNothing()
{
    HttpFixture server({HttpFixture::ok(goodBody)});
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());

    loadSchedule(&widget, 0);
    for (int call = 0; call < 5; ++call) {
        loadSchedule(&widget, 0);
        probe.refreshAction()->trigger();
        QVERIFY(!loadEnded(probe));
    }
    QCOMPARE(probe.networkManager()->findChildren<QNetworkReply *>().size(), 1);
    QTRY_VERIFY(loadEnded(probe));
    QVERIFY(probe.loaded());
    QCOMPARE(server.requestCount(), 1);

    // Once the load has ended, a refresh starts the next one.
    server.answerNext({HttpFixture::ok(otherBody)});
    probe.refreshAction()->trigger();
    QVERIFY(!loadEnded(probe));
    QTRY_VERIFY(loadEnded(probe));
    QCOMPARE(server.requestCount(), 2);
    QCOMPARE(probe.schedule(), json(otherBody));
}

void TestScheduleLoading::goingOfflineWhileDownloadingRetriesFromTheCopy()
{
    HttpFixture server({HttpFixture::status(404), HttpFixture::ok(goodBody)});
    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());

    loadSchedule(&widget, 0);
    probe.onlineAction()->setChecked(false);
    QTRY_VERIFY(loadEnded(probe));

    QCOMPARE(server.requestCount(), 1);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(earlierCopy));
}

void TestScheduleLoading::goingOfflineOvertakesASlowDownload_data()
{
    QTest::addColumn<QByteArray>("handEdit"); // written over the copy while the download runs; null: none
    QTest::newRow("no edit") << QByteArray();
    QTest::newRow("hand edit") << otherBody;
}

// Unchecking 联网 while a download runs chooses the offline copy: the late answer neither replaces the copy nor
// becomes the schedule, and an edit of the copy seen meanwhile is what the load ends with.
void TestScheduleLoading::goingOfflineOvertakesASlowDownload()
{
    QFETCH(QByteArray, handEdit);
    HttpFixture server({HttpFixture::trickle(goodBody, 20)});
    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());
    QSignalSpy copyChanges(widget.findChild<ScheduleFileWatcher *>(), &ScheduleFileWatcher::changed);

    loadSchedule(&widget, 0);
    QTRY_COMPARE(server.requestCount(), 1);
    probe.onlineAction()->trigger(); // the user unchecks 联网
    QVERIFY(!probe.onlineAction()->isChecked());
    if (!handEdit.isNull()) {
        writeLocalCopy(handEdit);
        QTRY_COMPARE(copyChanges.count(), 1);
        QVERIFY(!loadEnded(probe)); // the change came while the download still ran
    }
    QTRY_VERIFY_WITH_TIMEOUT(loadEnded(probe), 5000);

    const QByteArray expected = handEdit.isNull() ? earlierCopy : handEdit;
    QCOMPARE(server.bodyBytesSent(), qint64(goodBody.size())); // the whole answer came, late
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(expected));
    QCOMPARE(localCopy(), expected);
    QCOMPARE(server.requestCount(), 1);
}

void TestScheduleLoading::silentServerTimesOutThenFallsBack()
{
    HttpFixture server({HttpFixture::silence(), HttpFixture::silence()});
    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    QCOMPARE(probe.networkManager()->transferTimeout(), int(QNetworkRequest::DefaultTransferTimeoutConstant));
    probe.networkManager()->setTransferTimeout(200); // the same stall timeout, short enough for a test
    probe.downloadFrom(server.url());

    loadSchedule(&widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(loadEnded(probe), 5000);

    QCOMPARE(server.requestCount(), 2);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(earlierCopy));
    QCOMPARE(localCopy(), earlierCopy);
}

void TestScheduleLoading::unwritableCopyStillLoads_data()
{
    QTest::addColumn<bool>("readOnlyDirectory");
    QTest::newRow("read-only directory") << true;
    QTest::newRow("directory in the copy's place") << false;
}

void TestScheduleLoading::unwritableCopyStillLoads()
{
    QFETCH(bool, readOnlyDirectory);
    const QString directory = QDir::currentPath();
    if (readOnlyDirectory) {
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
        if (access(".", W_OK) == 0) {
            QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write to a read-only directory (root)");
        }
    } else {
        QVERIFY(QDir().mkdir(QStringLiteral("time.json")));
    }
    const QStringList entriesBefore = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    HttpFixture server({HttpFixture::ok(goodBody)});
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());
    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));

    const QStringList entriesAfter = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(goodBody));
    QCOMPARE(entriesAfter, entriesBefore); // nothing stored, no temporary file left behind
}

void TestScheduleLoading::offlineCopyIsReadWithinBounds_data()
{
    QTest::addColumn<bool>("fifo"); // a FIFO named "time.json" with no writer, instead of a file of these bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QJsonDocument>("schedule"); // what the widget holds after the load

    const auto padded = [](qint64 size) { return '[' + QByteArray(size - 2, ' ') + ']'; };
    QTest::newRow("FIFO") << true << QByteArray() << false << heldBefore;
    QTest::newRow("16 MiB") << false << padded(16 << 20) << true << json("[]");
    QTest::newRow("16 MiB and a byte") << false << padded((16 << 20) + 1) << false << QJsonDocument();
}

// Offline, only a regular file within the download's size limit is a schedule; the read never waits on a FIFO,
// and a larger file is an error like one that does not parse.
void TestScheduleLoading::offlineCopyIsReadWithinBounds()
{
    QFETCH(bool, fifo);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loaded);
    QFETCH(QJsonDocument, schedule);

    if (fifo)
        QCOMPARE(::mkfifo("time.json", 0600), 0);
    else
        writeLocalCopy(bytes);
    Widget widget;
    WidgetProbe probe(widget);
    probe.onlineAction()->setChecked(false);
    probe.schedule() = heldBefore;
    loadSchedule(&widget, 0);

    QCOMPARE(probe.loaded(), loaded);
    QCOMPARE(probe.loadFailed(), !loaded);
    QCOMPARE(probe.schedule(), schedule);
}

void TestScheduleLoading::quitWhileDownloadingReleasesTheGuard()
{
    HttpFixture server({HttpFixture::silence(), HttpFixture::silence()});
    {
        Widget widget;
        WidgetProbe probe(widget);
        probe.started() = true; // the test starts the download itself
        probe.downloadFrom(server.url());
        widget.show();
        loadSchedule(&widget, 0);
        QTRY_COMPARE(server.requestCount(), 1);
        QPointer<QNetworkAccessManager> manager = probe.networkManager();

        QAction *quit = widget.findChild<QSystemTrayIcon *>()->contextMenu()->actions().last();
        QCOMPARE(quit->text(), QStringLiteral("退出"));
        QTimer::singleShot(0, &widget, [quit] { quit->trigger(); });
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // only if the quit never comes
        QCOMPARE(QCoreApplication::exec(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The reply went with its manager without finishing: no retry, no request on a dying manager.
        QVERIFY(manager.isNull());
        QCoreApplication::processEvents();
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(!probe.loaded() && !probe.loadFailed());
    }

    // That load has ended with its reply, so the next one is not refused.
    Widget next;
    WidgetProbe probe(next);
    loadSchedule(&next, 0);
    QVERIFY(probe.loadFailed()); // offline, and no local copy
}

void TestScheduleLoading::boundedTransfers_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<qint64>("maxBytes"); // 0: the program's own limits
    QTest::addColumn<int>("deadline");
    QTest::addColumn<int>("requests"); // -1: as many as a redirect loop takes
    QTest::addColumn<QByteArray>("expected"); // the schedule loaded and the copy after the load

    using A = HttpFixture;
    const QByteArray spaces(64 * 1024, ' ');
    const QByteArray bomb = gzipBomb(64);
    const QByteArray smallBomb = gzipBomb(15); // within our size limit: only Qt's guard stops it
    const QByteArray largeBomb = largeGzipBomb(2048); // 2 MiB that inflate to 2 GiB
    const qint64 limit = goodBody.size();
    const auto padded = [](qint64 size) { return '[' + QByteArray(size - 2, ' ') + ']'; };

    // The program's own size limit: 16 MiB of schedule is taken, one byte more is not, however it arrives.
    QTest::newRow("16 MiB") << Answers{A::ok(padded(16 << 20))} << qint64(0) << 0 << 1 << padded(16 << 20);
    QTest::newRow("16 MiB and a byte") << Answers{A::ok(padded((16 << 20) + 1)), A::ok(padded((16 << 20) + 1))}
                                       << qint64(0) << 0 << 2 << earlierCopy;
    QTest::newRow("endless body") << Answers{A::endless(spaces), A::endless(spaces)} << qint64(0) << 0 << 2
                                  << earlierCopy;
    QTest::newRow("1 GiB announced") << Answers{A::announcing(1 << 30, "[{"), A::announcing(1 << 30, "[{")}
                                     << qint64(0) << 0 << 2 << earlierCopy;
    QTest::newRow("gzip bomb") << Answers{A::gzip(bomb), A::gzip(bomb)} << qint64(0) << 0 << 2 << earlierCopy;
    QTest::newRow("gzip bomb within the size limit") << Answers{A::gzip(smallBomb), A::gzip(smallBomb)} << qint64(0)
                                                     << 0 << 2 << earlierCopy;
    QTest::newRow("gzip bomb of 2 MiB") << Answers{A::gzip(largeBomb), A::gzip(largeBomb)} << qint64(0) << 0 << 2
                                        << earlierCopy;
    // Whatever the answer's headers say, the same limit holds, and Qt reads no further ahead than its buffer.
    for (const QByteArray &encoding : {QByteArray(), QByteArray("identity"), QByteArray("gzip"),
                                      QByteArray("deflate"), QByteArray("x-unknown")}) {
        const HttpFixture::Answer flood = encodedFlood(encoding);
        QTest::addRow("endless, chunked, %s", encoding.isEmpty() ? "no encoding" : encoding.constData())
            << Answers{flood, flood} << qint64(0) << 0 << 2 << earlierCopy;
    }
    QTest::newRow("gzip schedule") << Answers{A::gzip(gzipped({goodBody}))} << qint64(0) << 0 << 1 << goodBody;

    // Limits a test can reach: the edges of the size limit, and the deadline against a server that trickles.
    QTest::newRow("at the size limit") << Answers{A::ok(goodBody)} << limit << 0 << 1 << goodBody;
    QTest::newRow("a byte past the size limit") << Answers{A::ok(goodBody), A::ok(goodBody)} << limit - 1 << 0 << 2
                                                << earlierCopy;
    QTest::newRow("past the size limit unpacked") << Answers{A::gzip(gzipped({goodBody})), A::gzip(gzipped({goodBody}))}
                                                  << limit - 1 << 0 << 2 << earlierCopy;
    QTest::newRow("trickle past the deadline") << Answers{A::trickle(goodBody, 50), A::trickle(goodBody, 50)}
                                               << qint64(0) << 500 << 2 << earlierCopy;
    QTest::newRow("trickle within the deadline") << Answers{A::trickle("[]", 50)} << qint64(0) << 2000 << 1
                                                 << QByteArray("[]");

    // Redirects as Qt follows them; a loop is a failed attempt.
    QTest::newRow("redirect") << Answers{A::redirect("/moved.json"), A::ok(goodBody)} << qint64(0) << 0 << 2
                              << goodBody;
    QTest::newRow("redirect loop") << Answers{A::redirect("/time.json", true)} << qint64(0) << 0 << -1
                                   << earlierCopy;
}

// Every transfer is bounded in size, time and memory; what breaks a bound is a failed attempt, and the copy
// comes through it untouched.
void TestScheduleLoading::boundedTransfers()
{
    QFETCH(Answers, answers);
    QFETCH(qint64, maxBytes);
    QFETCH(int, deadline);
    QFETCH(int, requests);
    QFETCH(QByteArray, expected);
    ThreadedHttpFixture server(answers);
    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());
    ScheduleDownload *download = probe.scheduleDownload();
    if (maxBytes > 0)
        download->setMaxBytes(maxBytes);
    if (deadline > 0)
        download->setDeadline(deadline);
    QSignalSpy attempts(download, &ScheduleDownload::finished);
    resetPeakMemory();
    const qint64 memoryBefore = currentMemoryKiB();

    loadSchedule(&widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(loadEnded(probe), 10000); // well before the 30 s stall timeout

    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(expected));
    QVERIFY(localCopy() == expected); // byte for byte (QCOMPARE would print 16 MiB)
    QCOMPARE(attempts.count(), expected == earlierCopy ? 2 : 1);
    if (requests >= 0)
        QCOMPARE(server.requestCount(), requests);
    else
        QVERIFY(server.requestCount() > 2);
    // Guards against unbounded growth, with room to spare: beyond the limit, what the sockets' buffers and Qt's
    // read-ahead take (about 5 MiB an attempt measured here, the process growing by 15-44 MiB at its peak with a
    // 16 MiB schedule held or a packed body's buffers; hundreds of MiB when the bound failed), and afterwards what
    // the allocator keeps for reuse (up to 28 MiB with the 16 MiB schedule loaded).
    QVERIFY2(server.bodyBytesSent() < 2 * (48 << 20), QByteArray::number(server.bodyBytesSent()));
    QVERIFY2(peakMemoryKiB() - memoryBefore < 64 << 10, QByteArray::number(peakMemoryKiB() - memoryBefore) + " KiB");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the failed tries' replies go
    QVERIFY2(currentMemoryKiB() - memoryBefore < 40 << 10,
             QByteArray::number(currentMemoryKiB() - memoryBefore) + " KiB");
}

void TestScheduleLoading::requestsNameTheProgram()
{
    HttpFixture server({HttpFixture::ok(goodBody)});
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());
    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));

    QCOMPARE(server.requestHeader(0, "User-Agent"), QByteArray("Velmora/" VELMORA_VERSION));
    QVERIFY(server.requestHeader(0, "Accept-Encoding").contains("gzip"));
}

// The system's proxy settings, on Linux the environment's, carry the download; no_proxy exempts a host.
void TestScheduleLoading::proxyFromTheEnvironment()
{
    HttpFixture proxy({HttpFixture::ok(goodBody)});
    writeLocalCopy(earlierCopy);
    const QByteArray proxyUrl = proxy.url(QString()).toUtf8();
    const ScopedEnvironment httpProxy("http_proxy", proxyUrl);
    const ScopedEnvironment httpsProxy("https_proxy", proxyUrl);
    const ScopedEnvironment noProxy("no_proxy", "direct.velmora.invalid");
    Widget widget;
    WidgetProbe probe(widget);

    // Behind the proxy the schedule comes through it, asked for by its full address.
    probe.downloadFrom(QStringLiteral("http://schedule.velmora.invalid/time.json"));
    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(goodBody));
    QCOMPARE(proxy.requests(), QByteArrayList{"GET http://schedule.velmora.invalid/time.json HTTP/1.1"});
    QCOMPARE(localCopy(), goodBody);

    // HTTPS goes through the proxy as a tunnel; this proxy refuses it, so both tries fail and the copy is read.
    probe.scheduleUrl() = QStringLiteral("https://schedule.velmora.invalid/time.json");
    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));
    QCOMPARE(proxy.requests().mid(1), QByteArrayList(2, "CONNECT schedule.velmora.invalid:443 HTTP/1.1"));
    QVERIFY(probe.loaded());
    QCOMPARE(localCopy(), goodBody);

    // An exempt host is asked directly: the proxy hears nothing, the name does not resolve, the copy is read.
    probe.scheduleUrl() = QStringLiteral("http://direct.velmora.invalid/time.json");
    loadSchedule(&widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(loadEnded(probe), 20000);
    QCOMPARE(proxy.requestCount(), 3);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(goodBody));
    QCOMPARE(localCopy(), goodBody);
}

// The program's own deadline, a minute: a server that keeps sending a byte every 5 s never trips the 30 s stall
// timeout, and is still given up.
void TestScheduleLoading::trickleIsGivenUpAfterAMinute()
{
    HttpFixture server({HttpFixture::trickle(goodBody, 5000), HttpFixture::status(404)});
    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());
    QElapsedTimer clock;
    clock.start();

    loadSchedule(&widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(loadEnded(probe), 80000);

    QVERIFY2(clock.elapsed() >= 60000, QByteArray::number(clock.elapsed()));
    QVERIFY(server.bodyBytesSent() >= 11); // the server was still sending when it was given up
    QCOMPARE(server.requestCount(), 2);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(earlierCopy));
    QCOMPARE(localCopy(), earlierCopy);
}

QTEST_MAIN(TestScheduleLoading)
#include "tst_scheduleloading.moc"
