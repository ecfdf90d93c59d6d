#include "conversionbounds.h"

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// An address sanitizer maps terabytes of shadow memory as private data, so a sanitized build (for checking the
// converter, never shipped) can neither take the data limit nor read its own use against the bound.
#if defined(__SANITIZE_ADDRESS__)
void capProcessMemory(qint64) {}
qint64 processMemoryBytes() { return 0; }
#else
void capProcessMemory(qint64 bytes)
{
    // The data limit counts the heap and private writable mappings, what libical and Qt allocate, but not the
    // address space that merely is reserved (glibc reserves 64 MiB per thread arena).
    const rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_DATA, &limit);
}

qint64 processMemoryBytes()
{
    // The sixth field of statm is the data segment and stack in pages: the size the data limit counts.
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages[6] = {};
    const int read = std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2],
                                 &pages[3], &pages[4], &pages[5]);
    std::fclose(statm);
    return read == 6 ? qint64(pages[5]) * sysconf(_SC_PAGESIZE) : 0;
}
#endif
