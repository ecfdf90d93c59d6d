#include "httpfixture.h"
#include "localcopy.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// A one-event document whose event lies the given whole seconds from now, plus 0.9 s: a tick that follows
// within that time sees exactly those whole seconds, wherever the wall clock's second boundary falls. Where a
// download comes in between, the day form (which changes only at midnight) keeps the test free of timing.
QByteArray eventIn(qint64 seconds, const QString &title, const QString &type = QStringLiteral("sec"))
{
    const qint64 time = QDateTime::currentMSecsSinceEpoch() + seconds * 1000 + 900;
    const QJsonObject event{{QStringLiteral("time"), time}, {QStringLiteral("type"), type},
                            {QStringLiteral("title"), title}};
    return QJsonDocument(QJsonArray{event}).toJson();
}

const QByteArray pastEvents = QByteArrayLiteral(R"([{"time": 1600000000000, "title": "Gone"}, {"time": 0}])");

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QStringList traceLines;

void captureTrace(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "default") == 0)
        traceLines.append(text);
}

} // namespace

// The 100 ms tick, driven by hand: what the two lines show, when the panel hides, and when it asks for a load.
class TestTick : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory.reset(new TemporaryWorkingDirectory); }
    void cleanup() { workingDirectory.reset(); }

    void countsDownRunsOutReloadsAndGoesIdle();
    void errorStaysUntilRefresh();
    void idlePanelShowsAgainOnlyForSomethingToShow();
    void idlePanelHidesOnlyWhereATrayBringsItBack_data();
    void idlePanelHidesOnlyWhereATrayBringsItBack();
    void documentOutcomes_data();
    void documentOutcomes();
    void everyTickWalksFromTheHead();
    void repaintsOnlyWhenATextChanges();

private:
    // A panel whose first show starts nothing by itself, so that the test alone drives the tick, on a desktop
    // with a tray.
    struct Panel
    {
        Panel() : probe(widget)
        {
            probe.started() = true;
            probe.setTrayAvailable(true);
        }
        QString title() { return probe.titleLabel()->text(); }
        QString countdown() { return probe.countdownLabel()->text(); }
        Widget widget;
        WidgetProbe probe;
    };

    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestTick::countsDownRunsOutReloadsAndGoesIdle()
{
    HttpFixture server({HttpFixture::ok(eventIn(2 * 86400, QStringLiteral("Launch"), QStringLiteral("day")))});
    Panel panel;
    panel.probe.downloadFrom(server.url());

    // Loading: the first tick starts the download; later ticks wait for it.
    panel.probe.updateTime();
    QVERIFY(panel.widget.isVisible());
    QCOMPARE(panel.title(), QString());
    QCOMPARE(panel.countdown(), QStringLiteral("加载中"));
    panel.probe.updateTime();
    QTRY_VERIFY(panel.probe.loaded());
    QCOMPARE(server.requestCount(), 1);

    // Counting.
    panel.probe.updateTime();
    QCOMPARE(panel.title(), QStringLiteral("Launch"));
    QCOMPARE(panel.countdown(), QStringLiteral("2天"));
    QVERIFY(panel.widget.isVisible());

    // Ran out (as if the days had passed): the labels stay, and one reload is asked for.
    panel.probe.schedule() = QJsonDocument::fromJson(pastEvents);
    server.answerNext({HttpFixture::ok(pastEvents)});
    panel.probe.updateTime();
    QVERIFY(panel.probe.refetched());
    QCOMPARE(panel.title(), QStringLiteral("Launch"));
    QCOMPARE(panel.countdown(), QStringLiteral("2天"));

    // The reload holds the panel in the loading state until it has finished.
    panel.probe.updateTime();
    QCOMPARE(panel.title(), QString());
    QCOMPARE(panel.countdown(), QStringLiteral("加载中"));
    QTRY_VERIFY(panel.probe.loaded());
    QCOMPARE(server.requestCount(), 2);

    // Nothing current in the reloaded document either: the schedule is emptied, the labels still stay.
    panel.probe.updateTime();
    QVERIFY(panel.probe.schedule().isArray());
    QVERIFY(panel.probe.schedule().array().isEmpty());
    QCOMPARE(panel.countdown(), QStringLiteral("加载中"));
    QVERIFY(panel.widget.isVisible());

    // Idle: hidden, and no further load.
    panel.probe.updateTime();
    QCOMPARE(panel.title(), QString());
    QCOMPARE(panel.countdown(), QStringLiteral("空闲"));
    QVERIFY(!panel.widget.isVisible());
    panel.probe.updateTime();
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(), 2);
    QVERIFY(!panel.widget.isVisible());
}

