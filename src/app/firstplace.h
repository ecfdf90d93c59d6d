#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a new panel of that size first comes up: the usual place near the top right of the free area, or, where
// that covers another panel, the next free slot below it, then in the columns to its left. The usual place when
// the free area has no slot left.
QPoint firstPlace(const QRect &available, const QSize &size, const QList<QRect> &taken);

// The places of every other panel the user has: saved ones, and, for one that has not saved its place yet,
// where it comes up.
QList<QRect> otherPanelPlaces(const QString &ownFolder, const QRect &available);

// A named panel without a saved place takes its first place now and saves it at once, so that panels started
// together do not all take the same one. Panels choose one after the other.
void claimFirstPlace(const QRect &available);
