#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// Between two looks the wall clock should advance exactly as far as the monotonic clock. When it does not by more
// than this, someone set it: NTP correcting a wrong clock at boot, a restored virtual machine, a hand-set clock,
// or a resume from suspend (the monotonic clock stands still while the machine sleeps). Late ticks of a busy
// machine move both clocks alike.
constexpr qint64 clockJumpToleranceMs = 5000;

bool wallClockJumped(qint64 wallBefore, qint64 monotonicBefore, qint64 wallNow, qint64 monotonicNow);

// Keeps the last look at both clocks, so each tick can ask whether the wall clock was set since the one before.
class ClockJumpWatch
{
public:
    ClockJumpWatch();

    // True when the wall clock was set since the last call (or since construction).
    bool jumped();

private:
    QElapsedTimer monotonic;
    qint64 lastWall;
    qint64 lastMonotonic = 0;
};
