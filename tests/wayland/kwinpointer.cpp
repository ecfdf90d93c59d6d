// Moves KWin's pointer and presses its buttons through KWin's fake-input interface, the way a person would:
//   kwinpointer move X Y | press left|right | release left|right | click left|right ...
// X and Y are global coordinates; a move glides there in small steps, so that a drag in progress sees the way.
// Exits 1 when the compositor offers no fake input (KWin hides it from clients it has not authorised).
#include "kde-fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t leftButton = 0x110; // BTN_LEFT and BTN_RIGHT of linux/input-event-codes.h
constexpr uint32_t rightButton = 0x111;

struct Globals
{
    org_kde_kwin_fake_input *input = nullptr;
};

void noteGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        static_cast<Globals *>(data)->input = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
    }
}

void forgetGlobal(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registryListener = {noteGlobal, forgetGlobal};

// Each step reaches the compositor, and the program under the pointer has time to answer, before the next.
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

int usage()
{
    std::fprintf(stderr, "usage: kwinpointer move X Y | press BUTTON | release BUTTON | click BUTTON ...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwinpointer: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.input) {
        std::fprintf(stderr, "kwinpointer: the compositor offers no fake input (version 3) to this client\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(globals.input, "Velmora tests", "drives the pointer in a test session");

    double x = 0;
    double y = 0;
    bool placed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "move" && i + 2 < argc) {
            const double toX = std::atof(argv[++i]);
            const double toY = std::atof(argv[++i]);
            const int steps = placed ? 10 : 1;
            for (int s = 1; s <= steps; ++s) {
                org_kde_kwin_fake_input_pointer_motion_absolute(globals.input,
                                                                wl_fixed_from_double(x + (toX - x) * s / steps),
                                                                wl_fixed_from_double(y + (toY - y) * s / steps));
                settle(display);
            }
            x = toX;
            y = toY;
            placed = true;
            continue;
        }
        uint32_t button = 0;
        if (i + 1 >= argc || !buttonNamed(argv[i + 1], &button))
            return usage();
        ++i;
        if (step == "press" || step == "click") {
            org_kde_kwin_fake_input_button(globals.input, button, 1);
            settle(display);
        }
        if (step == "press") // a held button starts a move or resize: the window system takes it over first
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (step == "release" || step == "click") {
            org_kde_kwin_fake_input_button(globals.input, button, 0);
            settle(display);
        } else if (step != "press") {
            return usage();
        }
    }
    org_kde_kwin_fake_input_destroy(globals.input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
