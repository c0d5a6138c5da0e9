// SPDX-License-Identifier: MIT
// `hidprefs keyboard-type`: record a keyboard's type and look it up, saying
// which scope of the preference store holds it, or why none took it.
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <hidprefs/hidprefs.h>
#include <hidprefs/platform/preferences.h>

#include "commands.h"
#include "output.h"
#include "record_paths.h"

namespace hidcli {
namespace {

namespace fs = std::filesystem;

// Application and key under which both commands find the recorded types: a dictionary from
// keyboard name to type, read separately for the machine-wide and the per-user scope of the
// current host.
const PropertyConstantString kApplication = PROPERTY_CONSTANT_STRING_INIT("com.zorla.keyboardtype");
const PropertyConstantString kTypesKey = PROPERTY_CONSTANT_STRING_INIT("keyboardtype");

// Serves both as the dictionary key and as the name shown to people, so changing the format would
// make entryIn miss existing records. The ids 1452, 591 and 0 give "1452-591-0".
std::string keyboardName(KeyboardId id) {
    return std::to_string(id.id1) + "-" + std::to_string(id.id2) + "-" + std::to_string(id.id3);
}

// The type `scope` records for the keyboard, null when none.
Json entryIn(PropertyValueRef scope, KeyboardId id) {
    OwnedValue types(preferencesCopyValue(PROPERTY_CONSTANT_STRING_REF(kTypesKey),
                                          PROPERTY_CONSTANT_STRING_REF(kApplication), scope,
                                          CurrentHost));
    // A missing value and one that is not a dictionary both read as no record, so callers see null
    // for either.
    if (!types || !isDictionary(types.get())) return nullptr;
    OwnedValue identity(createString(keyboardName(id).c_str()));
    if (!identity) return nullptr;
    // The entry is not wrapped in an OwnedValue; it is converted to Json while `types`, which
    // holds it, is still in scope.
    PropertyValueRef entry = dictionaryGetValue(types.get(), identity.get());
    return entry ? valueToJson(entry) : Json(nullptr);
}

// A string is returned bare because dump would put quotes around it; a number such as 40 becomes
// "40".
std::string typeText(const Json &type) {
    return type.is_string() ? type.get<std::string>() : type.dump();
}

// Why a record in `file` could not be written, as far as the folders show.
std::string whyNotWritten(const std::string &file) {
    if (file.empty() || file.front() == '<') return "the store has no place for it";
    // Climbs to the nearest folder that exists, since that is where creating the missing ones
    // would have to begin: if /var/lib/hidprefs is absent, /var/lib is examined.
    fs::path at = fs::path(file).parent_path();
    struct stat info {};
    while (!at.empty() && at != at.root_path() && lstat(at.c_str(), &info) != 0)
        at = at.parent_path();
    // Asked again because the loop stops at the root without calling lstat on it, which leaves
    // `info` describing nothing. An empty path fails here.
    if (lstat(at.c_str(), &info) != 0) return "the store did not keep it";
    std::string name = at.string();
    if (!S_ISDIR(info.st_mode)) return name + " is not a folder";
    struct statvfs volume {};
    // When statvfs fails, `volume` stays zeroed and its f_bavail of 0 would pass for a full disk,
    // so both volume tests depend on `known`. The read-only test precedes access, which fails on
    // such a volume too and would blame permissions.
    bool known = statvfs(name.c_str(), &volume) == 0;
    if (known && (volume.f_flag & ST_RDONLY)) return name + " is on a read-only file system";
    if (access(name.c_str(), W_OK | X_OK) != 0) return "no permission to write in " + name;
    if (known && volume.f_bavail == 0) return "the disk holding " + name + " is full";
    // 022 covers the write bits of group and others: mode 0775 leaves 020 and is reported, 0755
    // leaves 0. The owner must be root or the effective user.
    if ((info.st_mode & 022) != 0 || (info.st_uid != 0 && info.st_uid != geteuid()))
        return name + " could be changed by another user, so the store does not write there";
    return "the store did not keep it (" + name + ")";
}

}  // namespace

// Takes no result from the write itself: it reads both scopes before and after and works out from
// the four entries what happened. Success means that either scope now holds the wanted type,
// whether new or old, except when the machine-wide record cannot be read.
int recordKeyboardType(int32_t type, KeyboardId id) {
    const Json wanted = type;
    // Has to be read before the write: only an entry that was null here and equals `wanted`
    // afterwards can be reported as recorded by this run.
    const Json machineBefore = entryIn(AnyUser, id), userBefore = entryIn(CurrentUser, id);
    writeKeyboardType(type, id.id1, id.id2, id.id3);
    const Json machine = entryIn(AnyUser, id), user = entryIn(CurrentUser, id);
    RecordPaths paths = recordPaths(kKeyboardTypeApplication);
    std::string name = "keyboard " + keyboardName(id);
    std::string asked = "type " + std::to_string(type);

    // A machine-wide record that is there but cannot be read now (an I/O
    // error, memory or descriptors running out: the store said which) may
    // hold this keyboard's type, which a lookup would answer first; so what
    // the keyboard's type is cannot be told, whatever this user's record took.
    if (machine != wanted &&
        !preferencesSynchronize(PROPERTY_CONSTANT_STRING_REF(kApplication), AnyUser, CurrentHost)) {
        // Names the user's record only if this run filled it; the command fails either way.
        std::string took = user == wanted && userBefore.is_null()
                               ? "; this user's record took it (" + paths.perUser + ")"
                               : std::string();
        return fail(asked + " of " + name + " is not confirmed: the machine-wide record " +
                    paths.machineWide + " cannot be read now" + took);
    }
    if (machine == wanted && machineBefore.is_null()) {
        std::cout << name << ": " << asked << " recorded machine-wide (" << paths.machineWide << ")\n";
        return kExitOk;
    }
    if (user == wanted && userBefore.is_null()) {
        std::cout << name << ": " << asked << " recorded for this user (" << paths.perUser << ")";
        // Equality here means the machine-wide entry was there before the write, since a new one
        // has already returned above.
        if (machine == wanted)
            std::cout << "; machine-wide it was " << asked << " already";
        else if (!machine.is_null())
            std::cout << "; machine-wide it stays type " << typeText(machine)
                      << ", which a lookup answers first (a record is never changed)";
        else
            std::cout << "; the machine-wide record did not take it: "
                      << whyNotWritten(paths.machineWide);
        std::cout << '\n';
        return kExitOk;
    }
    // Neither scope went from empty to the wanted type, so a match is an earlier record. If both
    // match, the machine-wide one is named.
    if (machine == wanted || user == wanted) {
        std::cout << name << ": " << asked << " was recorded earlier "
                  << (machine == wanted ? "machine-wide" : "for this user") << " and stays\n";
        return kExitOk;
    }
    // An empty scope gets the reason its file could not be written, a filled one the type that
    // stands in the way. Asking for 40 where 41 is held machine-wide gives "machine-wide it
    // already is type 41".
    auto scopeText = [&](const char *scope, const Json &held, const std::string &path) {
        return std::string(scope) + (held.is_null() ? ": " + whyNotWritten(path)
                                                    : " it already is type " + typeText(held) +
                                                          " (a record is never changed)");
    };
    return fail(asked + " of " + name + " was not recorded: " +
                scopeText("machine-wide", machine, paths.machineWide) + "; " +
                scopeText("for this user", user, paths.perUser));
}

// The lookup returns a type without its scope, so the scope is inferred by comparing that type
// with the machine-wide entry. If both scopes hold the same type, the answer is machine-wide.
int showKeyboardType(KeyboardId id, bool json) {
    OwnedValue recorded(copyKeyboardType(id.id1, id.id2, id.id3));
    Json type = recorded ? valueToJson(recorded.get()) : Json(nullptr);
    recorded.reset();
    // The lookup answers from the machine-wide record first.
    Json scope = type.is_null()                        ? Json(nullptr)
                 : entryIn(AnyUser, id) == type ? Json("machine-wide")
                                                       : Json("user");
    // For a keyboard without a record, both "type" and "scope" are printed as null, and the
    // command still ends with kExitOk.
    if (json) {
        printJson(Json{{"keyboard", {id.id1, id.id2, id.id3}}, {"type", type}, {"scope", scope}});
    } else {
        Table table;
        table.add("keyboard " + keyboardName(id),
                  type.is_null() ? "not recorded"
                                 : "type " + typeText(type) +
                                       (scope == "machine-wide" ? " (machine-wide)" : " (this user)"));
        table.print();
    }
    return kExitOk;
}

}  // namespace hidcli
