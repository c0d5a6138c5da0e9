/* SPDX-License-Identifier: MIT */
// The X touchpads, through XInput 2: their names and the libinput driver's
// integer properties, as the server has them.
#ifndef HIDPREFS_SESSIONS_XDEVICES_X_TOUCHPADS_H
#define HIDPREFS_SESSIONS_XDEVICES_X_TOUCHPADS_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "x_display.h"

namespace xdevices {

using Items = std::vector<int32_t>;

// The driver gives this property only to devices that can tap: a touchpad.
// The settings go to those devices alone, so that a mouse's own scrolling is
// never switched by a trackpad setting.
constexpr char kTouchpadMarker[] = "libinput Tapping Enabled";

struct Property {
    Items items;
    int format = 8;  // 8, 16 or 32 bits an item, as the device declares it
};

struct Touchpad {
    int id = 0;        // the X device id
    std::string name;  // as the device reports it
    // The integer properties asked for that the device carries, by X name.
    std::map<std::string, Property> properties;

    const Items *property(const char *name) const;
};

class XTouchpads {
public:
    // nullptr with the reason in `why` when there is no X display to reach or
    // it has no XInput 2.
    static std::unique_ptr<XTouchpads> open(std::string &why);

    // The touchpads as the server has them now (devices come and go), with
    // those of `wanted` (X property names) they carry. std::nullopt when the
    // server could not be asked.
    std::optional<std::vector<Touchpad>> list(const std::set<std::string> &wanted);

    // Gives the touchpad's property `items`, in the format and item count it
    // declares (the server refuses another), and reads it back. The reason
    // when it did not take: the server's error (BadValue, BadMatch), or what
    // the device holds instead.
    std::optional<std::string> set(const Touchpad &touchpad, const std::string &property,
                                   const Items &items);

    // The window that owns the display's XSETTINGS selection, 0 when no
    // XSETTINGS manager runs.
    unsigned long xsettingsOwner();

    XDisplay &display() { return *display_; }
    bool lost() const { return display_->lost(); }

private:
    explicit XTouchpads(std::unique_ptr<XDisplay> display) : display_(std::move(display)) {}
    // The atom of each name `names` has, interned on the server only for the
    // names not already known; false when the server could not be asked.
    bool atomsOf(const std::set<std::string> &names, std::map<unsigned long, std::string> &atoms);

    std::unique_ptr<XDisplay> display_;
    // The atoms found so far: an atom lives as long as the server, so each is
    // asked for once; a name without one is asked again, as a device that
    // comes may bring it.
    std::map<std::string, unsigned long> known_;
};

// "1" or "1, 0, 0", as xinput prints them.
std::string itemsText(const Items &items);

}  // namespace xdevices

#endif
