// SPDX-License-Identifier: MIT
// The exported vocabulary: the 18 constants against their table, that no
// operation of the library stores anything under them, the inert
// SoundSettings class and its entry in the object runtime.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/hidprefs.h>

namespace {

// Checks the exported constants against one table by three routes: the reference the program was
// linked to, the variable found by name, and the characters of the string. A further test runs the
// library's operations in a scratch store and searches the resulting files for the same texts; the
// last ones exercise SoundSettings directly and through its runtime entry. The table's order
// matters, because the layout test walks it expecting rising addresses. The scratch store must
// exist before the first library call in its test, since it works through environment variables.
struct ExportedConstant {
    const char *symbol;
    PropertyValueRef ref;  // as the program was linked to it
    const char *value;
};

// In the order the library lays them out.
const ExportedConstant kConstants[] = {
    {"KeyRepeatIntervalKey", KeyRepeatIntervalKey, "KeyRepeat"},
    {"DelayUntilRepeatKey", DelayUntilRepeatKey, "InitialKeyRepeat"},
    {"ModifierMappingKey", ModifierMappingKey, "com.zorla.keyboard.modifiermapping"},
    {"KelvorLockEnclosureStateKey", KelvorLockEnclosureStateKey,
     "com.zorla.kelvor.lockEnclosureState"},
    {"FNStateKey", FNStateKey, "com.zorla.keyboard.fnState"},
    {"MouseButtonClickBehaviorKey", MouseButtonClickBehaviorKey,
     "com.zorla.mouse.buttonClickBehavior"},
    {"SwapMouseButtonsStateKey", SwapMouseButtonsStateKey, "com.zorla.mouse.swapLeftRightButton"},
    {"IgnoreTrackpadIfMousePresentKey", IgnoreTrackpadIfMousePresentKey,
     "com.zorla.mouse.ignoreTrackpadIfMousePresent"},
    {"TrackPadEnableSecondaryClick", TrackPadEnableSecondaryClick,
     "com.zorla.trackpad.enableSecondaryClick"},
    {"TrackPadIgnoreTypingKey", TrackPadIgnoreTypingKey, "com.zorla.mouse.ignoreTypingFilter"},
    {"TrackPadScrollBehaviorKey", TrackPadScrollBehaviorKey, "com.zorla.trackpad.scrollBehavior"},
    {"TrackPadTapBehaviorKey", TrackPadTapBehaviorKey, "com.zorla.mouse.tapBehavior"},
    {"TrackPadScrollingKey", TrackPadScrollingKey, "com.zorla.trackpad.scrolling"},
    {"TrackPadScalingKey", TrackPadScalingKey, "com.zorla.trackpad.scaling"},
    {"ScrollWheelScalingKey", ScrollWheelScalingKey, "com.zorla.scrollwheel.scaling"},
    {"MouseScalingKey", MouseScalingKey, "com.zorla.mouse.scaling"},
    {"DoubleClickThresholdTimeKey", DoubleClickThresholdTimeKey,
     "com.zorla.mouse.doubleClickThreshold"},
    {"QVSoundSettingsChangedNotificationName", QVSoundSettingsChangedNotificationName,
     "com.zorla.sound.settingsChangedNotification"},
};
// Counted from the table, so a row added or dropped stops the build until the 18 is changed too.
// The test for distinct values takes it as the expected set size.
constexpr size_t kConstantCount = std::size(kConstants);
static_assert(kConstantCount == 18);

// The library as the dynamic linker loaded it for this program.
void *settingsLibrary() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so a second copy, with
    // other addresses than the linked ones, cannot slip in. Each successful call adds a reference,
    // which the caller gives back with dlclose.
    void *handle = dlopen("libhidprefs.so.1", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << dlerror();
    return handle;
}

// The exported variable `symbol`, looked up by name in the library.
PropertyValueRef const *exportedVariable(void *library, const char *symbol) {
    // dlsym yields the address of the variable, not what it holds, so the caller dereferences once
    // to get the string reference. A missing symbol gives null.
    return static_cast<PropertyValueRef const *>(dlsym(library, symbol));
}

TEST(ExportedConstants, MatchTheirTableCharacterForCharacter) {
    // The two sets catch different mistakes: `values` shrinks when two names carry the same text,
    // `refs` when two names share one object.
    std::set<std::string> values;
    std::set<PropertyValueRef> refs;
    for (const auto &c : kConstants) {
        ASSERT_NE(c.ref, nullptr) << c.symbol;
        EXPECT_TRUE(isString(c.ref)) << c.symbol;
        EXPECT_FALSE(isDictionary(c.ref) || isNumber(c.ref)) << c.symbol;
        const char *text = stringGetCString(c.ref);
        ASSERT_NE(text, nullptr) << c.symbol;
        EXPECT_STREQ(text, c.value) << c.symbol;
        values.insert(text);
        refs.insert(c.ref);
    }
    EXPECT_EQ(values.size(), kConstantCount) << "the values are pairwise different";
    EXPECT_EQ(refs.size(), kConstantCount);
}

TEST(ExportedConstants, EachNameGivesTheReferenceTheProgramIsLinkedTo) {
    void *library = settingsLibrary();
    ASSERT_NE(library, nullptr);
    for (const auto &c : kConstants) {
        // Through the name, as a caller that looks the symbol up sees it.
        PropertyValueRef const *variable = exportedVariable(library, c.symbol);
        ASSERT_NE(variable, nullptr) << c.symbol << " is not exported under that name";
        // Compares references, not text: another string object with the same characters would
        // fail.
        EXPECT_EQ(*variable, c.ref) << c.symbol;
    }
    dlclose(library);
}

TEST(ExportedConstants, RetainAndReleaseLeaveThemAlone) {
    for (const auto &c : kConstants) {
        // The releases outnumber the retains by 900, so an ordinarily counted string would be
        // freed long before the end. The constants must ignore the counting altogether.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(retainValue(c.ref), c.ref);
        for (int i = 0; i < 1000; ++i) releaseValue(c.ref);
        EXPECT_STREQ(stringGetCString(c.ref), c.value) << c.symbol;
        EXPECT_TRUE(isString(c.ref)) << c.symbol;
    }
    // Still usable as an ordinary key after all that.
    PropertyValueRef dict = createMutableDictionary(0);
    PropertyValueRef one = createNumber(1);
    dictionarySetValue(dict, MouseScalingKey, one);
    releaseValue(one);
    // A string made at run time from the same characters must find the entry stored under the
    // constant, so callers need not hold the exported reference itself.
    PropertyValueRef made = createString("com.zorla.mouse.scaling");
    EXPECT_TRUE(dictionaryContainsKey(dict, made));
    EXPECT_TRUE(valuesEqual(made, MouseScalingKey));
    releaseValue(made);
    releaseValue(dict);
    EXPECT_STREQ(stringGetCString(MouseScalingKey), "com.zorla.mouse.scaling");
}

TEST(ExportedConstants, AreLaidOutInTableOrder) {
    void *library = settingsLibrary();
    ASSERT_NE(library, nullptr);
    uintptr_t previousVariable = 0;
    uintptr_t previousString = 0;
    for (const auto &c : kConstants) {
        // Converted to integers because the language leaves the order of pointers to unrelated
        // objects unspecified.
        auto variable = reinterpret_cast<uintptr_t>(exportedVariable(library, c.symbol));
        auto string = reinterpret_cast<uintptr_t>(c.ref);
        // Starting from 0 makes the first comparison reject a null address as well, and the strict
        // order rules out two names at one address. The variables and the strings they refer to
        // are checked as two separate sequences.
        EXPECT_GT(variable, previousVariable) << c.symbol;
        EXPECT_GT(string, previousString) << c.symbol;
        previousVariable = variable;
        previousString = string;
    }
    dlclose(library);
}

// Fresh folders for the preference store's two roots and the local event
// system, in force for the test's process.
class ScratchStore {
public:
    ScratchStore() {
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer. `made` points
        // into that buffer, and root_ takes a copy before it goes.
        std::string pattern = (std::filesystem::temp_directory_path() / "hidprefs-exports-XXXXXX");
        const char *made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "cannot make a scratch folder";
        root_ = made ? made : "";
        machine_ = root_ / "machine";
        config_ = root_ / "config";
        events_ = root_ / "events";
        // The final 1 replaces any value already in the environment. The folders are only named
        // here, not created, so storeFiles has to cope with a root that does not exist.
        setenv("HIDPREFS_MACHINE_DIR", machine_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        setenv("HIDPREFS_EVENT_SYSTEM_DIR", events_.c_str(), 1);
        unsetenv("HIDPREFS_EVENT_SYSTEM");  // the local backend
    }
    ~ScratchStore() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would name the same folder, and whichever object was destroyed first would remove it
    // from under the other.
    ScratchStore(const ScratchStore &) = delete;
    ScratchStore &operator=(const ScratchStore &) = delete;

    // Every file of both store roots, whatever its depth.
    std::vector<std::filesystem::path> storeFiles() const {
        std::vector<std::filesystem::path> files;
        // The event system's folder is left out, as the claim under test is about the preference
        // store alone.
        for (const auto &top : {machine_, config_}) {
            std::error_code error;
            // A root nothing was written to is skipped, because the directory iterator would throw
            // on it.
            if (!std::filesystem::exists(top, error)) continue;
            for (const auto &entry : std::filesystem::recursive_directory_iterator(top))
                if (entry.is_regular_file()) files.push_back(entry.path());
        }
        return files;
    }

private:
    std::filesystem::path root_, machine_, config_, events_;
};

// Reads the bytes unchanged, whatever the file holds. A file that cannot be opened gives an empty
// string, not an error.
std::string contentsOf(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExportedConstants, NoOperationOfTheLibraryStoresUnderAnyOfTheKeys) {
    ScratchStore store;

    // Every operation, with arguments that make each one do its work.
    ASSERT_NE(getEVSHandle(), 0u) << "the local event system did not open";
    setTrackpadBehavior(3, 2, 1);
    setTrackpadTapBehavior(2);
    setIgnoreTrackWhileTypingBehavior(1);
    setIgnoreTrackpadIfMousePresent(1);
    setDoubleClickThresholdLevel(0.75);
    EXPECT_EQ(doubleClickThresholdLevel(), 0.75);
    EXPECT_EQ(QVSetMouseButtonClickBehavior(1), 0);
    EXPECT_EQ(QVMouseButtonClickBehavior(), 1);
    EXPECT_EQ(setKelvorLockEnclosureState(1), 0);
    // The test opens this connection itself and must close it, since the call that takes a
    // connection leaves it open.
    HIDConnection connection = openZuConnection();
    ASSERT_NE(connection, 0u);
    EXPECT_EQ(setKelvorLockEnclosureStateForConnection(0, connection), 0);
    serviceClose(connection);
    // The first argument is the type to record; the other three are passed again to the copy
    // below, which is how it finds this record.
    writeKeyboardType(40, 1452, 610, 1);
    PropertyValueRef type = copyKeyboardType(1452, 610, 1);
    // Starts at 0, so a read that stores nothing cannot pass for 40.
    int32_t recorded = 0;
    EXPECT_TRUE(numberGetValue(type, &recorded));
    EXPECT_EQ(recorded, 40);
    releaseValue(type);
    EXPECT_EQ(SoundSettings::sharedSoundSettings(), nullptr);
    // Saved with a changed volume on purpose: if the class stored anything, the search of the
    // files below would have something to find.
    SoundSettings settings;
    settings.load();
    settings.setMainVolume(0.25f);
    settings.save();
    EXPECT_EQ(settings.mainVolume(), 1.0f);

    // The keyboard type record is all that reached the store, and none of
    // the names is in any file of it.
    std::vector<std::filesystem::path> files = store.storeFiles();
    // Guards against an empty result: with no files at all the loop would check nothing and the
    // test would pass.
    bool keyboardTypeRecord = false;
    for (const auto &file : files) {
        const std::string name = file.filename().string();
        // Accepts a file whose name merely contains the domain, while the flag below is set by the
        // exact record name alone.
        EXPECT_TRUE(name.find("com.zorla.keyboardtype") != std::string::npos)
            << file << " belongs to another application";
        keyboardTypeRecord = keyboardTypeRecord || name == "com.zorla.keyboardtype.json";
        const std::string text = contentsOf(file);
        // Searches the raw text, so a name counts wherever it stands, as a key or inside a value.
        // One hit can report two rows: a file with \"InitialKeyRepeat\" also contains
        // \"KeyRepeat\".
        for (const auto &c : kConstants)
            EXPECT_TRUE(text.find(c.value) == std::string::npos)
                << c.symbol << " (\"" << c.value << "\") is in " << file;
    }
    EXPECT_TRUE(keyboardTypeRecord) << "the keyboard type was not written where it is scanned";
}

TEST(SoundSettings, MainVolumeIsAlwaysOne) {
    SoundSettings *settings = new SoundSettings();
    EXPECT_EQ(settings->mainVolume(), 1.0f) << "fresh instance";
    struct Step {
        const char *what;
        void (*apply)(SoundSettings *);
    } steps[] = {
        {"setMainVolume(0.25)", [](SoundSettings *s) { s->setMainVolume(0.25f); }},
        {"setMainVolume(0)", [](SoundSettings *s) { s->setMainVolume(0.0f); }},
        {"setMainVolume(-1)", [](SoundSettings *s) { s->setMainVolume(-1.0f); }},
        {"load", [](SoundSettings *s) { s->load(); }},
        {"save", [](SoundSettings *s) { s->save(); }},
        {"setMainVolume(0.25) then save and load",
         [](SoundSettings *s) {
             s->setMainVolume(0.25f);
             s->save();
             s->load();
         }},
    };
    // The steps pile up on one instance without a reset, so each also runs after the effects of
    // those before it.
    for (const auto &step : steps) {
        step.apply(settings);
        EXPECT_EQ(settings->mainVolume(), 1.0f) << "after " << step.what;
        // Another instance sees nothing of it either.
        SoundSettings other;
        EXPECT_EQ(other.mainVolume(), 1.0f) << "other instance after " << step.what;
    }
    // Through the base pointer the class must still give its own name, so the call has to be
    // dispatched to the derived class. Deleting it this way relies on a virtual destructor in
    // Object.
    Object *asObject = settings;
    EXPECT_STREQ(asObject->className(), "SoundSettings");
    delete asObject;
}

TEST(SoundSettings, HasNoSharedInstance) {
    // Asked more than once, because an instance made on demand might appear only on a later call.
    // The check after `instance` covers a constructor that would record itself as the shared one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SoundSettings::sharedSoundSettings(), nullptr);
    SoundSettings instance;
    instance.setMainVolume(0.5f);
    EXPECT_EQ(SoundSettings::sharedSoundSettings(), nullptr);
}

TEST(SoundSettings, IsRegisteredWithTheObjectRuntime) {
    const ObjectClassInfo *info = objectRuntimeLookupClass("SoundSettings");
    ASSERT_NE(info, nullptr) << "loading the library registers the class";
    EXPECT_STREQ(info->name, "SoundSettings");
    EXPECT_STREQ(info->baseName, "Object");
    EXPECT_EQ(info->instanceSize, sizeof(SoundSettings));
    // The same size as the base class means that SoundSettings adds no field, which fits a volume
    // that cannot be changed.
    EXPECT_EQ(info->instanceSize, objectRuntimeLookupClass("Object")->instanceSize);
    struct Expected {
        const char *name;
        int32_t kind;
    } expected[] = {{"sharedSoundSettings", ObjectOperationClass},
                    {"save", ObjectOperationInstance},
                    {"setMainVolume", ObjectOperationInstance},
                    {"mainVolume", ObjectOperationInstance},
                    {"load", ObjectOperationInstance}};
    // Asserted before the loop, which indexes both arrays up to this count. The order counts too,
    // as entries are compared position by position, with the one class operation first.
    ASSERT_EQ(info->operationCount, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(info->operations[i].name, expected[i].name) << i;
        EXPECT_EQ(info->operations[i].kind, expected[i].kind) << expected[i].name;
    }
    // A lookup by name returns a single entry and would hide a double registration, so the whole
    // list is walked and counted.
    size_t listed = 0;
    for (size_t i = 0; i < objectRuntimeClassCount(); ++i)
        if (std::strcmp(objectRuntimeClassAt(i)->name, "SoundSettings") == 0) ++listed;
    EXPECT_EQ(listed, 1u);
}

}  // namespace
