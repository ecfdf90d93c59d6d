#pragma once

// The panel's Win32 window operations. They need nothing but <windows.h>, so the same code runs in the product
// and in a small Windows test program.
#include <windows.h>

// EnumWindows callback: when the top-level window holds a "SHELLDLL_DefView" with a "SysListView32" inside,
// stores that list view (the desktop's icon view) in the HWND that `found` points to and stops the enumeration.
BOOL CALLBACK findDesktopListView(HWND window, LPARAM found);

// Makes the panel a child of the desktop's icon view, searched anew on every call; with no icon view the panel
// becomes (or stays) a top-level window.
void joinDesktopIconView(HWND panel);

// Makes the panel a top-level window again.
void leaveDesktopIconView(HWND panel);

// Answers WM_NCHITTEST from the panel's window rectangle and the cursor position in the message. Any other
// message, or a rectangle that cannot be had, is left unanswered: false, with `answer` untouched.
bool answerNcHitTest(const MSG &message, LRESULT *answer);

// The right button on the panel's caption or border (the non-client messages that the hit-test answers bring).
enum class PanelRightButton {
    Other,   // any other message: not for the panel to answer
    Press,   // answered and dropped
    Release, // answered; the panel opens its menu
};

// Classifies a message for the panel's own right-click menu. Windows' default handling of these messages differs:
// real Windows turns the release into WM_CONTEXTMENU, wine keeps the press on a caption to itself and sends
// nothing. The panel answers both halves so the menu opens once on either.
PanelRightButton panelRightButton(const MSG &message);
