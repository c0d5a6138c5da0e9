// SPDX-License-Identifier: MIT
// The object runtime: the root class and the registry of classes.
//
// The registry keeps its own copy of every class it is given, so what it lends
// stays valid for the whole process, even after the library that registered a
// class is unloaded. Entries are only ever added, and each sits at a fixed
// address once made, so a lent pointer needs no lock to be read. The registry
// itself is never destroyed: code that runs while the process exits may still
// ask an object for its class name.
#include <hidprefs/platform/object_runtime.h>

#include <cxxabi.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char kRootName[] = "Object";

const ObjectOperation kRootOperations[] = {
    {"className", ObjectOperationInstance, "const char * (void)"},
};

struct StoredClass {
    std::string name;
    std::string baseName;
    bool hasBase = false;
    std::vector<std::string> operationNames;
    std::vector<std::string> operationSignatures;
    std::vector<ObjectOperation> operations;
    ObjectClassInfo info{};
};

bool validOperation(const ObjectOperation &op) {
    return op.name != nullptr && op.name[0] != '\0' &&
           (op.kind == ObjectOperationClass || op.kind == ObjectOperationInstance);
}

class Registry {
public:
    Registry() {
        const ObjectClassInfo root = {kRootName, nullptr, sizeof(Object), kRootOperations,
                                      std::size(kRootOperations)};
        add(root);
    }

    bool registerClass(const ObjectClassInfo *info) {
        if (info == nullptr || info->name == nullptr || info->name[0] == '\0' ||
            info->baseName == nullptr)
            return false;
        if (info->operationCount > 0 && info->operations == nullptr) return false;
        for (size_t i = 0; i < info->operationCount; ++i)
            if (!validOperation(info->operations[i])) return false;
        std::lock_guard lock(mutex_);
        if (findLocked(info->name) != nullptr) return false;
        const StoredClass *base = findLocked(info->baseName);
        // A class holds at least what its base gives every instance.
        if (base == nullptr || info->instanceSize < base->info.instanceSize) return false;
        add(*info);
        return true;
    }

    const ObjectClassInfo *lookup(std::string_view name) {
        std::lock_guard lock(mutex_);
        const StoredClass *found = findLocked(name);
        return found != nullptr ? &found->info : nullptr;
    }

    size_t count() {
        std::lock_guard lock(mutex_);
        return classes_.size();
    }

    const ObjectClassInfo *at(size_t index) {
        std::lock_guard lock(mutex_);
        return index < classes_.size() ? &classes_[index]->info : nullptr;
    }

    // The registered name of a C++ type, or its plain C++ name when no class
    // of that name is registered (yet).
    const char *nameOf(const std::type_info &type) {
        std::lock_guard lock(mutex_);
        auto cached = registeredTypes_.find(type);
        if (cached != registeredTypes_.end()) return cached->second;
        const std::string &plain = plainName(type);
        if (const StoredClass *found = findLocked(plain)) {
            registeredTypes_.emplace(type, found->info.name);
            return found->info.name;
        }
        return plain.c_str();
    }

private:
    // Called with the lock held (or before the registry is shared). The copy
    // is made in full before it is published, so a failed allocation leaves
    // the registry as it was.
    void add(const ObjectClassInfo &info) {
        auto stored = std::make_unique<StoredClass>();
        stored->name = info.name;
        stored->hasBase = info.baseName != nullptr;
        if (stored->hasBase) stored->baseName = info.baseName;
        stored->operationNames.reserve(info.operationCount);
        stored->operationSignatures.reserve(info.operationCount);
        stored->operations.reserve(info.operationCount);
        for (size_t i = 0; i < info.operationCount; ++i) {
            const ObjectOperation &op = info.operations[i];
            stored->operationNames.emplace_back(op.name);
            stored->operationSignatures.emplace_back(op.signature ? op.signature : "");
        }
        // The strings are in place now; their texts no longer move.
        for (size_t i = 0; i < info.operationCount; ++i) {
            const ObjectOperation &op = info.operations[i];
            stored->operations.push_back({stored->operationNames[i].c_str(), op.kind,
                                          op.signature ? stored->operationSignatures[i].c_str()
                                                       : nullptr});
        }
        stored->info = {stored->name.c_str(), stored->hasBase ? stored->baseName.c_str() : nullptr,
                        info.instanceSize, stored->operations.data(), stored->operations.size()};
        classes_.reserve(classes_.size() + 1);
        byName_.emplace(stored->name, stored.get());
        classes_.push_back(std::move(stored));  // cannot throw: room was reserved
    }

    const StoredClass *findLocked(std::string_view name) const {
        auto found = byName_.find(name);
        return found != byName_.end() ? found->second : nullptr;
    }

    // The demangled name of `type`, kept for the life of the process.
    const std::string &plainName(const std::type_info &type) {
        auto known = plainNames_.find(type);
        if (known != plainNames_.end()) return known->second;
        int status = 0;
        char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
        std::free(demangled);
        return plainNames_.emplace(type, std::move(name)).first->second;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<StoredClass>> classes_;  // registration order
    std::unordered_map<std::string_view, const StoredClass *> byName_;
    std::unordered_map<std::type_index, const char *> registeredTypes_;
    std::unordered_map<std::type_index, std::string> plainNames_;
};

Registry &registry() {
    static Registry *const instance = new Registry();
    return *instance;
}

}  // namespace

extern "C" bool objectRuntimeRegisterClass(const ObjectClassInfo *info) {
    try {
        return registry().registerClass(info);
    } catch (const std::exception &) {
        return false;  // out of memory: the class stays unknown
    }
}

extern "C" const ObjectClassInfo *objectRuntimeLookupClass(const char *name) {
    if (name == nullptr) return nullptr;
    try {
        return registry().lookup(name);
    } catch (const std::exception &) {
        return nullptr;
    }
}

extern "C" size_t objectRuntimeClassCount(void) {
    try {
        return registry().count();
    } catch (const std::exception &) {
        return 0;
    }
}

extern "C" const ObjectClassInfo *objectRuntimeClassAt(size_t index) {
    try {
        return registry().at(index);
    } catch (const std::exception &) {
        return nullptr;
    }
}

Object::Object() = default;

Object::~Object() = default;

const char *Object::className() const {
    try {
        return registry().nameOf(typeid(*this));
    } catch (const std::exception &) {
        return kRootName;
    }
}
