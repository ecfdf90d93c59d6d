#pragma once

#include <QByteArray>
#include <QUrl>

// What the panel needs to know of a calendar before handing it to the converter; no calendar library needed.

// True for bytes that begin with BEGIN:VCALENDAR, after an optional byte-order mark and white space.
bool isCalendarDocument(const QByteArray &bytes);

// The bytes from where the calendar's text begins: without a leading byte-order mark and white space.
QByteArray calendarText(const QByteArray &bytes);

// A webcal:// address is an iCalendar address served over HTTPS; every other address is returned as it is.
QUrl calendarFetchUrl(const QUrl &url);

// How often, in seconds, the calendar asks to be fetched again: its REFRESH-INTERVAL (RFC 7986), else its
// X-PUBLISHED-TTL, as a positive duration; 0 when it says neither in a form that can be read.
qint64 calendarRefreshSeconds(const QByteArray &calendar);

// A positive iCalendar duration ("PT15M", "P1DT12H", "P1W") in seconds, or 0 when the text is not one.
qint64 icalDurationSeconds(QByteArrayView text);
