// SPDX-License-Identifier: MIT
// `hidprefs keyboard-type set TYPE ID1 ID2 ID3` and `... get ID1 ID2 ID3`:
// a keyboard's type, recorded once and looked up.
#include <string>

#include "commands.h"
#include "options.h"
#include "subcommands.h"

namespace hidcli {
namespace {

class KeyboardType final : public Subcommand {
public:
    void add(CLI::App &app, bool &json) {
        command = app.add_subcommand("keyboard-type", "Record or look up a keyboard's type");
        command->require_subcommand(1);
        set_ = command->add_subcommand(
            "set", "Record TYPE for the keyboard ID1 ID2 ID3 (a record is never changed)");
        addInt32(set_, "TYPE", type_, "keyboard type", "Keyboard type")->required();
        addIds(set_);
        get_ = command->add_subcommand(
            "get",
            "Print the type recorded for the keyboard ID1 ID2 ID3 and the scope that holds it");
        addIds(get_);
        addJson(get_, json);
    }

    int run(const Invocation &invocation) override {
        KeyboardId id{int32Of(id1_), int32Of(id2_), int32Of(id3_)};
        if (set_->parsed()) return recordKeyboardType(int32Of(type_), id);
        return showKeyboardType(id, invocation.json);
    }

private:
    void addIds(CLI::App *app) {
        addInt32(app, "ID1", id1_, "keyboard id", "First number of the keyboard's identity")
            ->required();
        addInt32(app, "ID2", id2_, "keyboard id", "Second number")->required();
        addInt32(app, "ID3", id3_, "keyboard id", "Third number")->required();
    }

    CLI::App *set_ = nullptr, *get_ = nullptr;
    std::string type_, id1_, id2_, id3_;
};

}  // namespace

std::unique_ptr<Subcommand> addKeyboardTypeCommand(CLI::App &app, bool &json) {
    auto subcommand = std::make_unique<KeyboardType>();
    subcommand->add(app, json);
    return subcommand;
}

}  // namespace hidcli
