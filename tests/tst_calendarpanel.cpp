#include "httpfixture.h"
#include "localcopy.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {

QString icalUtc(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// A calendar as a web service serves it: a past meeting, a daily series starting in an hour, a cancelled event.
QByteArray servedCalendar(const QDateTime &firstMeeting, int descriptionBytes = 0)
{
    const QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora tests//EN\r\n"
                                        "BEGIN:VEVENT\r\nUID:past\r\nDTSTART:%1\r\nSUMMARY:Yesterday\r\nDESCRIPTION:%4\r\nEND:VEVENT\r\n"
                                        "BEGIN:VEVENT\r\nUID:daily\r\nDTSTART:%2\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                                        "SUMMARY:Planning\\, daily\r\nEND:VEVENT\r\n"
                                        "BEGIN:VEVENT\r\nUID:off\r\nDTSTART:%3\r\nSTATUS:CANCELLED\r\n"
                                        "SUMMARY:Called off\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                             .arg(icalUtc(firstMeeting.addDays(-1)), icalUtc(firstMeeting),
                                  icalUtc(firstMeeting.addSecs(600)), QString(descriptionBytes, u'x'));
    return "\xEF\xBB\xBF" + text.toUtf8();
}

QJsonArray eventsTitled(const QString &title)
{
    return QJsonArray{QJsonObject{{QStringLiteral("time"), QDateTime::currentMSecsSinceEpoch() + 3600000},
                                  {QStringLiteral("title"), title}}};
}

void writeInPlace(const QByteArray &bytes)
{
    QFile file(QStringLiteral("time.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void writeAndRenameOver(const QByteArray &bytes)
{
    QFile file(QStringLiteral("time.json.new"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QCOMPARE(std::rename("time.json.new", "time.json"), 0);
}

// What the process writes to its standard error (descriptor 2) while this object lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        file.open();
        std::fflush(stderr);
        saved = ::dup(2);
        ::dup2(file.handle(), 2);
    }
    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
    }
    QByteArray text()
    {
        std::fflush(stderr);
        file.seek(0);
        return file.readAll();
    }

private:
    QTemporaryFile file;
    int saved = -1;
};

QStringList traceLines;

void captureTrace(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "default") == 0)
        traceLines.append(text);
}

} // namespace

// The panel with calendars: a downloaded calendar becomes the schedule and its offline copy, and offline the
// local copy is followed as it changes on disk.
class TestCalendarPanel : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void downloadedCalendarBecomesTheSchedule_data();
    void downloadedCalendarBecomesTheSchedule();
    void invalidCalendarKeepsTheCopy_data();
    void invalidCalendarKeepsTheCopy();
    void panelTicksWhileConverting();
    void webcalAddressIsFetchedOverHttps();
    void offlineCopyIsFollowedOnDisk();
    void onlineIgnoresEditsOfTheCopy();
    void unusableConverterIsNamedOnce_data();
    void unusableConverterIsNamedOnce();

private:
    // A panel whose first show starts nothing by itself, so that the test alone drives loads and ticks.
    struct Panel
    {
        Panel() : probe(widget)
        {
            probe.started() = true;
            probe.calendarConversion()->setProgram(QStringLiteral(VELMORA_ICS)); // the converter just built
        }
        bool loadEnded() { return probe.loaded() || probe.loadFailed(); }
        QString firstTitle() { return probe.schedule().array().first()[QLatin1String("title")].toString(); }
        Widget widget;
        WidgetProbe probe;
    };

    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestCalendarPanel::downloadedCalendarBecomesTheSchedule_data()
{
    QTest::addColumn<int>("descriptionBytes");
    QTest::newRow("small") << 0;
    QTest::newRow("more than a pipe holds at once") << 1024 * 1024; // the converter reads it in many pieces
}

