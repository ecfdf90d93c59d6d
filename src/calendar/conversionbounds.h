#pragma once

#include <QtGlobal>

// A call into libical cannot be interrupted, and one call can run for minutes or take gigabytes on a rule that
// never matches. So the converter bounds its whole process from outside the work: past a bound the process ends
// at once, status 1, with one line on standard error. The panel runs each conversion in such a process.
constexpr int conversionSeconds = 10;
constexpr qint64 conversionMemoryBytes = 256 * 1024 * 1024;

// Starts the clock and the memory bound; from here on the process ends when either is passed. Once per process.
void boundConversion(int seconds, qint64 memoryBytes);

// The conversion is done: the time bound no longer applies, so a slow reader of the result (a pager, a full
// pipe) cannot cut it short. The memory cap stays.
void endConversionClock();

// The platform half (conversionbounds{unix,win32}.cpp).
// A hard cap on the memory the process can take; allocations past it fail.
void capProcessMemory(qint64 bytes);
// The memory the process holds now, as the cap counts it.
qint64 processMemoryBytes();
