#include "calendar/calendar.h"
#include "httpfixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/stat.h>

// Calendars that once held the panel for minutes or took gigabytes, served to the real program and given to
// the real converter. The rows of each test run side by side: each may take its whole time bound, twice (the
// retry), and the bound is what is tested, so it is not shortened.

namespace {

const QByteArray earlierCopy = QByteArrayLiteral("[{\"time\": 1900000000000, \"title\": \"Earlier\"}]\n");
// Each failed attempt takes at most the converter's bound and the panel's room for its start.
constexpr int attemptBoundMs = 12 * 1000;
// What comes on top of the conversions: the panel's start and two downloads of up to 16 MiB, on a loaded machine.
constexpr int slackMs = 15 * 1000;

QByteArray icalUtc(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray calendar(const QByteArray &components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora tests//EN\r\n" + components + "END:VCALENDAR\r\n";
}

QByteArray vevent(const QByteArray &uid, const QByteArray &start, const QByteArray &rule,
                 const QByteArray &summary = "Hostile")
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART" + start + "\r\n" + (rule.isEmpty() ? "" : "RRULE:" + rule + "\r\n")
            + "SUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

struct Row
{
    const char *name;
    QByteArray body;
    // Whether a schedule's event times are the right ones; none: the conversion must fail.
    std::function<bool(const QList<qint64> &times)> isSchedule;
    bool fails() const { return !isSchedule; }
};

QDateTime firstMeeting()
{
    static const QDateTime first = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 60 * 60 + 3600,
                                                                 Qt::UTC);
    return first;
}

// The one table of both tests.
QList<Row> hostileCalendars()
{
    const QByteArray recent = ":" + icalUtc(QDateTime::currentDateTimeUtc().addDays(-1));
    QByteArray manyRules; // series that began years ago and run past now
    for (int i = 0; i < 40; ++i)
        manyRules += vevent("many" + QByteArray::number(i), ":20200101T000000Z", "FREQ=MINUTELY;COUNT=5000000");
    const QByteArray fastZone = "BEGIN:VTIMEZONE\r\nTZID:Fast\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                                "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=MINUTELY\r\nEND:STANDARD\r\n"
                                "END:VTIMEZONE\r\n";
    const QByteArray longLine(16 * 1024 * 1024 - 1024, 'x'); // the whole calendar stays inside the download limit
    const QDateTime first = firstMeeting();
    const QList<qint64> planning{first.toMSecsSinceEpoch(), first.addDays(1).toMSecsSinceEpoch(),
                                 first.addDays(2).toMSecsSinceEpoch()};
    // Counted on from 2020 without walking it: the 40 series share each minute from now, up to the event cap.
    const qint64 tableMade = QDateTime::currentMSecsSinceEpoch();
    const auto everyMinuteFromNow = [tableMade](const QList<qint64> &times) {
        const qint64 minute = 60 * 1000;
        if (times.size() != maxCalendarEvents || times.first() < tableMade || times.first() > tableMade + 2 * minute)
            return false;
        for (qsizetype i = 0; i < times.size(); ++i) {
            if (times.at(i) != times.first() + i / 40 * minute)
                return false;
        }
        return true;
    };

    return {
        {"never-matching SECONDLY", calendar(vevent("s", recent, "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30")), {}},
        {"never-matching MINUTELY", calendar(vevent("m", recent, "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30")), {}},
        {"40 rules of 5,000,000", calendar(manyRules), everyMinuteFromNow},
        {"16 MiB SUMMARY", calendar(vevent("l", recent, {}, longLine)), {}},
        {"fast-rule zone", calendar(fastZone + vevent("z", ";TZID=Fast:20261201T090000", "FREQ=DAILY")), {}},
        {"valid", calendar(vevent("v", ":" + icalUtc(first), "FREQ=DAILY;COUNT=3", "Planning")),
         [planning](const QList<qint64> &times) { return times == planning; }},
    };
}

QList<qint64> eventTimes(const QByteArray &schedule)
{
    QList<qint64> times;
    for (const QJsonValue &event : QJsonDocument::fromJson(schedule).array())
        times += event[QLatin1String("time")].toInteger();
    return times;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The countdown's trace line for an event at this time, as the panel prints it on every tick.
QByteArray traceOf(qint64 msecs)
{
    QString line;
    QDebug(&line).nospace() << QDateTime::fromMSecsSinceEpoch(msecs);
    return line.toUtf8();
}

// A panel in a directory of its own, pointed at a server, with an offline copy from an earlier load.
struct Panel
{
    explicit Panel(const QString &url)
    {
        QFile copy(directory.filePath(QStringLiteral("time.json")));
        if (copy.open(QIODevice::WriteOnly))
            copy.write(earlierCopy);
        QSettings settings(directory.filePath(QStringLiteral("velmora-config.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("time/online"), true);
        settings.setValue(QStringLiteral("time/url"), url);
        settings.sync();
        process.setWorkingDirectory(directory.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VELMORA_BINARY), {});
        clock.start();
    }
    ~Panel()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Everything the panel has printed so far: its trace and the converter's lines.
    QByteArray errorOutput() { return printed += process.readAllStandardError(); }
    QByteArray localCopy() const { return fileBytes(directory.filePath(QStringLiteral("time.json"))); }
    // The converters the panel runs now.
    QList<qint64> children() const
    {
        QList<qint64> pids;
        const QByteArray pid = QByteArray::number(process.processId());
        for (const QByteArray &child : fileBytes("/proc/" + pid + "/task/" + pid + "/children").split(' ')) {
            if (!child.trimmed().isEmpty())
                pids += child.trimmed().toLongLong();
        }
        return pids;
    }

    QTemporaryDir directory;
    QProcess process;
    QElapsedTimer clock;
    QByteArray printed;
};

} // namespace

class TestHostileCalendars : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void panelEndsEachWithinItsBound();
    void panelAnswersWhileConverting();
    void converterEndsEachWithinItsBound();
    void converterRefusesInputThatNeverEnds_data();
    void converterRefusesInputThatNeverEnds();
};

void TestHostileCalendars::initTestCase()
{
    QVERIFY(QFileInfo(QStringLiteral(VELMORA_BINARY)).isExecutable());
    QVERIFY(QFileInfo(QStringLiteral(VELMORA_ICS)).isExecutable());
}

// Each calendar ends as a failed attempt, twice, and then the offline copy, untouched; the valid one as its
// schedule. Nothing waits longer than the bound.
void TestHostileCalendars::panelEndsEachWithinItsBound()
{
    const QList<Row> rows = hostileCalendars();
    std::vector<std::unique_ptr<HttpFixture>> servers;
    std::vector<std::unique_ptr<Panel>> panels;
    for (const Row &row : rows) {
        const HttpFixture::Answer answer = HttpFixture::calendar(row.body);
        servers.push_back(std::make_unique<HttpFixture>(QList<HttpFixture::Answer>{answer, answer}));
        panels.push_back(std::make_unique<Panel>(servers.back()->url()));
    }

    // Each row's outcome is the first tick that shows its schedule; all are watched at once, as they run.
    std::vector<qint64> shownAfter(size_t(rows.size()), -1);
    QElapsedTimer clock;
    clock.start();
    const auto pending = [&] { return std::count(shownAfter.begin(), shownAfter.end(), -1) > 0; };
    while (pending() && clock.elapsed() < 2 * attemptBoundMs + 2 * slackMs) {
        QTest::qWait(50);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            Panel &panel = *panels.at(size_t(i));
            // A failure shows the offline copy's event; a conversion replaces the copy before it is shown.
            const bool ended = rows.at(i).fails() ? panel.errorOutput().contains(traceOf(1900000000000))
                                                  : panel.localCopy() != earlierCopy;
            if (shownAfter.at(size_t(i)) < 0 && ended)
                shownAfter.at(size_t(i)) = panel.clock.elapsed();
        }
    }

    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        Panel &panel = *panels.at(size_t(i));
        const bool fails = row.fails();
        QVERIFY2(shownAfter.at(size_t(i)) >= 0, row.name);
        QVERIFY2(shownAfter.at(size_t(i)) < (fails ? 2 : 1) * attemptBoundMs + slackMs,
                 row.name + QByteArrayLiteral(": ") + QByteArray::number(shownAfter.at(size_t(i))) + " ms");
        QCOMPARE(servers.at(size_t(i))->requestCount(), fails ? 2 : 1);
        if (fails)
            QVERIFY2(panel.localCopy() == earlierCopy, row.name);
        else
            QVERIFY2(row.isSchedule(eventTimes(panel.localCopy())), row.name);
        QVERIFY2(panel.children().isEmpty(), row.name); // no converter is left behind
        QCOMPARE(panel.process.state(), QProcess::Running);
    }
}

