// SPDX-License-Identifier: MIT
#include "lxqt_files.h"

#include <cstdlib>

#include <QSettings>
#include <QString>
#include <QUrl>

namespace lxqt {
namespace {

// Finds LXQt's two configuration files from the environment, builds the keys inside them, and
// reads and writes integers there through QSettings. settingKey() gives the key that
// writeIntegers() and readInteger() take, and filePath() picks the file. A write counts as done
// only when readInteger() finds the same number afterwards.
QString text(const std::string &s) { return QString::fromStdString(s); }

}  // namespace

std::string configFolder() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // A relative path is ignored as if unset: "/tmp/cfg" gives "/tmp/cfg/lxqt", while "cfg" falls
    // through to HOME.
    if (config && *config == '/') return std::string(config) + "/lxqt";
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/lxqt";
}

std::string fileName(File file) {
    if (file == File::Lxqt) return "lxqt.conf";
    const char *named = std::getenv("LXQT_SESSION_CONFIG");
    return std::string(named && *named ? named : "session") + ".conf";
}

std::string filePath(File file) { return configFolder() + "/" + fileName(file); }

std::string settingKey(const Row &row, const std::string &deviceName) {
    if (row.file != File::Session) return row.key;
    // QSettings splits keys at "/", so a slash in a device name must be encoded or it would open
    // another group: "Pad/2" becomes "Touchpad/Pad%2F2/tappingEnabled".
    QByteArray group = QUrl::toPercentEncoding(text(deviceName));
    return std::string(kTouchpadGroup) + "/" + group.toStdString() + "/" + row.key;
}

std::optional<std::string> writeIntegers(File file,
                                         const std::vector<std::pair<std::string, int>> &values) {
    std::string path = filePath(file);
    {
        QSettings settings(text(path), QSettings::IniFormat);
        for (const auto &[key, value] : values) settings.setValue(text(key), value);
        // Forces the write now; without it, status() could not yet report a failure to save.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return path + " could not be written" +
                   (settings.status() == QSettings::AccessError ? " (no access)" : " (format)");
    }
    for (const auto &[key, value] : values) {
        std::optional<int> back = readInteger(file, key);
        // An empty optional equals no integer, so a missing key fails here too. The first mismatch
        // ends the check, and values already written stay in the file.
        if (back != value)
            return path + " holds " + (back ? std::to_string(*back) : std::string("nothing")) +
                   " at " + key + " after " + std::to_string(value) + " was written";
    }
    return std::nullopt;
}

std::optional<int> readInteger(File file, const std::string &key) {
    QSettings settings(text(filePath(file)), QSettings::IniFormat);
    QVariant value = settings.value(text(key));
    bool number = false;
    int read = value.toInt(&number);
    // A missing key and text that is no integer, such as "on", both give nullopt, so 0 is returned
    // only when it is stored.
    if (!value.isValid() || !number) return std::nullopt;
    return read;
}

std::vector<std::string> touchpadGroups() {
    QSettings settings(text(filePath(File::Session)), QSettings::IniFormat);
    settings.beginGroup(kTouchpadGroup);
    std::vector<std::string> groups;
    // The names stay percent-encoded, ready to go into a key as they are.
    for (const QString &group : settings.childGroups()) groups.push_back(group.toStdString());
    return groups;
}

}  // namespace lxqt
