#pragma once

#include "hittest.h"
#include "windowsystem.h"

class QMouseEvent;

// For window systems without a hit-test message: the panel's own left press on the border or anywhere else asks
// the window system to resize or move it, and hovering the border shows the matching resize cursor. The pinned
// mode is Qt's stay-on-top hint alone; there is no desktop to join, so the embedded mode is an ordinary window.
class FramelessWindowSystem : public WindowSystem
{
    Q_OBJECT

public:
    explicit FramelessWindowSystem(QWidget *panel);

    void joinDesktop() override {}
    void leaveDesktop() override {}
    bool nativeEvent(const QByteArray &, void *, qintptr *) override { return false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    HitZone zoneAt(const QMouseEvent &event) const;
    bool startMoveOrResize(HitZone zone);
    void showCursorFor(HitZone zone);
};