// While a conversion runs to its bound the panel still ends at SIGTERM within a second, with its settings saved
// and its converter gone.
void TestHostileCalendars::panelAnswersWhileConverting()
{
    const QByteArray never = hostileCalendars().first().body;
    HttpFixture server({HttpFixture::calendar(never), HttpFixture::calendar(never)});
    Panel panel(server.url());
    QTRY_VERIFY_WITH_TIMEOUT(panel.children().size() == 1, 10000);
    const qint64 converter = panel.children().first();
    QTest::qWait(1000); // well into the conversion

    QFile::remove(panel.directory.filePath(QStringLiteral("velmora-config.ini")));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(panel.process.processId()), SIGTERM);
    QVERIFY(panel.process.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 1000, QByteArray::number(clock.elapsed()) + " ms");
    QCOMPARE(panel.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.process.exitCode(), 0);
    QSettings saved(panel.directory.filePath(QStringLiteral("velmora-config.ini")), QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("time/url")).toString(), server.url());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(converter)));
    QVERIFY(panel.localCopy() == earlierCopy);
}

// The same files through the converter: exit 1 and one line within the bound, or the schedule.
void TestHostileCalendars::converterEndsEachWithinItsBound()
{
    QTemporaryDir directory;
    const QList<Row> rows = hostileCalendars();
    std::vector<std::unique_ptr<QProcess>> converters;
    QElapsedTimer clock;
    clock.start();
    for (const Row &row : rows) {
        const QString path = directory.filePath(QString::fromLatin1(row.name) + QStringLiteral(".ics"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(row.body);
        file.close();
        converters.push_back(std::make_unique<QProcess>());
        converters.back()->start(QStringLiteral(VELMORA_ICS), {path});
    }

    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        QProcess &converter = *converters.at(size_t(i));
        QVERIFY2(converter.waitForFinished(attemptBoundMs + 10000), row.name);
        QVERIFY2(clock.elapsed() < attemptBoundMs + slackMs, row.name);
        QCOMPARE(converter.exitStatus(), QProcess::NormalExit);
        const QByteArray errors = converter.readAllStandardError();
        if (row.fails()) {
            QCOMPARE(converter.exitCode(), 1);
            QVERIFY2(errors.startsWith("velmora-ics: ") && errors.count('\n') == 1, errors.constData());
            QVERIFY(converter.readAllStandardOutput().isEmpty());
        } else {
            QVERIFY2(converter.exitCode() == 0, row.name + QByteArrayLiteral(": ") + errors);
            QVERIFY2(row.isSchedule(eventTimes(converter.readAllStandardOutput())), row.name);
        }
    }
}

void TestHostileCalendars::converterRefusesInputThatNeverEnds_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("standardInput"); // a file to read standard input from, if any

    QTest::newRow("FIFO") << QStringLiteral("fifo.ics") << QString();
    QTest::newRow("/dev/zero as the file") << QStringLiteral("/dev/zero") << QString();
    QTest::newRow("/dev/zero as standard input") << QStringLiteral("-") << QStringLiteral("/dev/zero");
    QTest::newRow("file past 16 MiB") << QStringLiteral("large.ics") << QString();
    QTest::newRow("standard input past 16 MiB") << QStringLiteral("-") << QStringLiteral("large.ics");
}

