#pragma once

#include <QtWaylandClient/private/qwaylandshellintegration_p.h>
#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>
#include <QtWaylandClient/private/qwaylandshellsurface_p.h>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class QScreen;
struct wl_buffer;
struct wl_compositor;
struct wl_pointer;
struct wl_shm;
struct wl_surface;
struct wl_seat;
struct xdg_popup;
struct xdg_surface;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// The name Qt's Wayland platform knows this shell by (QT_WAYLAND_SHELL_INTEGRATION).
inline constexpr char layerShellIntegrationName[] = "velmora-layer-shell";

// Every window of the program becomes a layer surface on the output that holds its place, anchored to the
// output's top-left corner with its place as the margins: the panel on the bottom layer, or on the top layer
// while it stays on top; a menu with no layer surface to open from on the overlay layer; any other window (a
// dialog) on the top layer with the keyboard. A layer surface cannot ask the compositor for a move or a resize, so those follow the pointer here.
class LayerSurface : public QtWaylandClient::QWaylandShellSurface
{
    Q_OBJECT

public:
    LayerSurface(zwlr_layer_shell_v1 *shell, QtWaylandClient::QWaylandWindow *window, bool pointerFollowsSurface);
    ~LayerSurface() override;

    bool isExposed() const override { return configured; }
    void applyConfigure() override;
    void setWindowFlags(Qt::WindowFlags flags) override;
    void setWindowGeometry(const QRect &rect) override;
    void setWindowPosition(const QPoint &position) override;
    bool move(QtWaylandClient::QWaylandInputDevice *) override;
    bool resize(QtWaylandClient::QWaylandInputDevice *, Qt::Edges edges) override;

    zwlr_layer_surface_v1 *layerSurface() const { return surface; }
    QPoint place() const { return shownAt; }
    bool onOverlay() const;
    QWindow *qwindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void handleConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                                uint32_t height);
    static void handleClosed(void *data, zwlr_layer_surface_v1 *);
    // The compositor let go of the surface: a window is shown again elsewhere, a menu closes.
    virtual void surfaceClosed();

    bool startPointerDrag(Qt::Edges edges);
    void endPointerDrag();
    void placeAt(const QPoint &position);
    void commitState();

    zwlr_layer_surface_v1 *surface = nullptr;
    QRect outputGeometry; // the output the surface was created on, in Qt's global coordinates
    const bool pointerFollowsSurface; // the compositor's coordinates for a held pointer, see eventFilter()
    QPoint shownAt; // the place last given to the compositor as margins, in global coordinates
    uint32_t layer = 0;
    bool configured = false;
    QSize configuredSize;

    // A move (no edges) or resize in progress: where the pointer and the window started, in global coordinates.
    bool dragging = false;
    Qt::Edges dragEdges;
    QPointF dragStart;
    QRect dragStartGeometry;
};

// What closes a menu with no grab: a transparent layer surface over the whole of an output, on the overlay layer.
// A compositor grabs a menu only with input the program itself received, and a menu that the tray opened
// (swaybar's click reaches the program over D-Bus) has none before the panel was ever clicked, or while the panel
// is hidden; a menu of its own surface has none at all. A click anywhere on it (anywhere but the menu, the tray
// icon too) closes the menu, as a grab would, and so does its output going away.
class ClickCatcher
{
public:
    struct Globals
    {
        wl_compositor *compositor = nullptr;
        wl_shm *shm = nullptr;
        wl_seat *seat = nullptr;
        zwlr_layer_shell_v1 *shell = nullptr;
    };
    ClickCatcher(const Globals &globals, QScreen *screen, std::function<void()> clicked);
    ~ClickCatcher();
    ClickCatcher(const ClickCatcher &) = delete;
    ClickCatcher &operator=(const ClickCatcher &) = delete;

