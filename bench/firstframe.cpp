// Starts a program and reports how long it takes until the screen shows its countdown: the first moment the
// given screen rectangle holds two separate lines of dark text (title and remaining time). It watches the
// screen as the user sees it (the root window, which the compositing manager paints), through the X server's
// shared-memory image read, once per millisecond. The program under test is not told it is being watched.
//
//   bench_firstframe <x> <y> <width> <height> <frame.ppm> <program> [arguments...]
//
// Prints the milliseconds from just before the program's fork to the frame, or "timeout"; writes the frame
// it recognised to <frame.ppm> so a person can check what was on screen; stops the program before it exits.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int luminance(unsigned long pixel)
{
    return (((pixel >> 16) & 0xff) * 3 + ((pixel >> 8) & 0xff) * 6 + (pixel & 0xff)) / 10;
}

// Text is black; the panels' light fill over the grey desktop, their outline and the desktop are all far
// lighter. A row "has ink" when it holds a few dark pixels; a line of text is a run of such rows.
int textLines(XImage *image)
{
    const int darkBelow = 0x50;
    const int minDarkPixels = 2;
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image->height; ++y) {
        int dark = 0;
        for (int x = 0; x < image->width && dark < minDarkPixels; ++x)
            dark += luminance(XGetPixel(image, x, y)) < darkBelow;
        const bool ink = dark >= minDarkPixels;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    return lines;
}

void writePpm(XImage *image, const char *path)
{
    FILE *out = std::fopen(path, "wb");
    if (!out)
        return;
    std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                          static_cast<unsigned char>(pixel >> 8), static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s x y width height frame.ppm program [arguments...]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const char *framePath = argv[5];

    Display *display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "firstframe: no X display with shared-memory images\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    XShmSegmentInfo segment{};
    XImage *image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, &segment, width, height);
    segment.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr); // freed once both sides detach

    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[6], argv + 6);
        std::perror("firstframe: exec");
        _exit(127);
    }

    const double timeoutMs = 10000;
    bool found = false;
    bool exited = false;
    double elapsed = 0;
    while ((elapsed = nowMs() - start) < timeoutMs) {
        XShmGetImage(display, RootWindow(display, screen), image, x, y, AllPlanes);
        if (textLines(image) >= 2) {
            found = true;
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            exited = true;
            break;
        }
        usleep(1000);
    }

    if (found) {
        std::printf("%.1f\n", elapsed);
        writePpm(image, framePath);
    } else {
        std::printf("timeout\n");
    }
    if (!exited) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XCloseDisplay(display);
    return found ? 0 : 1;
}
