/*
 * Derives point-size bounds from the panel and measures text against a box at trial sizes.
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
    // Integer division drops the remainder: a 400x299 panel gives 59.
    return qMin(panelSize.width(), panelSize.height()) / 5;
}

int titleMaxPointSize(int countdownPointSize)
{
    return countdownPointSize / 2;
}

int fitPointSize(const QFont &font, const QString &text, const QSize &box, int minSize, int maxSize)
{
    // A copy, since each trial overwrites its point size and the caller's font is const.
    QFont probe = font;
    return largestFittingSize(minSize, maxSize, [&](int pointSize) {
        probe.setPointSize(pointSize);
        const QRect bounds = QFontMetrics(probe).boundingRect(text);
        return bounds.width() <= box.width() && bounds.height() <= box.height();
    });
}
