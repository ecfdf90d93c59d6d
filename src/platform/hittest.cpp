/*
 * Compares a point with the frame's four borders, then turns the resulting flags into one zone.
 */
#include "hittest.h"

HitZone classifyHit(int x, int y, const PanelRect &frame)
{
    // No outer limit: points beyond the frame count as border too.
    const bool top = y < frame.top + sizingBorder;
    const bool bottom = y > frame.bottom - sizingBorder;
    const bool left = x < frame.left + sizingBorder;
    const bool right = x > frame.right - sizingBorder;

    if (top && left)
        return HitZone::TopLeft;
    if (top && right)
        return HitZone::TopRight;
    if (bottom && left)
        return HitZone::BottomLeft;
    if (bottom && right)
        return HitZone::BottomRight;
    // Tested before the corners, this would claim a point 5 pixels inside both top and left.
    if (top)
        return HitZone::Top;
    if (bottom)
        return HitZone::Bottom;
    if (left)
        return HitZone::Left;
    if (right)
        return HitZone::Right;
    return HitZone::Caption;
}
