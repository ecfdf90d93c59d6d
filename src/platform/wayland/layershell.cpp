#include "layershell.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace QtWaylandClient;

namespace {

// Decides how compositors treat the surface; KWin gives some namespaces (a dock, a notification) roles of their
// own, and this one none, so the panel stays an ordinary layer surface there.
constexpr char surfaceNamespace[] = "velmora";
constexpr uint32_t highestVersion = 4; // keyboard "on demand" arrived in version 4
// A live compositor lists its globals at once; a busy machine may take a moment longer.
constexpr std::chrono::milliseconds answerTimeout{2000};

void *nativeResource(const char *name, QScreen *screen = nullptr)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return nullptr;
    return screen ? native->nativeResourceForScreen(name, screen) : native->nativeResourceForIntegration(name);
}

// Menus over everything; the panel below or above ordinary windows by its stay-on-top hint; anything else (a
// window that wants the keyboard) above ordinary windows.
uint32_t layerFor(const QWindow *window, Qt::WindowFlags flags)
{
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    if (flags.testFlag(Qt::WindowStaysOnTopHint) || !flags.testFlag(Qt::FramelessWindowHint))
        return ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    return ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM;
}

struct RegistryProbe
{
    uint32_t name = 0;
    uint32_t version = 0;
    uint32_t xdgName = 0;
    uint32_t compositorName = 0;
    uint32_t shmName = 0;
    bool kwin = false;
    bool answered = false;
};

void noteGlobal(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    auto *probe = static_cast<RegistryProbe *>(data);
    if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        probe->name = name;
        probe->version = version;
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        probe->xdgName = name;
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        probe->compositorName = name;
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        probe->shmName = name;
    } else if (std::strcmp(interface, "org_kde_plasma_shell") == 0) {
        probe->kwin = true; // KWin's own; other compositors offer some org_kde_kwin interfaces, not this one
    }
}

void forgetGlobal(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {noteGlobal, forgetGlobal};

// A round trip on `queue` (whose requests go through `wrapper`) that gives up at the deadline: a compositor that
// accepted the connection and never answers (frozen, or its socket held by a hung process) must not hang the
// start. True when the compositor answered.
bool roundtripWithin(wl_display *display, wl_display *wrapper, wl_event_queue *queue, QDeadlineTimer deadline)
{
    bool answered = false;
    wl_callback *done = wl_display_sync(wrapper);
    static const wl_callback_listener listener = {
        [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
    wl_callback_add_listener(done, &listener, &answered);
    while (!answered) {
        if (wl_display_prepare_read_queue(display, queue) != 0) {
            if (wl_display_dispatch_queue_pending(display, queue) < 0)
                break;
            continue;
        }
        // A compositor that reads nothing leaves the requests in the buffer (EAGAIN): the deadline decides.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&socket, 1, int(deadline.remainingTime()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_queue_pending(display, queue) < 0)
            break;
    }
    wl_callback_destroy(done);
    return answered;
}

// The layer shell's global on a display, seen through a registry on a queue of our own, so that Qt's own queue
// is neither dispatched nor disturbed by the round trip; bound into `bound` when that is given, with xdg-shell
// (for menus) into `popupShell`, and what click catchers draw with into `catcherGlobals`.
RegistryProbe findLayerShell(wl_display *display, zwlr_layer_shell_v1 **bound = nullptr,
                             xdg_wm_base **popupShell = nullptr, ClickCatcher::Globals *catcherGlobals = nullptr)
{
    RegistryProbe probe;
    wl_event_queue *queue = wl_display_create_queue(display);
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &registryListener, &probe);
    probe.answered = roundtripWithin(display, wrapper, queue, QDeadlineTimer(answerTimeout));
    wl_proxy_wrapper_destroy(wrapper);
    if (bound && probe.name) {
        *bound = static_cast<zwlr_layer_shell_v1 *>(wl_registry_bind(
            registry, probe.name, &zwlr_layer_shell_v1_interface, qMin(probe.version, highestVersion)));
        // Layer surfaces inherit the shell's queue: their events go to Qt's, dispatched with the window's own.
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(*bound), nullptr);
    }
    if (popupShell && probe.xdgName) {
        *popupShell = static_cast<xdg_wm_base *>(wl_registry_bind(registry, probe.xdgName, &xdg_wm_base_interface, 1));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(*popupShell), nullptr);
        static const xdg_wm_base_listener listener = {
            [](void *, xdg_wm_base *shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }};
        xdg_wm_base_add_listener(*popupShell, &listener, nullptr);
    }
    if (catcherGlobals && probe.compositorName && probe.shmName) {
        catcherGlobals->compositor = static_cast<wl_compositor *>(
            wl_registry_bind(registry, probe.compositorName, &wl_compositor_interface, 1));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(catcherGlobals->compositor), nullptr);
        catcherGlobals->shm = static_cast<wl_shm *>(wl_registry_bind(registry, probe.shmName, &wl_shm_interface, 1));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(catcherGlobals->shm), nullptr);
    }
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    return probe;
}