void TestCalendarPanel::downloadedCalendarBecomesTheSchedule()
{
    QFETCH(int, descriptionBytes);
    const QDateTime firstMeeting = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 3600, Qt::UTC);
    HttpFixture server({HttpFixture::calendar(servedCalendar(firstMeeting, descriptionBytes))});
    Panel panel;
    panel.probe.downloadFrom(server.url());
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 15000);
    QVERIFY(panel.probe.loaded());

    // The offline copy holds the upcoming occurrences, already as a schedule.
    const QJsonArray stored = QJsonDocument::fromJson(localCopy()).array();
    QCOMPARE(stored.size(), 3);
    for (int day = 0; day < 3; ++day) {
        QCOMPARE(stored.at(day)[QLatin1String("time")].toInteger(), firstMeeting.addDays(day).toMSecsSinceEpoch());
        QCOMPARE(stored.at(day)[QLatin1String("type")].toString(), QStringLiteral("sec"));
        QCOMPARE(stored.at(day)[QLatin1String("title")].toString(), QStringLiteral("Planning, daily"));
    }
    QCOMPARE(panel.probe.schedule().array(), stored);

    const QtMessageHandler previous = qInstallMessageHandler(captureTrace);
    traceLines.clear();
    panel.probe.updateTime();
    qInstallMessageHandler(previous);
    QString firstTime;
    QDebug(&firstTime).nospace() << QDateTime::fromMSecsSinceEpoch(firstMeeting.toMSecsSinceEpoch());
    QVERIFY(!traceLines.isEmpty()); // the offscreen platform may add lines of its own after it
    QCOMPARE(traceLines.first(), firstTime);
    QCOMPARE(panel.probe.titleLabel()->text(), QStringLiteral("Planning, daily"));
}

void TestCalendarPanel::invalidCalendarKeepsTheCopy_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("converter");

    const QString built = QStringLiteral(VELMORA_ICS);
    QTest::newRow("cut off") << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:20270301T0")
                             << built;
    QTest::newRow("only its start") << QByteArray(" \r\nBEGIN:VCALENDAR\r\n") << built;
    QTest::newRow("no converter") << servedCalendar(QDateTime::currentDateTimeUtc().addDays(1))
                                  << QStringLiteral("/nonexistent/velmora-ics");
}

void TestCalendarPanel::invalidCalendarKeepsTheCopy()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, converter);

    const QByteArray copy = QJsonDocument(eventsTitled(QStringLiteral("Kept"))).toJson();
    writeInPlace(copy);
    HttpFixture server({HttpFixture::calendar(body), HttpFixture::calendar(body)});
    Panel panel;
    panel.probe.calendarConversion()->setProgram(converter);
    panel.probe.downloadFrom(server.url());
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY(panel.loadEnded());

    // A failed attempt like any body that is no schedule: tried once more, then the offline copy is read.
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(panel.probe.loaded());
    QCOMPARE(panel.probe.schedule().toJson(), QJsonDocument::fromJson(copy).toJson());
    QCOMPARE(localCopy(), copy);
}

// A conversion that runs to its bound leaves the panel's event loop free: timers fire on time throughout.
void TestCalendarPanel::panelTicksWhileConverting()
{
    const QByteArray neverMatches = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:never\r\n"
                                    "DTSTART:20260101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n"
                                    "SUMMARY:Never\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    HttpFixture server({HttpFixture::calendar(neverMatches)});
    Panel panel;
    panel.probe.downloadFrom(server.url());
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY(panel.probe.calendarConversion()->isRunning());

    QElapsedTimer sinceLastTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        longestGap = qMax(longestGap, sinceLastTick.restart());
    });
    sinceLastTick.start();
    tick.start(50);
    QTest::qWait(2000);
    QVERIFY(panel.probe.calendarConversion()->isRunning()); // still converting: the gaps were measured during it
    QVERIFY2(longestGap < 500, QByteArray::number(longestGap) + " ms");

    // Ending the load here keeps the guard free for the next test; the retry's conversion is left to the object.
    panel.probe.onlineAction()->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(panel.loadEnded(), 15000);
}

void TestCalendarPanel::webcalAddressIsFetchedOverHttps()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray firstBytes;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&firstBytes, socket] {
                if (firstBytes.isEmpty())
                    firstBytes = socket->readAll();
                socket->abort(); // the load fails and falls back to the (missing) copy
            });
        }
    });
    Panel panel;
    panel.probe.downloadFrom(QStringLiteral("webcal://127.0.0.1:%1/calendar.ics").arg(server.serverPort()));
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY(panel.loadEnded());

    // A TLS connection opens with a handshake record (type 22, version 3.x); plain HTTP would send "GET".
    QVERIFY(firstBytes.size() > 2);
    QCOMPARE(int(firstBytes.at(0)), 0x16);
    QCOMPARE(int(firstBytes.at(1)), 3);
}

