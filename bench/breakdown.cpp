// SPDX-License-Identifier: MIT
#include "breakdown.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace bench {

namespace {

// Runs each process of a benchmark again under perf stat and turns the counters into one markdown
// table row. countWork asks perf for every event in kColumns, parses the file perf leaves and adds
// the numbers up per column. breakdownHeader and breakdownLine walk the same table, so headings,
// cells and the keys of Counts stay in step. A column is added or reordered in kColumns alone.
struct Column {
    const char *name;
    std::vector<const char *> events;  // summed
};

const Column kColumns[] = {
    {"system calls", {"raw_syscalls:sys_enter"}},
    {"connect", {"syscalls:sys_enter_connect"}},
    {"send", {"syscalls:sys_enter_sendmsg", "syscalls:sys_enter_sendto", "syscalls:sys_enter_write",
              "syscalls:sys_enter_writev"}},
    {"receive", {"syscalls:sys_enter_recvmsg", "syscalls:sys_enter_recvfrom",
                 "syscalls:sys_enter_read"}},
    {"poll", {"syscalls:sys_enter_poll", "syscalls:sys_enter_ppoll"}},
    {"openat", {"syscalls:sys_enter_openat"}},
    {"mmap", {"syscalls:sys_enter_mmap"}},
    {"fsync", {"syscalls:sys_enter_fsync", "syscalls:sys_enter_fdatasync"}},
    {"page faults", {"page-faults"}},
    {"context switches", {"context-switches"}},
    {"task ms", {"task-clock"}},
};

}  // namespace

Counts countWork(const Work &work, const Environment &environment, const std::string &scratch) {
    std::string events;
    for (const Column &column : kColumns)
        for (const char *event : column.events) {
            if (!events.empty()) events += ',';
            events += event;
        }
    std::string output = scratch + "/perf-stat.csv";
    Counts counts;
    // Each pass writes to the same output path, so its file must be parsed before the next process
    // runs.
    for (const Argv &argv : work) {
        Argv counted{"perf", "stat", "-x", ",", "-o", output, "-e", events, "--"};
        counted.insert(counted.end(), argv.begin(), argv.end());
        // Returning an empty map drops what earlier processes added, so a partial sum never passes
        // for the whole.
        if (!runTimed({counted}, environment).ok) return {};
        // perf's CSV: value,unit,event,... per line; "#" lines are comments.
        std::ifstream file(output);
        std::map<std::string, double> byEvent;
        for (std::string line; std::getline(file, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::stringstream fields(line);
            std::string value, unit, event;
            std::getline(fields, value, ',');
            std::getline(fields, unit, ',');
            std::getline(fields, event, ',');
            try {
                byEvent[event] = std::stod(value);
            } catch (const std::exception &) {
                return {};  // "<not supported>" or "<not counted>"
            }
        }
        // Adds to the column across its events and across processes: 3 sendmsg and 4 write calls
        // give "send" 7. An event that has no line in the file counts as 0.
        for (const Column &column : kColumns)
            for (const char *event : column.events) counts[column.name] += byEvent[event];
    }
    std::remove(output.c_str());
    return counts;
}

std::string breakdownHeader() {
    std::string header = "| row | side |", rule = "|---|---|";
    for (const Column &column : kColumns) {
        header += ' ';
        header += column.name;
        header += " |";
        rule += "---:|";
    }
    return header + "\n" + rule + "\n";
}

std::string breakdownLine(const std::string &what, const Counts &counts) {
    std::string line = "| ";
    line += what;
    line += " |";
    for (const Column &column : kColumns) {
        auto found = counts.find(column.name);
        char cell[32] = "-";
        // A column missing from counts keeps "-", which tells "not counted" from a true 0. Only
        // "task ms" keeps a decimal: 12.34 prints as 12.3.
        if (found != counts.end())
            std::snprintf(cell, sizeof cell, std::string(column.name) == "task ms" ? "%.1f" : "%.0f",
                          found->second);
        line += ' ';
        line += cell;
        line += " |";
    }
    return line + "\n";
}

}  // namespace bench
