#include "windowsystem.h"

#include "win32/desktopwin32.h"

#include <QWidget>

namespace {

// Windows: the panel joins the desktop's icon view, and Windows moves and sizes it from the hit-test answers.
class Win32WindowSystem : public WindowSystem
{
public:
    explicit Win32WindowSystem(QWidget *panel) : WindowSystem(panel) {}

    void joinDesktop() override
    {
        // Taken now, after the flag change, which may have given the panel a new native window.
        joinDesktopIconView(reinterpret_cast<HWND>(panel()->winId()));
    }

    void leaveDesktop() override
    {
        // Taken before the flag change, while it is still the window that sits in the icon view.
        leaveDesktopIconView(reinterpret_cast<HWND>(panel()->winId()));
    }

    bool nativeEvent(const QByteArray &, void *message, qintptr *result) override
    {
        LRESULT answer = 0;
        if (!answerNcHitTest(*static_cast<const MSG *>(message), &answer))
            return false;
        *result = answer;
        return true;
    }
};

} // namespace

WindowSystem *createWindowSystem(QWidget *panel)
{
    return new Win32WindowSystem(panel);
}

// Windows has one platform plugin.
void choosePlatformPlugin()
{
}
