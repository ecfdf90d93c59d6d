#include "desktopwin32.h"

#include "../hittest.h"

BOOL CALLBACK findDesktopListView(HWND window, LPARAM found)
{
    HWND view = FindWindowExW(window, nullptr, L"SHELLDLL_DefView", nullptr);
    if (!view)
        return TRUE;
    HWND list = FindWindowExW(view, nullptr, L"SysListView32", nullptr);
    if (!list)
        return TRUE; // a view without icons, such as one left on a spare "WorkerW": keep looking
    *reinterpret_cast<HWND *>(found) = list;
    return FALSE;
}

void joinDesktopIconView(HWND panel)
{
    HWND found = nullptr;
    EnumWindows(findDesktopListView, reinterpret_cast<LPARAM>(&found));
    SetParent(panel, found);
}

void leaveDesktopIconView(HWND panel)
{
    SetParent(panel, nullptr);
}

bool answerNcHitTest(const MSG &message, LRESULT *answer)
{
    if (message.message != WM_NCHITTEST)
        return false;
    RECT rect;
    if (!GetWindowRect(message.hwnd, &rect))
        return false;
    // Signed 16-bit halves: monitors left of or above the primary one have negative coordinates.
    const int x = static_cast<short>(LOWORD(message.lParam));
    const int y = static_cast<short>(HIWORD(message.lParam));
    *answer = static_cast<LRESULT>(classifyHit(x, y, PanelRect{rect.left, rect.top, rect.right, rect.bottom}));
    return true;
}

PanelRightButton panelRightButton(const MSG &message)
{
    if (message.message != WM_NCRBUTTONDOWN && message.message != WM_NCRBUTTONUP)
        return PanelRightButton::Other;
    // wParam holds the hit-test answer for the point: only those the panel gives count.
    const WPARAM hit = message.wParam;
    const bool panelAnswer = hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT);
    if (!panelAnswer)
        return PanelRightButton::Other;
    return message.message == WM_NCRBUTTONUP ? PanelRightButton::Release : PanelRightButton::Press;
}
