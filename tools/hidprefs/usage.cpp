// SPDX-License-Identifier: MIT
#include "usage.h"

#include <algorithm>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "output.h"

namespace hidcli {
namespace {

// The deepest subcommand the arguments reached, and its full name.
std::pair<const CLI::App *, std::string> reached(const CLI::App &app) {
    const CLI::App *at = &app;
    std::string name = app.get_name();
    for (;;) {
        auto chosen = at->get_subcommands();
        if (chosen.empty()) break;
        at = chosen.front();
        name += " " + at->get_name();
    }
    return {at, name};
}

// How many single-character edits (insert, remove, replace, swap of two
// neighbours) make `a` into `b`.
size_t editsBetween(std::string_view a, std::string_view b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean tap?" for the subcommands of `at` nearest to `typed`: those
// it begins, and those the fewest edits away (at most a third of the word,
// and at least 2); empty when none is near.
std::string nearest(const CLI::App &at, const std::string &typed) {
    std::vector<std::string> names;
    for (const CLI::App *command : at.get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(command->get_name());
    std::vector<std::string> near;
    for (const std::string &name : names)
        if (typed.size() >= 2 && name.rfind(typed, 0) == 0) near.push_back(name);
    if (near.empty()) {
        size_t best = std::max<size_t>(2, typed.size() / 3) + 1;
        for (const std::string &name : names) {
            size_t edits = editsBetween(typed, name);
            if (edits < best) {
                best = edits;
                near.clear();
            }
            if (edits == best) near.push_back(name);
        }
    }
    if (near.empty()) return {};
    std::string text = "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
    return text + "?";
}

}  // namespace

std::string problemOf(const CLI::App &app, const CLI::ParseError &error) {
    auto [at, name] = reached(app);
    auto rest = app.remaining(true);
    if (!rest.empty() && at->get_require_subcommand_min() > 0 && at->get_subcommands().empty())
        return "\"" + rest.front() + "\" is not a subcommand of " + name + nearest(*at, rest.front());
    return error.what();
}

namespace {

// The usage line of the deepest subcommand reached, so that a mistake is
// shown next to the form it should have had.
std::string usageOf(const CLI::App &app) {
    auto [at, name] = reached(app);
    CLI::Formatter formatter;
    std::string usage = formatter.make_usage(at, name);
    while (!usage.empty() && usage.back() == '\n') usage.pop_back();
    return usage;
}

}  // namespace

int usageError(const CLI::App &app, const std::string &problem) {
    std::cerr << "hidprefs: " << problem << '\n'
              << usageOf(app) << '\n'
              << "Run with --help for more information.\n";
    return kExitUsage;
}

}  // namespace hidcli
