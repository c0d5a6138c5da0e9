// SPDX-License-Identifier: MIT
#include "rows.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

namespace bench {

namespace {

// Turns the JSON plan into rows, using exceptions for anything missing or of the wrong type: the
// conversions here and in readPlan throw, and one handler there reports the row being read. A row
// is added to the plan only once it is complete and has something to run.
std::vector<Work> variants(const nlohmann::json &side) {
    std::vector<Work> all;
    for (const auto &variant : side) all.push_back(variant.get<Work>());
    return all;
}

}  // namespace

// On failure the plan may still hold the rows read before the faulty one.
bool readPlan(const std::string &path, Plan &plan) {
    std::ifstream file(path);
    // With exceptions off, a parse error gives a discarded value; a file that cannot be opened
    // reads as empty and ends up there too.
    nlohmann::json document = nlohmann::json::parse(file, nullptr, false);
    if (document.is_discarded()) {
        std::fprintf(stderr, "hidprefs bench: %s is not JSON\n", path.c_str());
        return false;
    }
    std::string where = "the plan";
    try {
        // A missing key keeps the default already in the plan.
        plan.rounds = document.value("rounds", plan.rounds);
        plan.repeats = document.value("repeats", plan.repeats);
        for (const auto &entry : document.at("rows")) {
            // Rows are counted from 1 in messages: with two stored, an error names row 3.
            Row row;
            where = "row " + std::to_string(plan.rows.size() + 1);
            row.session = entry.at("session").get<std::string>();
            row.work = entry.at("work").get<std::string>();
            row.commandText = entry.at("commandText").get<std::string>();
            row.peerText = entry.at("peerText").get<std::string>();
            row.goal = entry.at("goal").get<double>();
            nlohmann::json environment = entry.value("env", nlohmann::json::object());
            for (const auto &[name, value] : environment.items())
                row.environment.emplace_back(name, value.get<std::string>());
            // A self-timed row needs neither command nor peer, and they are not read if present.
            if (entry.contains("selfTimed")) {
                row.selfTimed = entry.at("selfTimed").get<Argv>();
            } else {
                row.command = variants(entry.at("command"));
                row.peer = variants(entry.at("peer"));
            }
            // The runs pick a variant by k % size, so an empty side would mean dividing by zero.
            if (row.selfTimed.empty() && (row.command.empty() || row.peer.empty())) {
                std::fprintf(stderr, "hidprefs bench: row %s %s has no work\n",
                             row.session.c_str(), row.work.c_str());
                return false;
            }
            plan.rows.push_back(std::move(row));
        }
    } catch (const nlohmann::json::exception &error) {
        std::fprintf(stderr, "hidprefs bench: %s, %s: %s\n", path.c_str(), where.c_str(),
                     error.what());
        return false;
    }
    // A median needs at least one value, so zero rounds or repeats are refused.
    return plan.rounds > 0 && plan.repeats > 0;
}

}  // namespace bench
