#pragma once

#include <QtWaylandClient/private/qwaylandshellintegration_p.h>
#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>
#include <QtWaylandClient/private/qwaylandshellsurface_p.h>

#include <QPoint>
#include <QRect>

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

// The name Qt's Wayland platform knows this shell by (QT_WAYLAND_SHELL_INTEGRATION).
inline constexpr char layerShellIntegrationName[] = "velmora-layer-shell";

// Every window of the program becomes a layer surface on the output that holds its place, anchored to the
// output's top-left corner with its place as the margins: the panel on the bottom layer, or on the top layer
// while it stays on top; its menus on the overlay layer; any other window (a dialog) on the top layer with the
// keyboard. A layer surface cannot ask the compositor for a move or a resize, so those follow the pointer here.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void handleConfigure(void *data, zwlr_layer_surface_v1 *, uint32_t serial, uint32_t width,
                                uint32_t height);
    static void handleClosed(void *data, zwlr_layer_surface_v1 *);

    QWindow *qwindow();
    bool startPointerDrag(Qt::Edges edges);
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

class LayerShellIntegration : public QtWaylandClient::QWaylandShellIntegration
{
public:
    ~LayerShellIntegration() override;

    bool initialize(QtWaylandClient::QWaylandDisplay *) override;
    QtWaylandClient::QWaylandShellSurface *createShellSurface(QtWaylandClient::QWaylandWindow *window) override;

private:
    zwlr_layer_shell_v1 *shell = nullptr;
    bool pointerFollowsSurface = false;
};

class LayerShellPlugin : public QtWaylandClient::QWaylandShellIntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE "layershell.json")

public:
    QtWaylandClient::QWaylandShellIntegration *create(const QString &key, const QStringList &) override;
};

// What the compositor that WAYLAND_DISPLAY names offers, asked in one connection and one round trip.
struct CompositorOffer
{
    bool layerShell = false;
    bool kwin = false;
};
CompositorOffer probeCompositor();
