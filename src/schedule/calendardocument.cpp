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

qint64 icalDurationSeconds(QByteArrayView text)
{
    if (text.startsWith('+'))
        text = text.sliced(1);
    if (!text.startsWith('P') && !text.startsWith('p'))
        return 0; // a negative duration, or none at all, sets no interval
    qint64 seconds = 0;
    qint64 number = -1;
    bool inTime = false;
    bool anyUnit = false;
    for (const char c : text.sliced(1)) {
        if (c >= '0' && c <= '9') {
            // Held at a ceiling far past the day that any longer interval comes to, so the sum cannot overflow
            // and a huge duration still reads as a long one.
            number = qMin<qint64>(qMax<qint64>(number, 0) * 10 + (c - '0'), 100000000);
            continue;
        }
        const char unit = char(QChar::toUpper(uchar(c)));
        if (unit == 'T' && number < 0 && !inTime) {
            inTime = true;
            continue;
        }
        if (number < 0)
            return 0;
        qint64 factor = 0;
        if (!inTime && unit == 'W')
            factor = 7 * 86400;
        else if (!inTime && unit == 'D')
            factor = 86400;
        else if (inTime && unit == 'H')
            factor = 3600;
        else if (inTime && unit == 'M')
            factor = 60;
        else if (inTime && unit == 'S')
            factor = 1;
        if (factor == 0)
            return 0;
        seconds += number * factor;
        number = -1;
        anyUnit = true;
    }
    return anyUnit && number < 0 ? seconds : 0;
}

namespace {

// Where a content line's value begins: at the first ':' outside a quoted parameter value, which may hold ':'.
qsizetype valueColon(const QByteArray &line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted)
            return i;
    }
    return -1;
}

} // namespace

qint64 calendarRefreshSeconds(const QByteArray &calendar)
{
    const QByteArray text = calendarText(calendar);
    qint64 refreshInterval = 0;
    qint64 publishedTtl = 0;
    int depth = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // One content line, unfolded: a long line goes on after a line break and a space or a tab.
        QByteArray line;
        for (;;) {
            qsizetype end = text.indexOf('\n', pos);
            if (end < 0)
                end = text.size();
            line += QByteArrayView(text).sliced(pos, end - pos);
            if (line.endsWith('\r'))
                line.chop(1);
            pos = end + 1;
            if (pos >= text.size() || (text.at(pos) != ' ' && text.at(pos) != '\t'))
                break;
            ++pos;
        }
        const qsizetype colon = valueColon(line);
        if (colon < 0)
            continue;
        const qsizetype semicolon = line.indexOf(';');
        const QByteArray name = line.left(semicolon >= 0 && semicolon < colon ? semicolon : colon).toUpper();
        const QByteArrayView value = QByteArrayView(line).sliced(colon + 1).trimmed();
        // Only the calendar's own properties count, not those of its events or zones.
        if (name == "BEGIN")
            ++depth;
        else if (name == "END")
            --depth;
        else if (depth == 1 && name == "REFRESH-INTERVAL" && refreshInterval == 0)
            refreshInterval = icalDurationSeconds(value);
        else if (depth == 1 && name == "X-PUBLISHED-TTL" && publishedTtl == 0)
            publishedTtl = icalDurationSeconds(value);
    }
    return refreshInterval > 0 ? refreshInterval : publishedTtl;
}