    zwlr_layer_surface_v1 *layerSurface() const { return layer; }
    QPoint place() const { return outputCorner; }

private:
    static void handleConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                                uint32_t height);
    static void handleClosed(void *data, zwlr_layer_surface_v1 *);
    static void handleEnter(void *data, wl_pointer *, uint32_t, wl_surface *surface, int32_t, int32_t);
    static void handleLeave(void *data, wl_pointer *, uint32_t, wl_surface *surface);
    static void handleButton(void *data, wl_pointer *, uint32_t, uint32_t, uint32_t, uint32_t state);

    wl_shm *shm;
    wl_surface *surface = nullptr;
    zwlr_layer_surface_v1 *layer = nullptr;
    wl_pointer *pointer = nullptr;
    wl_buffer *buffer = nullptr;
    QPoint outputCorner;
    bool pointerHere = false;
    std::function<void()> clicked;
};

// A menu (a popup window) as a layer surface of its own over click catchers on every output, where an xdg popup
// of a layer surface would end the compositor: sway 1.7 crashes when an output goes away while a layer surface on
// it has a popup, before the program hears of it. A click anywhere but the menu, and the output's removal, close
// the menu.
class LayerMenu : public LayerSurface
{
    Q_OBJECT

public:
    LayerMenu(zwlr_layer_shell_v1 *shell, const ClickCatcher::Globals &globals,
              QtWaylandClient::QWaylandWindow *window);

    void applyConfigure() override;

private:
    void surfaceClosed() override;
    void closeMenu();

    ClickCatcher::Globals globals;
    std::vector<std::unique_ptr<ClickCatcher>> catchers;
};

// On KWin, a menu (a popup window) opened from a layer surface: an xdg popup that the layer surface parents,
// grabbed with the input that opened it, so that the compositor closes it on a click anywhere else, as menus close
// elsewhere; without such input, a popup of a click catcher of its own.
class LayerPopup : public QtWaylandClient::QWaylandShellSurface
{
    Q_OBJECT

public:
    LayerPopup(xdg_wm_base *shell, LayerSurface *parent, QtWaylandClient::QWaylandWindow *window);
    LayerPopup(xdg_wm_base *shell, const ClickCatcher::Globals &globals, QtWaylandClient::QWaylandWindow *window);
    ~LayerPopup() override;

    bool isExposed() const override { return configured; }

private:
    static void handleSurfaceConfigure(void *data, xdg_surface *, uint32_t serial);
    // Where the compositor put the menu after sliding or flipping it: the menu draws the same wherever it is.
    static void handlePopupConfigure(void *, xdg_popup *, int32_t, int32_t, int32_t, int32_t) {}
    static void handlePopupDone(void *data, xdg_popup *);

    void create(xdg_wm_base *shell, zwlr_layer_surface_v1 *parent, const QPoint &parentPlace, bool grab);
    void closeMenu();

    xdg_surface *surface = nullptr;
    xdg_popup *popup = nullptr;
    bool configured = false;
    std::unique_ptr<ClickCatcher> catcher; // destroyed after the popup, its parent
};

class LayerShellIntegration : public QtWaylandClient::QWaylandShellIntegration
{
public:
    ~LayerShellIntegration() override;

    bool initialize(QtWaylandClient::QWaylandDisplay *) override;
    QtWaylandClient::QWaylandShellSurface *createShellSurface(QtWaylandClient::QWaylandWindow *window) override;

private:
    LayerSurface *popupParentFor(QWindow *menu) const;

    zwlr_layer_shell_v1 *shell = nullptr;
    xdg_wm_base *popupShell = nullptr;
    wl_compositor *compositor = nullptr; // with shm, for click catchers
    wl_shm *shm = nullptr;
    QList<QPointer<LayerSurface>> surfaces; // every one made, for the menus to find their parent
    bool kwin = false;
};

class LayerShellPlugin : public QtWaylandClient::QWaylandShellIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE "layershell.json")

public:
    QtWaylandClient::QWaylandShellIntegration *create(const QString &key, const QStringList &) override;
};

// What the compositor that WAYLAND_DISPLAY names offers, asked in one connection and one round trip of at most
// two seconds; `silent` when it took the connection and did not answer in that time.
struct CompositorOffer
{
    bool layerShell = false;
    bool kwin = false;
    bool silent = false;
};
CompositorOffer probeCompositor();