void TestTick::errorStaysUntilRefresh()
{
    HttpFixture server({HttpFixture::status(404), HttpFixture::status(404)});
    Panel panel;
    panel.probe.downloadFrom(server.url());

    panel.probe.updateTime();
    QTRY_VERIFY(panel.probe.loadFailed()); // both tries failed and there is no local copy
    for (int tick = 0; tick < 3; ++tick) {
        panel.probe.updateTime();
        QCOMPARE(panel.title(), QString());
        QCOMPARE(panel.countdown(), QStringLiteral("错误"));
        QVERIFY(panel.widget.isVisible());
    }
    QCoreApplication::processEvents();
    QCOMPARE(server.requestCount(), 2);

    server.answerNext({HttpFixture::ok(eventIn(86400, QStringLiteral("Retry"), QStringLiteral("day")))});
    panel.probe.refreshAction()->trigger();
    panel.probe.updateTime();
    QCOMPARE(panel.countdown(), QStringLiteral("加载中"));
    QTRY_VERIFY(panel.probe.loaded());
    panel.probe.updateTime();
    QCOMPARE(panel.title(), QStringLiteral("Retry"));
    QCOMPARE(panel.countdown(), QStringLiteral("1天"));
    QCOMPARE(server.requestCount(), 3);
}

void TestTick::idlePanelShowsAgainOnlyForSomethingToShow()
{
    writeLocalCopy("[]");
    Panel panel; // offline: every load reads the local copy inside the call

    panel.probe.updateTime();
    QVERIFY(panel.probe.loaded());
    panel.probe.updateTime();
    QCOMPARE(panel.countdown(), QStringLiteral("空闲"));
    QVERIFY(!panel.widget.isVisible());

    // A refresh that brings no event keeps the panel hidden; idle itself never reloads.
    writeLocalCopy(eventIn(2 * 86400, QStringLiteral("Trip"), QStringLiteral("day")));
    panel.probe.updateTime();
    QVERIFY(panel.probe.schedule().array().isEmpty());
    writeLocalCopy("{}");
    panel.probe.refreshAction()->trigger();
    panel.probe.updateTime();
    QVERIFY(!panel.widget.isVisible());

    writeLocalCopy(eventIn(2 * 86400, QStringLiteral("Trip"), QStringLiteral("day")));
    panel.probe.refreshAction()->trigger();
    panel.probe.updateTime();
    QVERIFY(panel.widget.isVisible());
    QCOMPARE(panel.title(), QStringLiteral("Trip"));
    QCOMPARE(panel.countdown(), QStringLiteral("2天"));
}

void TestTick::idlePanelHidesOnlyWhereATrayBringsItBack_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("tray") << true;
    // GNOME without its extension: the panel's right-click menu is the only way to 刷新 or 退出.
    QTest::newRow("no tray") << false;
}

void TestTick::idlePanelHidesOnlyWhereATrayBringsItBack()
{
    QFETCH(bool, tray);
    writeLocalCopy("[]");
    Panel panel;
    panel.probe.setTrayAvailable(tray);

    panel.probe.updateTime();
    for (int tick = 0; tick < 3; ++tick) {
        panel.probe.updateTime();
        QCOMPARE(panel.title(), QString());
        QCOMPARE(panel.countdown(), QStringLiteral("空闲"));
        QCOMPARE(panel.widget.isVisible(), !tray);
    }
}

