// The panel's Win32 window operations on a real window manager (run under wine by run-under-wine.sh): finding
// the desktop's icon view, joining it and leaving it, answering WM_NCHITTEST and the right button on the panel's
// caption and border through the product's code.
#include "platform/hittest.h"
#include "platform/win32/desktopwin32.h"

#include <cstdio>

namespace {

int passed = 0;
int failed = 0;
int menusOpened = 0;
int contextMenuMessages = 0;

void check(bool ok, const char *what)
{
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what);
    }
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    LRESULT answer = 0;
    if (answerNcHitTest(msg, &answer))
        return answer;
    // As the product's window does: the release opens the menu, and neither half reaches DefWindowProc.
    const PanelRightButton button = panelRightButton(msg);
    if (button == PanelRightButton::Release)
        ++menusOpened;
    if (button != PanelRightButton::Other)
        return 0;
    if (message == WM_CONTEXTMENU)
        ++contextMenuMessages;
    return DefWindowProcW(window, message, wParam, lParam);
}

void registerClass(const wchar_t *name, WNDPROC procedure)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassW(&windowClass);
}

HWND makeWindow(const wchar_t *windowClass, DWORD style, HWND parent, int x, int y, int width, int height)
{
    return CreateWindowExW(0, windowClass, L"", style, x, y, width, height, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// A shell's desktop: a top-level window holding "SHELLDLL_DefView", which holds the icon view (or not).
struct Desktop
{
    HWND top = nullptr;
    HWND view = nullptr;
    HWND list = nullptr;

    Desktop(const wchar_t *topClass, bool withIcons)
    {
        top = makeWindow(topClass, WS_POPUP, nullptr, 0, 0, 800, 600);
        view = makeWindow(L"SHELLDLL_DefView", WS_CHILD, top, 0, 0, 800, 600);
        if (withIcons)
            list = makeWindow(L"SysListView32", WS_CHILD, view, 0, 0, 800, 600);
    }
    ~Desktop() { DestroyWindow(top); }
};

HWND searchIconView()
{
    HWND found = nullptr;
    EnumWindows(findDesktopListView, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct Order
{
    HWND first;
    HWND second;
    int firstAt = -1;
    int secondAt = -1;
    int seen = 0;
};

BOOL CALLBACK noteOrder(HWND window, LPARAM data)
{
    auto *order = reinterpret_cast<Order *>(data);
    if (window == order->first)
        order->firstAt = order->seen;
    if (window == order->second)
        order->secondAt = order->seen;
    ++order->seen;
    return TRUE;
}

HWND parentOf(HWND window)
{
    return GetAncestor(window, GA_PARENT); // GetParent reports no parent for a WS_POPUP window
}

void embedding(HWND panel, const wchar_t *shellClass)
{
    Desktop shell(shellClass, true);
    Desktop decoy(L"WorkerW", false); // newer, so the enumeration meets it first

    Order order{decoy.top, shell.top};
    EnumWindows(noteOrder, reinterpret_cast<LPARAM>(&order));
    check(order.firstAt >= 0 && order.firstAt < order.secondAt, "the decoy comes first in the enumeration");

    HWND found = nullptr;
    check(findDesktopListView(decoy.top, reinterpret_cast<LPARAM>(&found)) == TRUE && !found,
          "a view without an icon list is passed over");
    check(findDesktopListView(shell.top, reinterpret_cast<LPARAM>(&found)) == FALSE && found == shell.list,
          "the icon list is stored and the enumeration stopped");
    check(searchIconView() == shell.list, "the enumeration finds the icon view");

    joinDesktopIconView(panel);
    check(parentOf(panel) == shell.list, "the panel joins the icon view");
    leaveDesktopIconView(panel);
    check(parentOf(panel) == GetDesktopWindow(), "the panel is a top-level window again");
}

LPARAM cursorAt(int x, int y)
{
    return static_cast<LPARAM>((static_cast<DWORD>(y & 0xFFFF) << 16) | static_cast<DWORD>(x & 0xFFFF));
}

struct HitCase
{
    int x;
    int y;
    HitZone zone;
};

void hitTests(HWND panel, const RECT &expected, const HitCase *cases, int count)
{
    RECT rect{};
    check(GetWindowRect(panel, &rect) && rect.left == expected.left && rect.top == expected.top
              && rect.right == expected.right && rect.bottom == expected.bottom,
          "GetWindowRect gives the panel's rectangle, right and bottom one past");
    for (int i = 0; i < count; ++i) {
        const LRESULT answer = SendMessageW(panel, WM_NCHITTEST, 0, cursorAt(cases[i].x, cases[i].y));
        if (answer != static_cast<LRESULT>(cases[i].zone))
            std::printf("  at (%d, %d): answered %d, expected %d\n", cases[i].x, cases[i].y, int(answer),
                        int(cases[i].zone));
        check(answer == static_cast<LRESULT>(cases[i].zone), "WM_NCHITTEST answer");
    }
}

// A right click: the press and the release with the hit-test answer Windows found for the point. The pointer's
// own release waits in the queue, as it would: wine's default handling of a press on a caption takes it from there
// (and would wait for it forever otherwise); whatever is left of it is dropped afterwards.
void rightClick(HWND panel, UINT down, UINT up, WPARAM hit)
{
    menusOpened = 0;
    contextMenuMessages = 0;
    PostMessageW(panel, WM_RBUTTONUP, 0, cursorAt(50, 50));
    SendMessageW(panel, down, hit, cursorAt(150, 150));
    SendMessageW(panel, up, hit, cursorAt(150, 150));
    MSG left;
    while (PeekMessageW(&left, panel, WM_RBUTTONUP, WM_RBUTTONUP, PM_REMOVE)) {
    }
}

void rightButton(HWND panel)
{
    struct Case
    {
        WPARAM hit;
        int menus;
    };
    // The panel's own answers open its menu; answers it never gives are left to Windows.
    const Case cases[] = {{HTCAPTION, 1}, {HTLEFT, 1},    {HTTOP, 1},     {HTTOPLEFT, 1},
                          {HTBOTTOMRIGHT, 1}, {HTCLIENT, 0}, {HTSYSMENU, 0}, {HTCLOSE, 0}};
    for (const Case &item : cases) {
        rightClick(panel, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, item.hit);
        if (menusOpened != item.menus)
            std::printf("  hit %d: %d menus, expected %d\n", int(item.hit), menusOpened, item.menus);
        check(menusOpened == item.menus, "a right click on the caption or border opens the menu once");
        check(contextMenuMessages == 0, "no WM_CONTEXTMENU besides the panel's own menu");
    }

    // A release in the client area goes on to DefWindowProc, which does send WM_CONTEXTMENU: the count above
    // would see one.
    rightClick(panel, WM_RBUTTONDOWN, WM_RBUTTONUP, 0);
    check(menusOpened == 0 && contextMenuMessages == 1, "a client-area release reaches DefWindowProc");

    MSG release{};
    release.hwnd = panel;
    release.message = WM_NCRBUTTONUP;
    release.wParam = HTCAPTION;
    check(panelRightButton(release) == PanelRightButton::Release, "the release on the caption is the menu's");
    release.message = WM_NCLBUTTONUP;
    check(panelRightButton(release) == PanelRightButton::Other, "the left button is not");
}

} // namespace

int main()
{
    // A fresh prefix runs no shell: the desktop windows below are the only ones there are.
    check(searchIconView() == nullptr, "a fresh prefix has no desktop icon view of its own");

    registerClass(L"Progman", DefWindowProcW);
    registerClass(L"WorkerW", DefWindowProcW);
    registerClass(L"SHELLDLL_DefView", DefWindowProcW);
    registerClass(L"SysListView32", DefWindowProcW);
    registerClass(L"VelmoraPanel", panelProc);

    HWND panel = makeWindow(L"VelmoraPanel", WS_POPUP | WS_VISIBLE, nullptr, 100, 100, 200, 150);
    check(panel != nullptr, "the panel window exists");

    // No shell: the panel stays a top-level window.
    joinDesktopIconView(panel);
    check(parentOf(panel) == GetDesktopWindow(), "without an icon view the panel stays top-level");

    embedding(panel, L"WorkerW"); // recent Windows: the view sits under a "WorkerW"
    embedding(panel, L"Progman"); // or directly under "Progman"

    const HitCase primary[] = {
        {100, 100, HitZone::TopLeft},    {115, 180, HitZone::Left},        {116, 180, HitZone::Caption},
        {284, 180, HitZone::Caption},    {285, 180, HitZone::Right},       {299, 249, HitZone::BottomRight},
        {200, 115, HitZone::Top},        {200, 235, HitZone::Bottom},      {200, 234, HitZone::Caption},
        {299, 100, HitZone::TopRight},   {100, 249, HitZone::BottomLeft},  {200, 175, HitZone::Caption},
    };
    hitTests(panel, RECT{100, 100, 300, 250}, primary, sizeof primary / sizeof *primary);

    // On a monitor left of and above the primary one.
    SetWindowPos(panel, nullptr, -250, -180, 200, 150, SWP_NOZORDER | SWP_NOACTIVATE);
    const HitCase negative[] = {
        {-250, -180, HitZone::TopLeft}, {-235, -100, HitZone::Left},   {-234, -100, HitZone::Caption},
        {-66, -100, HitZone::Caption},  {-65, -100, HitZone::Right},   {-150, -165, HitZone::Top},
        {-150, -164, HitZone::Caption}, {-150, -45, HitZone::Bottom},  {-51, -31, HitZone::BottomRight},
    };
    hitTests(panel, RECT{-250, -180, -50, -30}, negative, sizeof negative / sizeof *negative);

    // Narrower and lower than two borders: left wins over right, top over bottom.
    SetWindowPos(panel, nullptr, 10, 10, 20, 20, SWP_NOZORDER | SWP_NOACTIVATE);
    const HitCase small[] = {{20, 20, HitZone::TopLeft}, {25, 15, HitZone::TopLeft}, {29, 20, HitZone::TopRight},
                             {15, 29, HitZone::BottomLeft}, {29, 29, HitZone::BottomRight}};
    hitTests(panel, RECT{10, 10, 30, 30}, small, sizeof small / sizeof *small);

    MSG other{};
    other.hwnd = panel;
    other.message = WM_MOUSEMOVE;
    other.lParam = cursorAt(15, 15);
    LRESULT untouched = 12345;
    check(!answerNcHitTest(other, &untouched) && untouched == 12345, "other messages are left unanswered");

    rightButton(panel);

    DestroyWindow(panel);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