// The output a surface at `place` belongs on: the one under its middle, else the one under its top-left corner.
QScreen *outputFor(const QRect &place)
{
    QScreen *screen = QGuiApplication::screenAt(place.center());
    return screen ? screen : QGuiApplication::screenAt(place.topLeft());
}

// The Qt window behind a platform window, whose class the private headers Velmora fetches cannot complete: a
// shell surface, which holds nothing else, reaches it.
QWindow *qwindowOf(QWaylandWindow *window)
{
    QWaylandShellSurface reach(window);
    return reach.platformWindow()->window();
}

} // namespace

CompositorOffer probeCompositor()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return {};
    const RegistryProbe probe = findLayerShell(display);
    wl_display_disconnect(display);
    if (!probe.answered)
        return {false, false, true};
    return {probe.name != 0, probe.kwin};
}

QWaylandShellIntegration *LayerShellPlugin::create(const QString &key, const QStringList &)
{
    if (key == QLatin1String(layerShellIntegrationName))
        return new LayerShellIntegration;
    return nullptr;
}

LayerShellIntegration::~LayerShellIntegration()
{
    if (shm)
        wl_shm_destroy(shm);
    if (compositor)
        wl_compositor_destroy(compositor);
    if (popupShell)
        xdg_wm_base_destroy(popupShell);
    if (!shell)
        return;
    if (zwlr_layer_shell_v1_get_version(shell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
        zwlr_layer_shell_v1_destroy(shell);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(shell));
}

bool LayerShellIntegration::initialize(QWaylandDisplay *)
{
    auto *display = static_cast<wl_display *>(nativeResource("wl_display"));
    if (!display)
        return false;
    ClickCatcher::Globals catcherGlobals;
    kwin = findLayerShell(display, &shell, &popupShell, &catcherGlobals).kwin;
    compositor = catcherGlobals.compositor;
    shm = catcherGlobals.shm;
    return shell != nullptr;
}

QWaylandShellSurface *LayerShellIntegration::createShellSurface(QWaylandWindow *window)
{
    QWindow *own = qwindowOf(window);
    // sway 1.7 ends when an output goes away under a layer surface that has a popup: there a menu is a surface
    // of its own.
    if (own->type() == Qt::Popup && !kwin && compositor && shm)
        return new LayerMenu(shell, {compositor, shm, static_cast<wl_seat *>(nativeResource("wl_seat")), shell},
                             window);
    if (own->type() == Qt::Popup && popupShell) {
        LayerSurface *parent = popupParentFor(own);
        if (parent && nativeResource("serial"))
            return new LayerPopup(popupShell, parent, window);
        if (compositor && shm)
            return new LayerPopup(popupShell, {compositor, shm, static_cast<wl_seat *>(nativeResource("wl_seat")), shell},
                                  window);
        if (parent)
            return new LayerPopup(popupShell, parent, window);
    }
    // sway reports the pointer during a press in the coordinates the surface had at the press, however it moved
    // since; KWin in the surface's current ones.
    auto *surface = new LayerSurface(shell, window, kwin);
    surfaces.removeAll(nullptr);
    surfaces.append(surface);
    return surface;
}

// The layer surface a menu opens from: its parent window's, else the shown one of the program's (a menu that the
// tray opened belongs to no window).
LayerSurface *LayerShellIntegration::popupParentFor(QWindow *menu) const
{
    LayerSurface *shown = nullptr;
    for (LayerSurface *surface : surfaces) {
        if (!surface || !surface->isExposed() || surface->onOverlay())
            continue;
        if (surface->qwindow() == menu->transientParent())
            return surface;
        shown = surface;
    }
    return shown;
}

LayerSurface::LayerSurface(zwlr_layer_shell_v1 *shell, QWaylandWindow *window, bool pointerFollowsSurface)
    : QWaylandShellSurface(window)
    , pointerFollowsSurface(pointerFollowsSurface)
{
    QWindow *own = qwindow();
    const QRect place = own->geometry();
    QScreen *screen = outputFor(place);
    if (!screen)
        screen = own->screen();
    outputGeometry = screen->geometry();
    auto *output = static_cast<wl_output *>(nativeResource("output", screen));

    layer = layerFor(own, own->flags());
    surface = zwlr_layer_shell_v1_get_layer_surface(shell, wlSurface(), output, layer, surfaceNamespace);
    static const zwlr_layer_surface_v1_listener listener = {handleConfigure, handleClosed};
    zwlr_layer_surface_v1_add_listener(surface, &listener, this);

    zwlr_layer_surface_v1_set_anchor(surface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // Reserves nothing, and is placed from the output's corner even where a bar reserves space.
    zwlr_layer_surface_v1_set_exclusive_zone(surface, -1);
    uint32_t keyboard = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    if (layer == ZWLR_LAYER_SHELL_V1_LAYER_TOP && !own->flags().testFlag(Qt::FramelessWindowHint)) {
        keyboard = zwlr_layer_surface_v1_get_version(surface) >= 4
            ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
            : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
    }
    zwlr_layer_surface_v1_set_keyboard_interactivity(surface, keyboard);
    zwlr_layer_surface_v1_set_size(surface, uint32_t(qMax(1, place.width())), uint32_t(qMax(1, place.height())));
    placeAt(place.topLeft());
    // Qt commits the surface, still without a buffer, once the window is set up; the compositor answers that.
}

LayerSurface::~LayerSurface()
{
    if (surface)
        zwlr_layer_surface_v1_destroy(surface);
}

QWindow *LayerSurface::qwindow()
{
    return platformWindow()->window();
}

bool LayerSurface::onOverlay() const
{
    return layer == ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
}

void LayerSurface::handleConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                                   uint32_t height)
{
    auto *self = static_cast<LayerSurface *>(data);
    zwlr_layer_surface_v1_ack_configure(self->surface, serial);
    self->configuredSize = QSize(int(width), int(height));
    self->configured = true;
    self->applyConfigureWhenPossible();
}

void LayerSurface::handleClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<LayerSurface *>(data)->surfaceClosed();
}

