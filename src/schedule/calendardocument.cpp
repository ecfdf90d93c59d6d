#include "calendardocument.h"

#include <QChar>

QByteArray calendarText(const QByteArray &bytes)
{
    QByteArray rest = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    qsizetype start = 0;
    while (start < rest.size() && QChar::isSpace(uchar(rest.at(start))))
        ++start;
    return rest.mid(start);
}

bool isCalendarDocument(const QByteArray &bytes)
{
    return calendarText(bytes).startsWith("BEGIN:VCALENDAR");
}

QUrl calendarFetchUrl(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("webcal"), Qt::CaseInsensitive) != 0)
        return url;
    QUrl https = url;
    https.setScheme(QStringLiteral("https"));
    return https;
}
