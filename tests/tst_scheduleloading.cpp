#include "httpfixture.h"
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

#include <unistd.h>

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

void writeLocalCopy(const QByteArray &bytes)
{
    QFile file(QStringLiteral("time.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The local copy's bytes; a null array when there is no file, an empty one for an empty file.
QByteArray localCopy()
{
    QFile file(QStringLiteral("time.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray("") + file.readAll();
}

bool loadEnded(WidgetProbe &probe)
{
    return probe.loaded() || probe.loadFailed();
}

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
    void silentServerTimesOutThenFallsBack();
    void rejectedDownloadLeavesTheCopyUsableOffline();
    void unwritableCopyStillLoads_data();
    void unwritableCopyStillLoads();
    void quitWhileDownloadingReleasesTheGuard();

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

    // A body that is no schedule ends the load as it parses, but never replaces the copy.
    QTest::newRow("200 not JSON") << true << false << Answers{A::ok(portalPage)} << earlierCopy << 1 << false
                                  << null << earlierCopy;
    QTest::newRow("200 empty") << true << false << Answers{A::ok("")} << earlierCopy << 1 << false << null
                               << earlierCopy;
    QTest::newRow("200 empty, no copy") << true << false << Answers{A::ok("")} << none << 1 << false << null << none;
    QTest::newRow("200 lone number") << true << false << Answers{A::ok("42")} << earlierCopy << 1 << false << null
                                     << earlierCopy;
    QTest::newRow("200 object") << true << false << Answers{A::ok("{\"error\": \"log in\"}")} << earlierCopy << 1
                                << true << json("{\"error\": \"log in\"}") << earlierCopy;
    QTest::newRow("500 then 200 not JSON") << true << false << Answers{A::status(500), A::ok(portalPage)}
                                           << earlierCopy << 2 << false << null << earlierCopy;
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

void TestScheduleLoading::rejectedDownloadLeavesTheCopyUsableOffline()
{
    HttpFixture server({HttpFixture::ok(portalPage)});
    writeLocalCopy(earlierCopy);
    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());

    loadSchedule(&widget, 0);
    QTRY_VERIFY(loadEnded(probe));
    QVERIFY(probe.loadFailed());

    probe.onlineAction()->setChecked(false);
    loadSchedule(&widget, 0);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), json(earlierCopy));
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

QTEST_MAIN(TestScheduleLoading)
#include "tst_scheduleloading.moc"