void TestTick::documentOutcomes_data()
{
    // "IN_2H" stands for the time two hours (and 0.9 s) from when the case runs.
    QTest::addColumn<QByteArray>("document"); // null: no local file
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("refetched");

    const QString loading = QStringLiteral("加载中");
    const QString error = QStringLiteral("错误");
    const QString idle = QStringLiteral("空闲");
    const QString twoHours = QStringLiteral("02:00:00");

    QTest::newRow("empty array") << QByteArray("[]") << QString() << idle << false << false;
    QTest::newRow("empty object") << QByteArray("{}") << QString() << idle << false << false;
    QTest::newRow("object holding events") << QByteArray(R"({"events": [{"time": IN_2H, "title": "Inside"}]})")
                                           << QString() << idle << false << false;
    QTest::newRow("not JSON") << QByteArray("time: soon") << QString() << error << true << false;
    QTest::newRow("empty file") << QByteArray("") << QString() << error << true << false;
    QTest::newRow("lone number") << QByteArray("42") << QString() << error << true << false;
    QTest::newRow("no file") << QByteArray() << QString() << error << true << false;
    // Elements that read as time 0 are past: the labels keep what the loading tick set.
    QTest::newRow("only malformed events") << QByteArray(R"([1, "x", null, {"time": "2030-01-01T00:00:00"}])")
                                           << QString() << loading << true << true;
    QTest::newRow("malformed, then current")
        << QByteArray(R"([{"time": 12.5}, {"title": "No time"}, {"time": IN_2H, "title": "Two hours"}])")
        << QStringLiteral("Two hours") << twoHours << true << false;
    QTest::newRow("no title, type Day") << QByteArray(R"([{"time": IN_2H, "type": "Day", "name": "x"}])")
                                        << QString() << twoHours << true << false;
}

void TestTick::documentOutcomes()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, title);
    QFETCH(QString, countdown);
    QFETCH(bool, visible);
    QFETCH(bool, refetched);

    if (!document.isNull()) {
        const qint64 inTwoHours = QDateTime::currentMSecsSinceEpoch() + 7200 * 1000 + 900;
        writeLocalCopy(document.replace("IN_2H", QByteArray::number(inTwoHours)));
    }
    Panel panel;
    panel.probe.updateTime(); // loads the local copy
    panel.probe.updateTime();

    QCOMPARE(panel.title(), title);
    QCOMPARE(panel.countdown(), countdown);
    QCOMPARE(panel.widget.isVisible(), visible);
    QCOMPARE(panel.probe.refetched(), refetched);
}

void TestTick::everyTickWalksFromTheHead()
{
    const QByteArray document = "[{\"time\": 1600000000000}, {\"time\": 0}, " + eventIn(60, QStringLiteral("Soon")).mid(1);
    writeLocalCopy(document);
    Panel panel;
    panel.probe.updateTime();

    const QtMessageHandler previous = qInstallMessageHandler(captureTrace);
    traceLines.clear();
    panel.probe.updateTime();
    panel.probe.updateTime();
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    panel.probe.updateTime();
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    // Two past events and the current one, on each of the two traced ticks; the schedule keeps them all.
    QCOMPARE(traceLines.size(), 6);
    QCOMPARE(traceLines.mid(3), traceLines.mid(0, 3));
    QCOMPARE(panel.probe.schedule().array().size(), 3);
    QCOMPARE(panel.title(), QStringLiteral("Soon"));
    QCOMPARE(panel.countdown(), QStringLiteral("01:00"));
}

void TestTick::repaintsOnlyWhenATextChanges()
{
    // A day count changes only at midnight, so consecutive ticks show the same texts.
    writeLocalCopy(eventIn(3 * 86400, QStringLiteral("Exam"), QStringLiteral("day")));
    Panel panel;
    panel.probe.updateTime();
    QVERIFY(QTest::qWaitForWindowExposed(&panel.widget));
    PaintCounter counter;
    panel.widget.installEventFilter(&counter);

    panel.probe.updateTime();
    QCOMPARE(panel.countdown(), QStringLiteral("3天"));
    QTRY_VERIFY(counter.paints > 0);

    counter.paints = 0;
    for (int tick = 0; tick < 3; ++tick) {
        panel.probe.updateTime();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCOMPARE(panel.countdown(), QStringLiteral("3天"));
    QCOMPARE(counter.paints, 0);
}

QTEST_MAIN(TestTick)
#include "tst_tick.moc"
