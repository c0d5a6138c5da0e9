// SPDX-License-Identifier: MIT
// The object runtime: the root class, registration and its rules, lookups,
// and the class name an object reports.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <hidprefs/platform/object_runtime.h>

// Classes of this program, known to C++ by these plain names.
class Kettle : public Object {};
class Unlisted : public Object {};

namespace {

const ObjectOperation kOneOperation[] = {{"ping", ObjectOperationInstance, "void (void)"}};

ObjectClassInfo classInfo(const char *name, const char *base = "Object",
                          size_t size = sizeof(Object)) {
    return {name, base, size, kOneOperation, 1};
}

// Every registered class, in registration order.
std::vector<std::string> registeredNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < objectRuntimeClassCount(); ++i)
        names.emplace_back(objectRuntimeClassAt(i)->name);
    return names;
}

TEST(ObjectRuntime, RootClassIsAlwaysKnownAndFirst) {
    const ObjectClassInfo *root = objectRuntimeLookupClass("Object");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "Object");
    EXPECT_EQ(root->baseName, nullptr);
    EXPECT_EQ(root->instanceSize, sizeof(Object));
    EXPECT_GE(objectRuntimeClassCount(), 1u);
    EXPECT_EQ(objectRuntimeClassAt(0), root);
    EXPECT_EQ(objectRuntimeClassAt(objectRuntimeClassCount()), nullptr);
    EXPECT_EQ(objectRuntimeLookupClass("NoSuchClass"), nullptr);
    EXPECT_EQ(objectRuntimeLookupClass(nullptr), nullptr);
    EXPECT_EQ(objectRuntimeLookupClass("object"), nullptr) << "names are case-sensitive";
}

TEST(ObjectRuntime, RefusesInvalidClassesAndChangesNothing) {
    const ObjectOperation badKind[] = {{"ping", 3, "void (void)"}};
    const ObjectOperation noName[] = {{nullptr, ObjectOperationClass, "void (void)"}};
    struct Case {
        const char *what;
        ObjectClassInfo info;
    } cases[] = {
        {"no name", classInfo(nullptr)},
        {"empty name", classInfo("")},
        {"no base", classInfo("Rootless", nullptr)},
        {"unknown base", classInfo("Orphan", "NoSuchBase")},
        {"smaller than its base", classInfo("Shrunk", "Object", sizeof(Object) - 1)},
        {"operations missing", {"Hollow", "Object", sizeof(Object), nullptr, 2}},
        {"operation of no kind", {"Odd", "Object", sizeof(Object), badKind, 1}},
        {"operation without a name", {"Nameless", "Object", sizeof(Object), noName, 1}},
        {"the root again", classInfo("Object")},
    };
    const size_t before = objectRuntimeClassCount();
    EXPECT_FALSE(objectRuntimeRegisterClass(nullptr));
    for (const auto &c : cases) {
        EXPECT_FALSE(objectRuntimeRegisterClass(&c.info)) << c.what;
        if (c.info.name && std::strcmp(c.info.name, "Object") != 0) {
            EXPECT_EQ(objectRuntimeLookupClass(c.info.name), nullptr) << c.what;
        }
    }
    EXPECT_EQ(objectRuntimeClassCount(), before);
    EXPECT_EQ(objectRuntimeLookupClass("Object")->baseName, nullptr);
}

