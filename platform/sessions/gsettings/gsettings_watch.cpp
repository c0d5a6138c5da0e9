// SPDX-License-Identifier: MIT
// Watching a desktop: a main loop of its own on this thread, with the
// "changed" signal of each schema the desktop's table maps (the settings
// backend delivers a change made by any process to it) and the platform's
// wake descriptor, which is readable when the platform ends the watch.
#include <glib-unix.h>

#include <cstring>

#include "gsettings_desktop.h"

namespace gsettings {
namespace {

struct Watching {
    const DesktopMap *map;
    int (*changed)(void *data);
    void *data;
    GMainLoop *loop;
};

void tell(Watching &watching) {
    if (watching.changed(watching.data) != 0) g_main_loop_quit(watching.loop);
}

bool mapped(const DesktopMap &map, const char *key) {
    for (size_t i = 0; i < map.rowCount; ++i)
        if (std::strcmp(map.rows[i].key, key) == 0) return true;
    return false;
}

void onChanged(GSettings *, const gchar *key, gpointer data) {
    auto &watching = *static_cast<Watching *>(data);
    if (key && mapped(*watching.map, key)) tell(watching);
}

gboolean onWake(gint, GIOCondition, gpointer data) {
    tell(*static_cast<Watching *>(data));
    return G_SOURCE_CONTINUE;
}

}  // namespace

HIDStatus Desktop::watch(int wakeFd, int (*changed)(void *data), void *data) {
    // As for a read: a bus that cannot be reached leaves the watch to the
    // changes dconf's database file shows.
    reachBus();
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Watching watching{&map_, changed, data, g_main_loop_new(context, FALSE)};
    {
        // Made while the context is this thread's default, so that their
        // signals are delivered to this loop.
        SettingsPtr settings[2];
        gulong handlers[2] = {};
        for (Schema schema : kSchemas) {
            settings[int(schema)] = settingsOf(schema);
            handlers[int(schema)] = g_signal_connect(settings[int(schema)].get(), "changed",
                                                     G_CALLBACK(onChanged), &watching);
            // GSettings reports changes only of keys it has been asked for.
            for (size_t i = 0; i < map_.rowCount; ++i)
                if (map_.rows[i].schema == schema && holds(map_.rows[i].setting))
                    g_variant_unref(
                        g_settings_get_value(settings[int(schema)].get(), map_.rows[i].key));
        }
        GSource *wake = nullptr;
        if (wakeFd >= 0) {
            wake = g_unix_fd_source_new(wakeFd, G_IO_IN);
            g_source_set_callback(wake, G_SOURCE_FUNC(onWake), &watching, nullptr);
            g_source_attach(wake, context);
        }
        g_main_loop_run(watching.loop);
        if (wake) {
            g_source_destroy(wake);
            g_source_unref(wake);
        }
        for (Schema schema : kSchemas)
            g_signal_handler_disconnect(settings[int(schema)].get(), handlers[int(schema)]);
    }
    // Whatever the settings left queued on the context goes with it.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_loop_unref(watching.loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return HID_STATUS_SUCCESS;
}

}  // namespace gsettings
