#include "framelesswindowsystem.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

Qt::Edges edgesOf(HitZone zone)
{
    switch (zone) {
    case HitZone::Left:
        return Qt::LeftEdge;
    case HitZone::Right:
        return Qt::RightEdge;
    case HitZone::Top:
        return Qt::TopEdge;
    case HitZone::Bottom:
        return Qt::BottomEdge;
    case HitZone::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case HitZone::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case HitZone::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case HitZone::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    case HitZone::Caption:
        break;
    }
    return {};
}

Qt::CursorShape cursorOf(HitZone zone)
{
    switch (zone) {
    case HitZone::Left:
    case HitZone::Right:
        return Qt::SizeHorCursor;
    case HitZone::Top:
    case HitZone::Bottom:
        return Qt::SizeVerCursor;
    case HitZone::TopLeft:
    case HitZone::BottomRight:
        return Qt::SizeFDiagCursor;
    case HitZone::TopRight:
    case HitZone::BottomLeft:
        return Qt::SizeBDiagCursor;
    case HitZone::Caption:
        break;
    }
    return Qt::ArrowCursor;
}

} // namespace

FramelessWindowSystem::FramelessWindowSystem(QWidget *panel)
    : WindowSystem(panel)
{
    panel->installEventFilter(this);
    watchWindow();
}

// Mouse events are taken from the panel's window, before Qt hands them to a widget: a label with no mouse
// tracking would otherwise swallow the hover moves that set the border cursors.
void FramelessWindowSystem::watchWindow()
{
    if (QWindow *window = panel()->windowHandle())
        window->installEventFilter(this); // installing again only moves it to the front
}

bool FramelessWindowSystem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panel()) {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            watchWindow();
        return false;
    }

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        return mouse->button() == Qt::LeftButton && startMoveOrResize(zoneAt(*mouse));
    }
    case QEvent::MouseMove:
        // Whatever buttons Qt believes held: after a move or resize the window manager keeps the release.
        showCursorFor(zoneAt(*static_cast<QMouseEvent *>(event)));
        return false;
    default:
        return false;
    }
}

// The same bands as on Windows, in device pixels: the frame from its first pixel to one past its last.
HitZone FramelessWindowSystem::zoneAt(const QMouseEvent &event) const
{
    const qreal ratio = panel()->devicePixelRatioF();
    const QRect frame = panel()->frameGeometry();
    const int left = qRound(frame.x() * ratio);
    const int top = qRound(frame.y() * ratio);
    const PanelRect rect{left, top, left + qRound(frame.width() * ratio), top + qRound(frame.height() * ratio)};
    const QPointF inFrame = event.scenePosition() + QPointF(panel()->geometry().topLeft() - frame.topLeft());
    return classifyHit(left + int(std::floor(inFrame.x() * ratio)), top + int(std::floor(inFrame.y() * ratio)),
                       rect);
}

bool FramelessWindowSystem::startMoveOrResize(HitZone zone)
{
    QWindow *window = panel()->windowHandle();
    if (!window)
        return false;
    return zone == HitZone::Caption ? window->startSystemMove() : window->startSystemResize(edgesOf(zone));
}

void FramelessWindowSystem::showCursorFor(HitZone zone)
{
    const Qt::CursorShape shape = cursorOf(zone);
    if (panel()->cursor().shape() == shape)
        return;
    if (shape == Qt::ArrowCursor)
        panel()->unsetCursor();
    else
        panel()->setCursor(shape);
}
