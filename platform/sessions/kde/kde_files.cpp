// SPDX-License-Identifier: MIT
#include "kde_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <KConfig>
#include <KConfigGroup>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace kde {
namespace {

QString qtext(const std::string &text) { return QString::fromStdString(text); }

// The path must have at least one part, as front() is taken unchecked. {"Libinput", "Defaults",
// "Touchpad"} opens Libinput, then Defaults inside it, then Touchpad inside that.
KConfigGroup groupOf(KConfig &config, const GroupPath &path) {
    KConfigGroup group = config.group(qtext(path.front()));
    for (size_t i = 1; i < path.size(); ++i) group = group.group(qtext(path[i]));
    return group;
}

std::string fileType(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

}  // namespace

std::string groupLabel(const GroupPath &group) {
    std::string label;
    for (const std::string &part : group) label += "[" + part + "]";
    return label;
}

// No kdeglobals cascade into kcminputrc: each file is read as itself, with
// the system-wide copies under it.
ConfigFile::ConfigFile(const char *name)
    : name_(name),
      config_(std::make_unique<KConfig>(QString::fromUtf8(name), KConfig::CascadeConfig)) {}

// Defined here because unique_ptr needs the complete KConfig type to delete it, and the header
// only declares it.
ConfigFile::~ConfigFile() = default;

std::unique_ptr<ConfigFile> ConfigFile::open(const char *name, std::string *why) {
    // Every copy KConfig would read: the user's, then the system-wide ones.
    // stat() follows a symbolic link, so a link to a FIFO is refused too; a
    // copy that is not there (or under a folder that is not one) is simply
    // not read.
    std::vector<std::string> copies{pathOf(name)};
    for (const QString &folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        copies.push_back((folder + "/" + QString::fromUtf8(name)).toStdString());
    for (const std::string &copy : copies) {
        struct stat info {};
        if (stat(copy.c_str(), &info) != 0 || S_ISREG(info.st_mode)) continue;
        *why = std::string(name) + " at " + copy + " is " + fileType(info.st_mode) +
               ", not a regular file, so it is not opened";
        return nullptr;
    }
    return std::unique_ptr<ConfigFile>(new ConfigFile(name));
}

std::string ConfigFile::pathOf(const std::string &name) {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
            QString::fromStdString(name))
        .toStdString();
}

bool ConfigFile::hasKey(const GroupPath &group, const std::string &key) const {
    return groupOf(*config_, group).hasKey(qtext(key));
}

// hasKey is asked first so that a missing key gives nullopt and a key with an empty value gives
// "".
std::optional<std::string> ConfigFile::text(const GroupPath &group, const std::string &key) const {
    KConfigGroup found = groupOf(*config_, group);
    if (!found.hasKey(qtext(key))) return std::nullopt;
    return found.readEntry(qtext(key), QString()).toStdString();
}

std::optional<bool> ConfigFile::boolean(const GroupPath &group, const std::string &key) const {
    // Looked up only for presence: readEntry alone would turn a missing key into false.
    std::optional<std::string> value = text(group, key);
    if (!value) return std::nullopt;
    // KConfig's own reading of a boolean: true, on, yes or a non-zero number.
    return groupOf(*config_, group).readEntry(qtext(key), false);
}

std::optional<int> ConfigFile::number(const GroupPath &group, const std::string &key) const {
    std::optional<std::string> value = text(group, key);
    if (!value) return std::nullopt;
    bool ok = false;
    // The whole text must be a number that fits an int: " 2 " gives 2, while "2x" or an empty
    // value gives nullopt.
    int parsed = QString::fromStdString(*value).trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return parsed;
}

// Compares parsed values, not text, so a boolean entry of 1 holds for "on" as well as "true". A
// missing key never holds, even when the entry's value is 0.
bool ConfigFile::holds(const GroupPath &group, const Entry &entry) const {
    if (entry.boolean) {
        std::optional<bool> value = boolean(group, entry.key);
        return value && *value == (entry.value != 0);
    }
    std::optional<int> value = number(group, entry.key);
    return value && *value == entry.value;
}

bool ConfigFile::locked(const GroupPath &group, const std::string &key) const {
    return groupOf(*config_, group).isEntryImmutable(qtext(key));
}

// Only groups exactly three levels below Libinput are listed; a vendor without products, or a
// product without names, adds nothing.
std::vector<GroupPath> ConfigFile::deviceGroups() const {
    std::vector<GroupPath> groups;
    KConfigGroup input = config_->group("Libinput");
    for (const QString &vendor : input.groupList()) {
        if (vendor == QLatin1String("Defaults")) continue;
        KConfigGroup byVendor = input.group(vendor);
        for (const QString &product : byVendor.groupList()) {
            KConfigGroup byProduct = byVendor.group(product);
            for (const QString &name : byProduct.groupList()) {
                groups.push_back(
                    {"Libinput", vendor.toStdString(), product.toStdString(), name.toStdString()});
            }
        }
    }
    return groups;
}

void ConfigFile::write(const GroupPath &group, const Entry &entry) {
    KConfigGroup found = groupOf(*config_, group);
    if (entry.boolean) {
        // The comparison makes the argument a bool, which selects the overload that writes true or
        // false; passing the int would store 1 or 0.
        found.writeEntry(qtext(entry.key), entry.value != 0);
    } else {
        found.writeEntry(qtext(entry.key), entry.value);
    }
}

bool ConfigFile::writable(std::string *why) const {
    std::filesystem::path file(path());
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        *why = error.message();
        return false;
    }
    // The file is replaced, not written in place: the folder must take a new
    // one. KConfig also leaves a file the user may not write as it is.
    if (access(file.parent_path().c_str(), W_OK | X_OK) != 0 ||
        (access(file.c_str(), F_OK) == 0 && access(file.c_str(), W_OK) != 0)) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

bool ConfigFile::changed() const { return config_->isDirty(); }

bool ConfigFile::sync() { return config_->sync(); }

void ConfigFile::discard() { config_->markAsClean(); }

}  // namespace kde
