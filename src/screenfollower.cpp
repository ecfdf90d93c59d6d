/*
 * Limits a panel to the available size of its screen and brings it back when no screen shows any
 * part of it. A move of the panel only renews the limit, through the event filter. A screen added,
 * removed or resized leads to screensChanged, which renews the limit first and then checks the
 * position.
 */
#include "screenfollower.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

QPoint defaultPosition(const QRect &available, int width)
{
    // With right() at 1919 and a width of 300, x is 1919 - 300 - 150 = 1469; at 399 the difference
    // is -51, and abs makes it 51.
    return QPoint(std::abs(available.right() - width - 150), std::abs(available.top() + 150));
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
    // The cast holds because the constructor takes a QWidget as the parent.
    return static_cast<QWidget *>(parent());
}

void ScreenFollower::watch(QScreen *screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFollower::screensChanged);
}

// A move may put the panel on another screen.
bool ScreenFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel() && event->type() == QEvent::Move)
        updateBounds();
    // False lets the panel handle the event itself.
    return false;
}

// The maximum size is also the window manager's limit for an interactive resize.
void ScreenFollower::updateBounds()
{
    const QScreen *screen = panel()->screen();
    // An unchanged size stops here, so boundsChanged tells of real changes only.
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
