#include "httpfixture.h"
#include "localcopy.h"
#include "widgetprobe.h"
#include "workingdirectory.h"

#include <QtTest>

#include <memory>

// The offline copy on every platform: what the download accepted, stored byte for byte and read back offline.
class TestLocalCopy : public QObject
{
    Q_OBJECT

private slots:
    void init() { workingDirectory = std::make_unique<TemporaryWorkingDirectory>(); }
    void cleanup() { workingDirectory.reset(); }

    void acceptedBodyIsStoredByteForByte_data();
    void acceptedBodyIsStoredByteForByte();

private:
    std::unique_ptr<TemporaryWorkingDirectory> workingDirectory;
};

void TestLocalCopy::acceptedBodyIsStoredByteForByte_data()
{
    QTest::addColumn<QByteArray>("body");

    const QByteArray event = QByteArrayLiteral("{\"time\": 1900000000000, \"type\": \"sec\", \"title\": \"Launch\"}");
    QTest::newRow("LF") << "[\n  " + event + "\n]\n";
    QTest::newRow("CR LF") << "[\r\n  " + event + "\r\n]\r\n";
    QTest::newRow("lone CR") << "[\r" + event + "]\r";
    // At the download's limit, nearly all line ends: a copy that grew by one byte would be refused offline.
    QTest::newRow("limit of line ends") << '[' + event + QByteArray((16 << 20) - event.size() - 2, '\n') + ']';
}

void TestLocalCopy::acceptedBodyIsStoredByteForByte()
{
    QFETCH(QByteArray, body);
    QVERIFY(body.size() <= ScheduleDownload::defaultMaxBytes);
    HttpFixture server({HttpFixture::ok(body)});

    Widget widget;
    WidgetProbe probe(widget);
    probe.downloadFrom(server.url());
    loadSchedule(&widget, 0);
    QTRY_VERIFY_WITH_TIMEOUT(probe.loaded() || probe.loadFailed(), 30000);
    QVERIFY(probe.loaded());
    const QByteArray stored = localCopy();
    QCOMPARE(stored.size(), body.size());
    QVERIFY(stored == body);

    // The next offline start reads the same schedule from it.
    const QJsonDocument downloaded = probe.schedule();
    probe.schedule() = QJsonDocument();
    probe.onlineAction()->setChecked(false);
    loadSchedule(&widget, 0);
    QVERIFY(probe.loaded());
    QCOMPARE(probe.schedule(), downloaded);
}

QTEST_MAIN(TestLocalCopy)
#include "tst_localcopy.moc"
