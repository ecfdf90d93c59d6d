#pragma once

#include <QObject>
#include <QPoint>

class QRect;
class QScreen;
class QWidget;

// Where a panel without a stored place goes: 150 pixels in from the right edge of the free area (measured with
// the width the panel has) and 150 pixels down from its top. Both are taken as absolute values, so a free area
// left of the origin still gives a place on the primary screen.
QPoint defaultPosition(const QRect &available, int width);

// Where a panel goes that its own text made larger (the title's width is its smallest width): an edge that was
// inside the free area before stays inside, the panel moving back by what it now overhangs, but never further
// than its other edge was from the free area's border.
QPoint keptInsideAfterGrowth(const QRect &grown, const QSize &before, const QRect &available);

// True when rect shares at least one pixel with the free area of some screen.
bool meetsSomeScreen(const QRect &rect);

// Keeps the panel within reach of the screens while it runs: it is never larger than the free area of its
// screen (a window manager's resize included), and when a screen goes away or its free area changes, a panel
// that meets no free area any more goes back to the default place. A partly visible panel stays where it is.
class ScreenFollower : public QObject
{
    Q_OBJECT

public:
    explicit ScreenFollower(QWidget *panel);

signals:
    // The panel's largest size changed with its screen.
    void boundsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *panel() const;
    void watch(QScreen *screen);
    void updateBounds();
    void keepGrowthInside(const QSize &before);
    void screensChanged();
};