TEST(ObjectRuntime, KeepsItsOwnCopyOfARegisteredClass) {
    // The caller's storage is overwritten afterwards, as when the library
    // that registered a class is unloaded.
    char name[] = "Lamp";
    char opName[] = "brightness";
    char signature[] = "float (void)";
    ObjectOperation ops[] = {{"create", ObjectOperationClass, nullptr},
                             {opName, ObjectOperationInstance, signature}};
    ObjectClassInfo info = {name, "Object", sizeof(Object) + 8, ops, 2};
    const size_t before = objectRuntimeClassCount();
    ASSERT_TRUE(objectRuntimeRegisterClass(&info));
    std::memset(name, 'x', sizeof name - 1);
    std::memset(opName, 'x', sizeof opName - 1);
    std::memset(signature, 'x', sizeof signature - 1);
    ops[0] = {"gone", ObjectOperationInstance, "gone"};

    const ObjectClassInfo *lamp = objectRuntimeLookupClass("Lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_NE(lamp, &info);
    EXPECT_STREQ(lamp->name, "Lamp");
    EXPECT_STREQ(lamp->baseName, "Object");
    EXPECT_EQ(lamp->instanceSize, sizeof(Object) + 8);
    ASSERT_EQ(lamp->operationCount, 2u);
    EXPECT_STREQ(lamp->operations[0].name, "create");
    EXPECT_EQ(lamp->operations[0].kind, ObjectOperationClass);
    EXPECT_EQ(lamp->operations[0].signature, nullptr);
    EXPECT_STREQ(lamp->operations[1].name, "brightness");
    EXPECT_EQ(lamp->operations[1].kind, ObjectOperationInstance);
    EXPECT_STREQ(lamp->operations[1].signature, "float (void)");
    EXPECT_EQ(objectRuntimeClassCount(), before + 1);
    EXPECT_EQ(objectRuntimeClassAt(before), lamp);

    // A class may derive from any registered class, and must hold its base.
    ObjectClassInfo desk = classInfo("DeskLamp", "Lamp", sizeof(Object) + 8);
    EXPECT_TRUE(objectRuntimeRegisterClass(&desk));
    ObjectClassInfo tiny = classInfo("TinyLamp", "Lamp", sizeof(Object));
    EXPECT_FALSE(objectRuntimeRegisterClass(&tiny));
}

TEST(ObjectRuntime, RegisteringANameTwiceKeepsTheFirst) {
    ObjectClassInfo first = classInfo("Chime", "Object", sizeof(Object));
    ObjectClassInfo second = {"Chime", "Object", sizeof(Object) + 16, nullptr, 0};
    ASSERT_TRUE(objectRuntimeRegisterClass(&first));
    const ObjectClassInfo *kept = objectRuntimeLookupClass("Chime");
    const size_t count = objectRuntimeClassCount();
    EXPECT_FALSE(objectRuntimeRegisterClass(&second));
    EXPECT_EQ(objectRuntimeLookupClass("Chime"), kept);
    EXPECT_EQ(kept->instanceSize, sizeof(Object));
    EXPECT_EQ(kept->operationCount, 1u);
    EXPECT_EQ(objectRuntimeClassCount(), count);
}

TEST(ObjectRuntime, ConcurrentRegistrationsEachLandOnce) {
    constexpr int kThreads = 8;
    constexpr int kClassesPerThread = 50;
    // Every thread registers the same names: each must be taken by exactly one.
    std::vector<std::string> names;
    for (int i = 0; i < kClassesPerThread; ++i) names.push_back("Racer" + std::to_string(i));
    std::atomic<int> accepted{0};
    std::atomic<bool> go{false};
    const size_t before = objectRuntimeClassCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (const auto &name : names) {
                ObjectClassInfo info = classInfo(name.c_str());
                if (objectRuntimeRegisterClass(&info)) ++accepted;
                EXPECT_NE(objectRuntimeLookupClass(name.c_str()), nullptr);
                objectRuntimeClassAt(objectRuntimeClassCount() - 1);
            }
        });
    go = true;
    for (auto &t : threads) t.join();
    EXPECT_EQ(accepted.load(), kClassesPerThread);
    EXPECT_EQ(objectRuntimeClassCount(), before + kClassesPerThread);
    std::vector<std::string> all = registeredNames();
    for (const auto &name : names) EXPECT_EQ(std::count(all.begin(), all.end(), name), 1) << name;
}

TEST(ObjectRuntime, ClassNameIsTheRegisteredNameOfTheDynamicClass) {
    ObjectClassInfo kettleClass = classInfo("Kettle");
    ASSERT_TRUE(objectRuntimeRegisterClass(&kettleClass));
    Object *plain = new Object();
    Object *kettle = new Kettle();
    EXPECT_STREQ(plain->className(), "Object");
    EXPECT_STREQ(kettle->className(), "Kettle");
    EXPECT_EQ(kettle->className(), objectRuntimeLookupClass("Kettle")->name);
    EXPECT_EQ(kettle->className(), kettle->className());
    delete kettle;
    delete plain;

    // A class nobody registered reports its own name all the same, and once
    // registered, the registry's.
    Unlisted unlisted;
    EXPECT_STREQ(unlisted.className(), "Unlisted");
    ObjectClassInfo unlistedClass = classInfo("Unlisted");
    ASSERT_TRUE(objectRuntimeRegisterClass(&unlistedClass));
    EXPECT_EQ(unlisted.className(), objectRuntimeLookupClass("Unlisted")->name);
}

}  // namespace
