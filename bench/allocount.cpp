// Counts a program's heap allocations from outside it: loaded with LD_PRELOAD, it counts every call of the C
// allocation functions (operator new ends in malloc) and, on SIGUSR2, writes the count so far as one line to
// the file named by ALLOCOUNT_FILE. compare.sh takes two readings in the steady state and divides by the ticks
// in between.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<unsigned long> allocations{0};
int reportFile = -1;

void report(int)
{
    // Only async-signal-safe calls here: format by hand, one write.
    char text[32];
    int end = sizeof text;
    text[--end] = '\n';
    unsigned long n = allocations.load(std::memory_order_relaxed);
    do {
        text[--end] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    if (write(reportFile, text + end, sizeof text - end) < 0)
        return;
}

__attribute__((constructor)) void start()
{
    const char *path = getenv("ALLOCOUNT_FILE");
    if (!path)
        return;
    reportFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    signal(SIGUSR2, report);
}

} // namespace

extern "C" {

void *malloc(size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

int posix_memalign(void **result, size_t alignment, size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    void *pointer = __libc_memalign(alignment, size);
    if (!pointer)
        return ENOMEM;
    *result = pointer;
    return 0;
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void *memalign(size_t alignment, size_t size) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

} // extern "C"
