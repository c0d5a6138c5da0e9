// SPDX-License-Identifier: MIT
#include "options.h"

#include "parse.h"
#include "validators.h"

namespace hidcli {

CLI::Option *addInt32(CLI::App *app, const std::string &name, std::string &into,
                      const std::string &what, const std::string &help) {
    return app->add_option(name, into, help)->type_name("INT")->check(int32Value(what));
}

CLI::Option *addJson(CLI::App *app, bool &into) {
    return app->add_flag("--json", into, "Print JSON, for scripts");
}

int32_t int32Of(const std::string &text) { return *parseInt32(text); }

}  // namespace hidcli