// The compositor let go of the surface (its output went away): shown again, the window gets a new one on an
// output that is still there.
void LayerSurface::surfaceClosed()
{
    if (QWindow *window = qwindow()) {
        QMetaObject::invokeMethod(window, [window] {
            if (!window->isVisible())
                return;
            window->hide();
            window->show();
        }, Qt::QueuedConnection);
    }
}

// The compositor sizes the surface as asked (it is anchored to no two opposite edges), so the window keeps its
// own size. Until the first configure Qt passes no geometry on: what changed since goes with the next commit.
void LayerSurface::applyConfigure()
{
    const QRect rect = qwindow()->geometry();
    if (configuredSize != rect.size())
        zwlr_layer_surface_v1_set_size(surface, uint32_t(qMax(1, rect.width())), uint32_t(qMax(1, rect.height())));
    placeAt(rect.topLeft());
}

void LayerSurface::setWindowFlags(Qt::WindowFlags flags)
{
    const uint32_t wanted = layerFor(qwindow(), flags);
    if (wanted == layer || zwlr_layer_surface_v1_get_version(surface) < ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION)
        return;
    layer = wanted;
    zwlr_layer_surface_v1_set_layer(surface, layer);
    commitState();
}

void LayerSurface::setWindowGeometry(const QRect &rect)
{
    zwlr_layer_surface_v1_set_size(surface, uint32_t(qMax(1, rect.width())), uint32_t(qMax(1, rect.height())));
    commitState();
}

