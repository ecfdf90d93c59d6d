#pragma once

#include <QSize>

class QFont;
class QString;

// The panel's two lines scale with it: each takes the largest point size at which its text fits a box of
// 90 % of the panel, between a fixed lower bound and an upper bound that follows the panel.

constexpr int countdownMinPointSize = 24;
constexpr int titleMinPointSize = 12;

// 90 % of the panel, each side rounded to the nearest pixel (halves up).
QSize fitBox(const QSize &panelSize);

// A fifth of the panel's smaller side; below the lower bound on panels under 120 pixels.
int countdownMaxPointSize(const QSize &panelSize);

// Half the countdown line's size, so the title never outgrows it.
int titleMaxPointSize(int countdownPointSize);

// The largest size in [minSize, maxSize] for which fits(size) holds, by bisection: fitting is taken to be
// monotone in the size. minSize when none fits; when the range is empty, fits is not called at all.
template<typename Fits>
int largestFittingSize(int minSize, int maxSize, Fits fits)
{
    int best = minSize;
    int lo = minSize;
    int hi = maxSize;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (fits(mid)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

// The largest point size in [minSize, maxSize] at which text, set in font, has a single-line bounding rectangle
// no wider and no higher than box. An empty text fits at every size.
int fitPointSize(const QFont &font, const QString &text, const QSize &box, int minSize, int maxSize);

// The widest a title may be at titleMinPointSize in a panel no larger than largestPanel: its fit box. A wider
// title would make the panel's minimum width, and with it the panel, outgrow the screen.
int titleWidthBound(const QSize &largestPanel);

// The title as the panel shows it: on one line, its line breaks as spaces, and cut short with "…" where it is
// wider than width when set in font (the title line's font at its smallest size).
QString titleAsShown(const QString &title, const QFont &font, int width);
