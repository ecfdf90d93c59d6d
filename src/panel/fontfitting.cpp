/*
 * Turns a panel's size into point-size bounds, searches between them by measuring text at trial
 * sizes, and prepares the title's single line.
 */
#include "fontfitting.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

QSize fitBox(const QSize &panelSize)
{
    return panelSize * 0.9;
}

int countdownMaxPointSize(const QSize &panelSize)
{
    return qMin(panelSize.width(), panelSize.height()) / 5;
}

int titleMaxPointSize(int countdownPointSize)
{
    return countdownPointSize / 2;
}

int fitPointSize(const QFont &font, const QString &text, const QSize &box, int minSize, int maxSize)
{
    QFont probe = font;
    return largestFittingSize(minSize, maxSize, [&](int pointSize) {
        // The probe is shared by all trials and keeps the last one's size, so it is set before
        // each measurement.
        probe.setPointSize(pointSize);
        const QRect bounds = QFontMetrics(probe).boundingRect(text);
        return bounds.width() <= box.width() && bounds.height() <= box.height();
    });
}

int titleWidthBound(const QSize &largestPanel)
{
    return fitBox(largestPanel).width();
}

QString titleAsShown(const QString &title, const QFont &font, int width)
{
    QString line = title;
    // Replaced as a pair first, so CR LF becomes one space; the loop below would make it two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : line) {
        // The label would break the line there (and the layout measure all lines end to end).
        if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // Cut last, so the width is measured on the text with its spaces in place.
    return QFontMetrics(font).elidedText(line, Qt::ElideRight, width);
}