void LayerSurface::setWindowPosition(const QPoint &position)
{
    placeAt(position);
    commitState();
}

void LayerSurface::placeAt(const QPoint &position)
{
    shownAt = position;
    const QPoint margins = position - outputGeometry.topLeft();
    zwlr_layer_surface_v1_set_margin(surface, margins.y(), 0, 0, margins.x());
}

// Layer state takes effect at the surface's next commit; a move or a change of layer draws nothing new, so
// nothing else would commit it.
void LayerSurface::commitState()
{
    if (configured)
        wl_surface_commit(wlSurface());
}

bool LayerSurface::move(QWaylandInputDevice *)
{
    return startPointerDrag({});
}

bool LayerSurface::resize(QWaylandInputDevice *, Qt::Edges edges)
{
    return startPointerDrag(edges);
}

bool LayerSurface::startPointerDrag(Qt::Edges edges)
{
    QWindow *window = qwindow();
    if (!window)
        return false;
    dragging = true;
    dragEdges = edges;
    dragStart = QCursor::pos(window->screen()); // the window has not moved since the press
    dragStartGeometry = window->geometry();
    window->installEventFilter(this);
    return true;
}

// A layer surface stays on the output it was made for and shows only what lies on it: a move or resize that ends
// on another output takes the window there, on a new surface, as a closed surface does.
void LayerSurface::endPointerDrag()
{
    dragging = false;
    QPointer<QWindow> window = qwindow();
    window->removeEventFilter(this);
    QScreen *screen = outputFor(window->geometry());
    if (!screen || screen->geometry() == outputGeometry)
        return;
    QMetaObject::invokeMethod(window, [window] {
        if (!window || !window->isVisible())
            return;
        window->hide();
        window->show();
    }, Qt::QueuedConnection);
}

// While the button that started a move or resize is held, the pointer's travel since the press is the window's.
bool LayerSurface::eventFilter(QObject *watched, QEvent *event)
{
    if (!dragging || watched != qwindow())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        endPointerDrag();
        return false;
    }
    if (event->type() != QEvent::MouseMove)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!(mouse->buttons() & Qt::LeftButton)) {
        endPointerDrag();
        return false;
    }

    QWindow *window = qwindow();
    // Qt takes the window to be where it was last set and adds the pointer's place in the surface to that; the
    // compositor shows it there only once the margins are committed, and sway goes on counting from the place
    // the surface had at the press. The travel is taken from the surface's coordinates the compositor's way.
    const QPointF pressedAt = dragStart - QPointF(dragStartGeometry.topLeft());
    const QPoint travel = pointerFollowsSurface ? (QPointF(shownAt) + mouse->position() - dragStart).toPoint()
                                                : (mouse->position() - pressedAt).toPoint();
    QRect rect = dragStartGeometry;
    if (!dragEdges) {
        rect.moveTopLeft(rect.topLeft() + travel);
    } else {
        const QSize least = window->minimumSize().expandedTo(QSize(1, 1));
        const QSize most = window->maximumSize();
        // Each dragged edge moves with the pointer, as far as the window's smallest and largest size allow.
        if (dragEdges & Qt::LeftEdge)
            rect.setLeft(qBound(rect.right() - most.width() + 1, rect.left() + travel.x(),
                                rect.right() - least.width() + 1));
        if (dragEdges & Qt::RightEdge)
            rect.setRight(qBound(rect.left() + least.width() - 1, rect.right() + travel.x(),
                                 rect.left() + most.width() - 1));
        if (dragEdges & Qt::TopEdge)
            rect.setTop(qBound(rect.bottom() - most.height() + 1, rect.top() + travel.y(),
                               rect.bottom() - least.height() + 1));
        if (dragEdges & Qt::BottomEdge)
            rect.setBottom(qBound(rect.top() + least.height() - 1, rect.bottom() + travel.y(),
                                  rect.top() + most.height() - 1));
    }
    if (rect != window->geometry())
        window->setGeometry(rect);
    return true;
}

