// velmora-ics: converts an iCalendar file or address into the panel's schedule ("time.json").

#include "calendar/calendar.h"
#include "schedule/calendardocument.h"
#include "calendar/calendarzones.h"
#include "calendar/conversionbounds.h"
#include "schedule/localfile.h"
#include "schedule/scheduledownload.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>

#include <cstdio>

namespace {

// Every failure is one line on standard error and a non-zero exit; nothing has been written by then.
int fail(const QString &message, int status = 1)
{
    std::fprintf(stderr, "velmora-ics: %s\n", qPrintable(message));
    return status;
}

bool isAddress(const QString &source)
{
    const QString scheme = QUrl(source).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("webcal");
}

// The body of a successful GET, bounded as the panel's own downloads are, or an error message.
bool download(const QString &source, QByteArray *body, QString *error)
{
    QNetworkAccessManager manager;
    manager.setTransferTimeout(QNetworkRequest::DefaultTransferTimeoutConstant);
    auto *transfer = new ScheduleDownload(&manager);
    QEventLoop loop;
    ScheduleDownload::Result result = ScheduleDownload::Failed;
    QObject::connect(transfer, &ScheduleDownload::finished, &loop, [&](ScheduleDownload::Result ended) {
        result = ended;
        loop.quit();
    });
    transfer->start(calendarFetchUrl(QUrl(source)));
    loop.exec();
    if (result != ScheduleDownload::Received) {
        *error = transfer->errorString();
        return false;
    }
    *body = transfer->takeBody();
    return true;
}

// A file or standard input, refused past the download's size limit before it is all read (/dev/zero never ends).
bool read(const QString &source, QByteArray *body, QString *error)
{
    const qint64 limit = ScheduleDownload::defaultMaxBytes;
    if (source != QLatin1String("-"))
        return readRegularFile(source, limit, body, error) == FileRead::Read;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    return readBounded(&in, limit, body, error) == FileRead::Read;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useShippedCalendarZones();
    QCoreApplication::setApplicationName(QStringLiteral("velmora-ics"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes the events of an iCalendar calendar as a Velmora schedule (time.json)."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption daysOption(QStringLiteral("days"),
                                        QStringLiteral("Take the events of the next N days (default 365)."),
                                        QStringLiteral("N"), QStringLiteral("365"));
    const QCommandLineOption nowOption(QStringLiteral("now"),
                                       QStringLiteral("Start at TIME, ISO 8601 with a zone (default: now)."),
                                       QStringLiteral("TIME"));
    const QCommandLineOption outputOption(QStringLiteral("o"),
                                          QStringLiteral("Replace FILE atomically instead of printing."),
                                          QStringLiteral("FILE"));
    parser.addOptions({daysOption, nowOption, outputOption});
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A file, - for standard input, or an http(s) or webcal address."));
    // A mistake in the command line is told apart from a source that fails: status 2 rather than 1.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText(), 2);
    if (parser.isSet(helpOption))
        parser.showHelp();
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList sources = parser.positionalArguments();
    if (sources.size() != 1)
        return fail(QStringLiteral("one SOURCE expected; see --help"), 2);
    bool daysValid = false;
    const int days = parser.value(daysOption).toInt(&daysValid);
    if (!daysValid || days < 1)
        return fail(QStringLiteral("--days wants a whole number of days, 1 or more"), 2);
    QDateTime now = QDateTime::currentDateTimeUtc();
    if (parser.isSet(nowOption)) {
        now = QDateTime::fromString(parser.value(nowOption), Qt::ISODateWithMs);
        // Without a zone the time would depend on the machine that runs the conversion.
        if (!now.isValid() || now.timeSpec() == Qt::LocalTime)
            return fail(QStringLiteral("--now wants ISO 8601 with a zone, such as 2027-03-01T09:00:00Z"), 2);
    }

    const QString source = sources.first();
    QByteArray document;
    QString error;
    if (!(isAddress(source) ? download(source, &document, &error) : read(source, &document, &error)))
        return fail(source + QStringLiteral(": ") + error);
    // The bounds cover the conversion, not the fetch: a download has a deadline and a size limit of its own.
    boundConversion(conversionSeconds, conversionMemoryBytes);
    const CalendarSchedule schedule = scheduleFromCalendar(document, now, days);
    if (!schedule.error.isEmpty())
        return fail(source + QStringLiteral(": ") + schedule.error);
    // What the schedule leaves out is said, one line each; a failure stays one line.
    for (const QString &warning : schedule.warnings)
        std::fprintf(stderr, "velmora-ics: %s: %s\n", qPrintable(source), qPrintable(warning));
    const QByteArray json = QJsonDocument(schedule.events).toJson();
    endConversionClock();

    if (!parser.isSet(outputOption)) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(json) != json.size() || !out.flush())
            return fail(QStringLiteral("cannot write standard output"));
        return 0;
    }
    // The panel may read the file at any moment: a rename replaces it whole or not at all.
    QSaveFile out(parser.value(outputOption));
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit())
        return fail(parser.value(outputOption) + QStringLiteral(": ") + out.errorString());
    return 0;
}
