/* A pointer for a wlroots compositor's headless seat, which has none of its own, through the virtual-pointer
 * protocol. It reads one step a line from standard input and answers "ok" once the compositor has handled it
 * (and a moment later, for the client under the pointer), so that the device stays for the whole conversation:
 *   move X Y | press left|right | release left|right | click left|right | layout W H
 * X and Y are pixels of the layout, 1280x800 (the sessions' size) until "layout" gives another. */
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

enum { settleMs = 60 };
// The layout's size, which "layout W H" changes when a test adds an output.
static uint32_t layoutWidth = 1280;
static uint32_t layoutHeight = 800;

struct globals {
    struct zwlr_virtual_pointer_manager_v1 *manager;
    struct wl_seat *seat;
};

static void noteGlobal(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t version)
{
    struct globals *found = data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        found->manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !found->seat)
        found->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void forgetGlobal(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {noteGlobal, forgetGlobal};

static uint32_t nowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static void sleepMs(long ms)
{
    struct timespec span = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&span, NULL);
}

static int buttonCode(const char *name)
{
    if (strcmp(name, "left") == 0)
        return BTN_LEFT;
    if (strcmp(name, "right") == 0)
        return BTN_RIGHT;
    return -1;
}

// One step; false when the line is not one.
static bool perform(struct wl_display *display, struct zwlr_virtual_pointer_v1 *pointer, const char *line)
{
    char verb[16];
    char name[16];
    int x = 0;
    int y = 0;
    if (sscanf(line, "layout %d %d", &x, &y) == 2 && x > 0 && y > 0) {
        layoutWidth = (uint32_t)x;
        layoutHeight = (uint32_t)y;
        return true;
    }
    if (sscanf(line, "move %d %d", &x, &y) == 2) {
        zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), (uint32_t)x, (uint32_t)y, layoutWidth,
                                                layoutHeight);
    } else if (sscanf(line, "%15s %15s", verb, name) == 2 && buttonCode(name) >= 0) {
        const uint32_t button = (uint32_t)buttonCode(name);
        const bool press = strcmp(verb, "press") == 0 || strcmp(verb, "click") == 0;
        const bool release = strcmp(verb, "release") == 0 || strcmp(verb, "click") == 0;
        if (!press && !release)
            return false;
        if (press) {
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
            if (release) {
                zwlr_virtual_pointer_v1_frame(pointer);
                wl_display_roundtrip(display);
                sleepMs(settleMs);
            }
        }
        if (release)
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
        return false;
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
    sleepMs(settleMs);
    return true;
}

int main(void)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fputs("pointer: no Wayland display\n", stderr);
        return 1;
    }
    struct globals found = {NULL, NULL};
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &found);
    wl_display_roundtrip(display);
    if (!found.manager) {
        fputs("pointer: the compositor offers no virtual pointer\n", stderr);
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(found.manager, found.seat);
    wl_display_roundtrip(display);
    puts("ready");
    fflush(stdout);

    char line[128];
    int status = 0;
    while (fgets(line, sizeof line, stdin)) {
        if (!perform(display, pointer, line)) {
            fprintf(stderr, "pointer: not a step: %s", line);
            status = 2;
            break;
        }
        puts("ok");
        fflush(stdout);
    }

    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(found.manager);
    if (found.seat)
        wl_seat_destroy(found.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return status;
}
