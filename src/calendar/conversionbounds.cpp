#include "conversionbounds.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

std::atomic<bool> converted{false};

[[noreturn]] void endPastBound(const char *why)
{
    std::fprintf(stderr, "velmora-ics: %s\n", why);
    std::fflush(stderr);
    std::_Exit(1); // no destructors: the thread in libical still runs and holds what they would free
}

[[noreturn]] void outOfMemory()
{
    endPastBound("the conversion needs more memory than its bound");
}

} // namespace

void boundConversion(int seconds, qint64 memoryBytes)
{
    // The hard cap sits above the bound the watchdog checks: the watchdog usually ends the process first with its
    // line; an allocation that fails in between still ends it with one, through the new-handler.
    capProcessMemory(memoryBytes + memoryBytes / 4);
    std::set_new_handler(outOfMemory);

    std::thread([seconds, memoryBytes] {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + std::chrono::seconds(seconds);
        while (steady_clock::now() < deadline) {
            if (converted)
                return;
            if (processMemoryBytes() > memoryBytes)
                outOfMemory();
            std::this_thread::sleep_for(milliseconds(20));
        }
        if (!converted)
            endPastBound("the conversion takes longer than its time bound");
    }).detach();
}

void endConversionClock()
{
    converted = true;
}
