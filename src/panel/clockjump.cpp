/*
 * Compares how far the wall and monotonic clocks advanced between successive calls.
 */
#include "clockjump.h"

#include <QDateTime>

#include <cstdlib>

bool wallClockJumped(qint64 wallBefore, qint64 monotonicBefore, qint64 wallNow, qint64 monotonicNow)
{
    // The absolute value catches a clock set back as well as forward; exactly 5000 ms apart is no
    // jump.
    return std::llabs((wallNow - wallBefore) - (monotonicNow - monotonicBefore)) > clockJumpToleranceMs;
}

ClockJumpWatch::ClockJumpWatch() : lastWall(QDateTime::currentMSecsSinceEpoch())
{
    monotonic.start();
}

bool ClockJumpWatch::jumped()
{
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = monotonic.elapsed();
    const bool jump = wallClockJumped(lastWall, lastMonotonic, wall, elapsed);
    // Stored even after a jump, so one change is reported once.
    lastWall = wall;
    lastMonotonic = elapsed;
    return jump;
}
