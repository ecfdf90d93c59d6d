// A pointer for KWin's headless session, through KWin's fake-input interface. Like the wlroots pointer, it reads
// one step a line from standard input and answers "ok" once KWin has handled it (and a moment later, for the
// client under the pointer), so that the device stays for the whole conversation:
//   move X Y | press left|right | release left|right | click left|right
// X and Y are global coordinates. Exits 1 when the compositor offers no fake input (KWin hides it from clients it
// has not authorised).
#include "kde-fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t leftButton = 0x110; // BTN_LEFT and BTN_RIGHT of linux/input-event-codes.h
constexpr uint32_t rightButton = 0x111;

void noteGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        *static_cast<org_kde_kwin_fake_input **>(data) = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
    }
}

void forgetGlobal(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {noteGlobal, forgetGlobal};

void settle(wl_display *display)
{
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

bool buttonNamed(const char *name, uint32_t *button)
{
    if (std::strcmp(name, "left") == 0)
        *button = leftButton;
    else if (std::strcmp(name, "right") == 0)
        *button = rightButton;
    else
        return false;
    return true;
}

// One step; false when the line is not one.
bool perform(wl_display *display, org_kde_kwin_fake_input *input, const char *line)
{
    double x = 0;
    double y = 0;
    char verb[16];
    char name[16];
    uint32_t button = 0;
    if (std::sscanf(line, "move %lf %lf", &x, &y) == 2) {
        org_kde_kwin_fake_input_pointer_motion_absolute(input, wl_fixed_from_double(x), wl_fixed_from_double(y));
    } else if (std::sscanf(line, "%15s %15s", verb, name) == 2 && buttonNamed(name, &button)) {
        const bool press = std::strcmp(verb, "press") == 0 || std::strcmp(verb, "click") == 0;
        const bool release = std::strcmp(verb, "release") == 0 || std::strcmp(verb, "click") == 0;
        if (!press && !release)
            return false;
        if (press)
            org_kde_kwin_fake_input_button(input, button, 1);
        if (press && release)
            settle(display);
        if (release)
            org_kde_kwin_fake_input_button(input, button, 0);
    } else {
        return false;
    }
    settle(display);
    return true;
}

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwinpointer: no Wayland display\n");
        return 1;
    }
    org_kde_kwin_fake_input *input = nullptr;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &input);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "kwinpointer: the compositor offers no fake input (version 3) to this client\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "Velmora tests", "drives the pointer in a test session");
    wl_display_roundtrip(display);
    std::puts("ready");
    std::fflush(stdout);

    char line[128];
    int status = 0;
    while (std::fgets(line, sizeof line, stdin)) {
        if (!perform(display, input, line)) {
            std::fprintf(stderr, "kwinpointer: not a step: %s", line);
            status = 2;
            break;
        }
        std::puts("ok");
        std::fflush(stdout);
    }

    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
