#include "screenfollower.h"

#include <QEvent>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

QPoint defaultPosition(const QRect &available, int width)
{
    return QPoint(std::abs(available.right() - width - 150), std::abs(available.top() + 150));
}

QPoint keptInsideAfterGrowth(const QRect &grown, const QSize &before, const QRect &available)
{
    const auto along = [](int start, int length, int grownLength, int areaStart, int areaLength) {
        const int farBefore = start + length;
        const int overhang = start + grownLength - (areaStart + areaLength);
        if (farBefore > areaStart + areaLength || overhang <= 0)
            return start;
        return start - std::min(overhang, std::max(start - areaStart, 0));
    };
    return QPoint(along(grown.x(), before.width(), grown.width(), available.x(), available.width()),
                  along(grown.y(), before.height(), grown.height(), available.y(), available.height()));
}

bool meetsSomeScreen(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->availableGeometry().intersects(rect))
            return true;
    }
    return false;
}

ScreenFollower::ScreenFollower(QWidget *panel)
    : QObject(panel)
{
    panel->installEventFilter(this);
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        screensChanged();
    });
    // Queued: Qt hands the windows of a removed screen to another one only after announcing the removal.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenFollower::screensChanged, Qt::QueuedConnection);
    updateBounds();
}

QWidget *ScreenFollower::panel() const
{
    return static_cast<QWidget *>(parent());
}

void ScreenFollower::watch(QScreen *screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFollower::screensChanged);
}

// A move may put the panel on another screen; a longer title may make it wider than the room left of it.
bool ScreenFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel() && event->type() == QEvent::Move)
        updateBounds();
    if (watched == panel() && event->type() == QEvent::Resize)
        keepGrowthInside(static_cast<QResizeEvent *>(event)->oldSize());
    return false;
}

// Only a growth that the panel's minimum size forced: a size the user chose (a drag of the border) is left alone.
void ScreenFollower::keepGrowthInside(const QSize &before)
{
    const QSize now = panel()->size();
    const QSize minimum = panel()->minimumSize();
    const bool forced = before.isValid()
                        && ((now.width() > before.width() && now.width() == minimum.width())
                            || (now.height() > before.height() && now.height() == minimum.height()));
    const QScreen *screen = panel()->screen();
    if (!forced || !screen)
        return;
    const QPoint place = keptInsideAfterGrowth(panel()->geometry(), before, screen->availableGeometry());
    if (place != panel()->pos())
        panel()->move(place);
}

// The maximum size is also the window manager's limit for an interactive resize.
void ScreenFollower::updateBounds()
{
    const QScreen *screen = panel()->screen();
    if (!screen || panel()->maximumSize() == screen->availableGeometry().size())
        return;
    panel()->setMaximumSize(screen->availableGeometry().size());
    emit boundsChanged();
}

void ScreenFollower::screensChanged()
{
    updateBounds();
    const QScreen *screen = panel()->screen();
    if (screen && !meetsSomeScreen(panel()->geometry()))
        panel()->move(defaultPosition(screen->availableGeometry(), panel()->width()));
}
