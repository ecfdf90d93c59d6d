#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>
#include <QString>

// The tests' own answer to "which point size fits", found without bisection, from the font metrics the test
// runs with, so expectations hold on any font set.

inline bool fitsAt(QFont font, const QString &text, const QSize &box, int pointSize)
{
    font.setPointSize(pointSize);
    const QRect bounds = QFontMetrics(font).boundingRect(text);
    return bounds.width() <= box.width() && bounds.height() <= box.height();
}

// The largest size that fits, tried one by one from the top; minSize when none does.
inline int largestFittingByScan(const QFont &font, const QString &text, const QSize &box, int minSize, int maxSize)
{
    for (int size = maxSize; size > minSize; --size) {
        if (fitsAt(font, text, box, size))
            return size;
    }
    return minSize;
}
