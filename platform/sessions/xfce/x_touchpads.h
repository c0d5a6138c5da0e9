// The X touchpads, through XInput 2: their names and the libinput driver's
// properties the mapping names.
#ifndef HIDPREFS_SESSIONS_XFCE_X_TOUCHPADS_H
#define HIDPREFS_SESSIONS_XFCE_X_TOUCHPADS_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace xfce {

using Items = std::vector<int32_t>;

struct Touchpad {
    std::string name;  // as the device reports it
    std::string node;  // its pointers node
    // The integer properties of the mapping the device carries, by X name.
    std::map<std::string, Items> properties;

    const Items *property(const char *name) const;
};

class XTouchpads {
public:
    // nullptr with the reason in `why` when there is no X display to reach or
    // it has no XInput 2.
    static std::unique_ptr<XTouchpads> open(std::string &why);
    ~XTouchpads();
    XTouchpads(const XTouchpads &) = delete;
    XTouchpads &operator=(const XTouchpads &) = delete;

    // The touchpads as the server has them now (devices come and go), one
    // per pointers node. std::nullopt when the server could not be asked.
    std::optional<std::vector<Touchpad>> list();

    // Whether a settings daemon owns the display's XSETTINGS, as xfsettingsd
    // does while it runs (and applies xfconf's changes to the devices).
    bool settingsDaemonRuns();

    // Whether the connection to the X server has broken.
    bool lost() const { return lost_; }

private:
    explicit XTouchpads(Display *display) : display_(display) {}
    static void onConnectionLost(Display *display, void *self);
    Display *display_;
    // The X server went away: the display answers nothing any more.
    bool lost_ = false;
};

}  // namespace xfce

#endif
