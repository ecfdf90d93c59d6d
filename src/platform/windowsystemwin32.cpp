#include "windowsystem.h"

#include "win32/desktopwin32.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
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
        const MSG &msg = *static_cast<const MSG *>(message);
        LRESULT answer = 0;
        if (answerNcHitTest(msg, &answer)) {
            *result = answer;
            return true;
        }
        const PanelRightButton button = panelRightButton(msg);
        if (button == PanelRightButton::Other)
            return false;
        if (button == PanelRightButton::Release)
            openMenu();
        *result = 0;
        return true;
    }

private:
    // The same event Qt raises for a right-click elsewhere, posted so the menu opens after this message returns.
    // QCursor gives the point in Qt's coordinates, which need not be the message's device pixels.
    void openMenu()
    {
        const QPoint global = QCursor::pos();
        QCoreApplication::postEvent(panel(), new QContextMenuEvent(QContextMenuEvent::Mouse,
                                                                   panel()->mapFromGlobal(global), global));
    }
};

} // namespace

WindowSystem *createWindowSystem(QWidget *panel)
{
    return new Win32WindowSystem(panel);
}

// Windows has one platform plugin.
bool choosePlatformPlugin()
{
    return true;
}
