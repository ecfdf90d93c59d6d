#pragma once

// Where a point of the panel lies: a 16-pixel sizing border with four corners, and a caption everywhere else.
// The values are the answers of Windows' WM_NCHITTEST, so the Win32 layer can hand them over unchanged.
// Plain C++ without Qt, so the Windows build and its test program share this one definition.
enum class HitZone : int {
    Caption = 2,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// A window rectangle in screen pixels: left and top are its first pixel, right and bottom lie one past its last.
struct PanelRect
{
    int left;
    int top;
    int right;
    int bottom;
};

constexpr int sizingBorder = 16;

// Classifies a screen point against the panel's rectangle. Corners win over edges, top over bottom and left over
// right, so a panel narrower or lower than two borders still answers with one definite edge.
HitZone classifyHit(int x, int y, const PanelRect &frame);