// Input that never ends or is past the size limit is refused at once, with one line, before it is all read.
void TestHostileCalendars::converterRefusesInputThatNeverEnds()
{
    QFETCH(QString, source);
    QFETCH(QString, standardInput);

    QTemporaryDir directory;
    QVERIFY(::mkfifo(qPrintable(directory.filePath(QStringLiteral("fifo.ics"))), 0600) == 0);
    QFile large(directory.filePath(QStringLiteral("large.ics")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    large.write(calendar(vevent("l", ":20270101T000000Z", {}, QByteArray(16 * 1024 * 1024, 'x'))));
    large.close();

    QProcess converter;
    converter.setWorkingDirectory(directory.path());
    if (!standardInput.isEmpty())
        converter.setStandardInputFile(QDir(directory.path()).absoluteFilePath(standardInput));
    converter.start(QStringLiteral(VELMORA_ICS), {source});
    QVERIFY(converter.waitForFinished(attemptBoundMs));
    QCOMPARE(converter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(converter.exitCode(), 1);
    const QByteArray errors = converter.readAllStandardError();
    QVERIFY2(errors.startsWith("velmora-ics: ") && errors.count('\n') == 1, errors.constData());
    // Refused for what it is, not ended by the time bound.
    QVERIFY2(!errors.contains("time bound"), errors.constData());
}

QTEST_GUILESS_MAIN(TestHostileCalendars)
#include "tst_hostilecalendars.moc"