LayerMenu::LayerMenu(zwlr_layer_shell_v1 *shell, const ClickCatcher::Globals &globals, QWaylandWindow *window)
    : LayerSurface(shell, window, false) // a menu is never dragged
    , globals(globals)
{
    // The keyboard too, as a grabbed menu has it.
    zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface(),
                                                     ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
}

// The catchers come once the compositor has taken the menu: sway stacks a layer's surfaces in the order of their
// first commit, the latest lowest.
void LayerMenu::applyConfigure()
{
    if (catchers.empty()) {
        const auto screens = QGuiApplication::screens();
        for (QScreen *screen : screens)
            catchers.push_back(std::make_unique<ClickCatcher>(globals, screen, [this] { closeMenu(); }));
    }
    LayerSurface::applyConfigure();
}

void LayerMenu::surfaceClosed()
{
    closeMenu();
}

void LayerMenu::closeMenu()
{
    QPointer<QWindow> window = qwindow();
    QMetaObject::invokeMethod(window, [window] {
        if (window)
            window->close();
    }, Qt::QueuedConnection);
}

LayerPopup::LayerPopup(xdg_wm_base *shell, LayerSurface *parent, QWaylandWindow *window)
    : QWaylandShellSurface(window)
{
    create(shell, parent->layerSurface(), parent->place(), true);
}

LayerPopup::LayerPopup(xdg_wm_base *shell, const ClickCatcher::Globals &globals, QWaylandWindow *window)
    : QWaylandShellSurface(window)
{
    const QRect place = platformWindow()->window()->geometry();
    QScreen *screen = QGuiApplication::screenAt(place.topLeft());
    catcher = std::make_unique<ClickCatcher>(globals, screen ? screen : QGuiApplication::primaryScreen(),
                                             [this] { closeMenu(); });
    create(shell, catcher->layerSurface(), catcher->place(), false);
}