void TestCalendarPanel::offlineCopyIsFollowedOnDisk()
{
    writeInPlace(QJsonDocument(eventsTitled(QStringLiteral("First"))).toJson());
    Panel panel;
    loadSchedule(&panel.widget, 0);
    QCOMPARE(panel.firstTitle(), QStringLiteral("First"));

    writeInPlace(QJsonDocument(eventsTitled(QStringLiteral("Edited in place"))).toJson());
    QTRY_COMPARE(panel.firstTitle(), QStringLiteral("Edited in place"));

    writeAndRenameOver(QJsonDocument(eventsTitled(QStringLiteral("Renamed over"))).toJson());
    QTRY_COMPARE(panel.firstTitle(), QStringLiteral("Renamed over"));

    // The watch moved to the file that now has the name.
    writeInPlace(QJsonDocument(eventsTitled(QStringLiteral("Edited again"))).toJson());
    QTRY_COMPARE(panel.firstTitle(), QStringLiteral("Edited again"));
}

void TestCalendarPanel::onlineIgnoresEditsOfTheCopy()
{
    HttpFixture server({HttpFixture::ok(QJsonDocument(eventsTitled(QStringLiteral("Served"))).toJson())});
    Panel panel;
    panel.probe.downloadFrom(server.url());
    loadSchedule(&panel.widget, 0);
    QTRY_VERIFY(panel.loadEnded());
    QCOMPARE(panel.firstTitle(), QStringLiteral("Served"));

    writeInPlace(QJsonDocument(eventsTitled(QStringLiteral("Edited in place"))).toJson());
    writeAndRenameOver(QJsonDocument(eventsTitled(QStringLiteral("Renamed over"))).toJson());
    QTest::qWait(1500); // well past the time an offline panel takes to follow

    QVERIFY(panel.probe.loaded());
    QCOMPARE(panel.firstTitle(), QStringLiteral("Served"));
    QCOMPARE(server.requestCount(), 1);
}

void TestCalendarPanel::unusableConverterIsNamedOnce_data()
{
    QTest::addColumn<bool>("present"); // the converter's file is there, without its run bit
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("missing") << false << QByteArray("No such file or directory");
    QTest::newRow("not executable") << true << QByteArray("Permission denied");
}

// Without a converter every calendar falls back to the offline copy; one line says which program was tried and
// why it did not run, however many calendars come.
void TestCalendarPanel::unusableConverterIsNamedOnce()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, reason);
    const QString converter = workingDirectory->filePath(QStringLiteral("velmora-ics"));
    if (present) {
        QVERIFY(QFile::copy(QStringLiteral(VELMORA_ICS), converter));
        QVERIFY(QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner));
    }
    const QByteArray copy = QJsonDocument(eventsTitled(QStringLiteral("Kept"))).toJson();
    writeInPlace(copy);
    const auto calendar = HttpFixture::calendar(servedCalendar(QDateTime::currentDateTimeUtc().addDays(1)));
    HttpFixture server(QList<HttpFixture::Answer>(4, calendar));
    Panel panel;
    panel.probe.calendarConversion()->setProgram(converter);
    panel.probe.downloadFrom(server.url());

    StandardErrorCapture errors;
    for (int load = 0; load < 2; ++load) {
        loadSchedule(&panel.widget, 0);
        QTRY_VERIFY(panel.loadEnded());
        QVERIFY(panel.probe.loaded());
        QCOMPARE(localCopy(), copy);
    }
    QCOMPARE(server.requests().size(), 4);
    const QByteArray said = errors.text();
    QCOMPARE(said.count('\n'), 1);
    QVERIFY2(said.contains(converter.toUtf8()) && said.contains(reason), said.constData());
}

QTEST_MAIN(TestCalendarPanel)
#include "tst_calendarpanel.moc"
