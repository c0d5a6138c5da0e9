// SPDX-License-Identifier: MIT
// A settings panel's whole apply (every trackpad setting, the typing filter,
// the click time) through the library under the GNOME session, against the
// same writes made with GSettings and one g_settings_sync(), in one process
// on the session bus it is given. The two take turns, each apply changing
// every value; prints one JSON line with the median seconds of either side
// and whether the library's writes showed through GSettings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gio/gio.h>
#include <hidprefs/hidprefs.h>

namespace {

constexpr char kTouchpad[] = "org.gnome.desktop.peripherals.touchpad";
constexpr char kMouse[] = "org.gnome.desktop.peripherals.mouse";

struct Panel {
    int tap, scroll, rightClick, typingFilter, ignoreWithMouse;
    double clickTime;
};

// Every value differs between the two, so that each apply changes them all.
constexpr Panel kPanels[] = {{3, 2, 1, 1, 1, 0.3}, {0, 0, 0, 0, 0, 0.5}};

void applyThroughLibrary(const Panel &panel) {
    setTrackpadBehavior(panel.tap, panel.scroll, panel.rightClick);
    setIgnoreTrackWhileTypingBehavior(panel.typingFilter);
    setIgnoreTrackpadIfMousePresent(panel.ignoreWithMouse);
    setDoubleClickThresholdLevel(panel.clickTime);
}

void applyThroughGSettings(GSettings *touchpad, GSettings *mouse, const Panel &panel) {
    g_settings_set_boolean(touchpad, "tap-to-click", panel.tap > 0);
    g_settings_set_boolean(touchpad, "tap-and-drag", panel.tap > 1);
    g_settings_set_boolean(touchpad, "tap-and-drag-lock", panel.tap > 2);
    g_settings_set_boolean(touchpad, "two-finger-scrolling-enabled", panel.scroll > 0);
    g_settings_set_string(touchpad, "click-method", panel.rightClick ? "fingers" : "default");
    g_settings_set_boolean(touchpad, "disable-while-typing", panel.typingFilter != 0);
    g_settings_set_string(touchpad, "send-events",
                          panel.ignoreWithMouse ? "disabled-on-external-mouse" : "enabled");
    g_settings_set_int(mouse, "double-click", int(std::lround(panel.clickTime * 1000)));
    g_settings_sync();
}

// What a panel's main loop would have handled between two applies.
void drainEvents() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Apply>
double timed(Apply apply) {
    auto start = std::chrono::steady_clock::now();
    apply();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    int repeats = argc > 1 ? std::atoi(argv[1]) : 0;
    if (repeats < 2) {
        std::fprintf(stderr, "usage: %s REPEATS (2 or more)\n", argv[0]);
        return 2;
    }
    GSettings *touchpad = g_settings_new(kTouchpad);
    GSettings *mouse = g_settings_new(kMouse);

    // The first apply of each side loads and connects what the later ones use.
    applyThroughLibrary(kPanels[1]);
    applyThroughGSettings(touchpad, mouse, kPanels[1]);
    drainEvents();

    // The first apply of a turn writes one panel and the second the other,
    // so that each changes every value the one before it left; which side
    // goes first alternates.
    std::vector<double> library, peer;
    auto throughLibrary = [&](const Panel &panel) {
        library.push_back(timed([&] { applyThroughLibrary(panel); }));
        drainEvents();
    };
    auto throughGSettings = [&](const Panel &panel) {
        peer.push_back(timed([&] { applyThroughGSettings(touchpad, mouse, panel); }));
        drainEvents();
    };
    for (int i = 0; i < repeats; ++i) {
        if (i % 2 == 0) {
            throughLibrary(kPanels[0]);
            throughGSettings(kPanels[1]);
        } else {
            throughGSettings(kPanels[0]);
            throughLibrary(kPanels[1]);
        }
    }

    // The second panel is held now; one more apply through the library, of
    // the first, must show through GSettings, or the library's side did no
    // work.
    const Panel &check = kPanels[0];
    applyThroughLibrary(check);
    drainEvents();
    bool ok = g_settings_get_boolean(touchpad, "tap-to-click") == (check.tap > 0) &&
              g_settings_get_boolean(touchpad, "disable-while-typing") == (check.typingFilter != 0) &&
              g_settings_get_int(mouse, "double-click") == int(std::lround(check.clickTime * 1000));
    std::printf("{\"command\": %.9f, \"peer\": %.9f, \"ok\": %s}\n", median(library), median(peer),
                ok ? "true" : "false");
    g_object_unref(mouse);
    g_object_unref(touchpad);
    return ok ? 0 : 1;
}