void LayerPopup::create(xdg_wm_base *shell, zwlr_layer_surface_v1 *parent, const QPoint &parentPlace, bool grab)
{
    surface = xdg_wm_base_get_xdg_surface(shell, wlSurface());
    static const xdg_surface_listener surfaceListener = {handleSurfaceConfigure};
    xdg_surface_add_listener(surface, &surfaceListener, this);

    // At the place Qt chose for the menu (beside the pointer, within the screen), as the parent shows it; the
    // compositor slides or flips it back onto the output where that place would leave it.
    const QRect place = platformWindow()->window()->geometry();
    xdg_positioner *positioner = xdg_wm_base_create_positioner(shell);
    xdg_positioner_set_size(positioner, qMax(1, place.width()), qMax(1, place.height()));
    const QPoint offset = place.topLeft() - parentPlace;
    xdg_positioner_set_anchor_rect(positioner, offset.x(), offset.y(), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X
                                                             | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y
                                                             | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X
                                                             | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
    popup = xdg_surface_get_popup(surface, nullptr, positioner);
    xdg_positioner_destroy(positioner);
    static const xdg_popup_listener popupListener = {handlePopupConfigure, handlePopupDone};
    xdg_popup_add_listener(popup, &popupListener, this);
    zwlr_layer_surface_v1_get_popup(parent, popup);

    // The grab takes the serial of the latest input Qt saw, the press that opened a menu on the panel.
    const auto serial = uint32_t(quintptr(nativeResource("serial")));
    if (auto *seat = static_cast<wl_seat *>(nativeResource("wl_seat")); grab && seat && serial)
        xdg_popup_grab(popup, seat, serial);
    // Qt commits the surface, still without a buffer, once the window is set up; the compositor answers that.
}

LayerPopup::~LayerPopup()
{
    if (popup)
        xdg_popup_destroy(popup);
    if (surface)
        xdg_surface_destroy(surface);
}

void LayerPopup::handleSurfaceConfigure(void *data, xdg_surface *, uint32_t serial)
{
    auto *self = static_cast<LayerPopup *>(data);
    xdg_surface_ack_configure(self->surface, serial);
    self->configured = true;
    self->applyConfigureWhenPossible();
}

// The compositor dismissed the menu (a click elsewhere): Qt closes it as it would after a click outside it.
void LayerPopup::handlePopupDone(void *data, xdg_popup *)
{
    static_cast<LayerPopup *>(data)->closeMenu();
}

void LayerPopup::closeMenu()
{
    QPointer<QWindow> window = platformWindow()->window();
    QMetaObject::invokeMethod(window, [window] {
        if (window)
            window->close();
    }, Qt::QueuedConnection);
}

ClickCatcher::ClickCatcher(const Globals &globals, QScreen *screen, std::function<void()> clicked)
    : shm(globals.shm)
    , outputCorner(screen->geometry().topLeft())
    , clicked(std::move(clicked))
{
    surface = wl_compositor_create_surface(globals.compositor);
    auto *output = static_cast<wl_output *>(nativeResource("output", screen));
    layer = zwlr_layer_shell_v1_get_layer_surface(globals.shell, surface, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                  surfaceNamespace);
    static const zwlr_layer_surface_v1_listener listener = {handleConfigure, handleClosed};
    zwlr_layer_surface_v1_add_listener(layer, &listener, this);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
                                                | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT
                                                | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1); // over bars too
    wl_surface_commit(surface);

    // A pointer of its own: Qt's ignores surfaces that are not its windows'.
    if (globals.seat) {
        pointer = wl_seat_get_pointer(globals.seat);
        static const wl_pointer_listener pointerListener = {
            handleEnter,
            handleLeave,
            [](void *, wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {},
            handleButton,
            [](void *, wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {},
            [](void *, wl_pointer *) {},
            [](void *, wl_pointer *, uint32_t) {},
            [](void *, wl_pointer *, uint32_t, uint32_t) {},
            [](void *, wl_pointer *, uint32_t, int32_t) {},
            [](void *, wl_pointer *, uint32_t, int32_t) {},
        };
        wl_pointer_add_listener(pointer, &pointerListener, this);
    }
}

ClickCatcher::~ClickCatcher()
{
    if (pointer)
        wl_pointer_release(pointer);
    zwlr_layer_surface_v1_destroy(layer);
    wl_surface_destroy(surface);
    if (buffer)
        wl_buffer_destroy(buffer);
}

// Sized to the output by the compositor: a transparent buffer of that size, all zeros.
void ClickCatcher::handleConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                                   uint32_t height)
{
    auto *self = static_cast<ClickCatcher *>(data);
    zwlr_layer_surface_v1_ack_configure(self->layer, serial);
    if (self->buffer || width == 0 || height == 0)
        return;
    const int32_t stride = int32_t(width) * 4;
    const int32_t size = stride * int32_t(height);
    const int fd = memfd_create("velmora-click-catcher", MFD_CLOEXEC);
    if (fd < 0)
        return;
    if (ftruncate(fd, size) == 0) {
        wl_shm_pool *pool = wl_shm_create_pool(self->shm, fd, size);
        self->buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(width), int32_t(height), stride,
                                                 WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    if (!self->buffer)
        return;
    wl_surface_attach(self->surface, self->buffer, 0, 0);
    wl_surface_commit(self->surface);
}

// Its output went away: the menu goes with it.
void ClickCatcher::handleClosed(void *data, zwlr_layer_surface_v1 *)
{
    static_cast<ClickCatcher *>(data)->clicked();
}

void ClickCatcher::handleEnter(void *data, wl_pointer *, uint32_t, wl_surface *surface, int32_t, int32_t)
{
    auto *self = static_cast<ClickCatcher *>(data);
    self->pointerHere = surface == self->surface;
}

void ClickCatcher::handleLeave(void *data, wl_pointer *, uint32_t, wl_surface *)
{
    static_cast<ClickCatcher *>(data)->pointerHere = false;
}

void ClickCatcher::handleButton(void *data, wl_pointer *, uint32_t, uint32_t, uint32_t, uint32_t state)
{
    auto *self = static_cast<ClickCatcher *>(data);
    if (self->pointerHere && state == WL_POINTER_BUTTON_STATE_PRESSED)
        self->clicked();
}
