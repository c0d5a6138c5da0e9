// SPDX-License-Identifier: MIT
#include "case_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace hidtest {
namespace {

// A pattern of a test filter: '*' any run of characters, '?' any one.
bool matchesPattern(std::string_view pattern, std::string_view name) {
    // After a '*', p and n go on as if it matched nothing. On a later mismatch the search returns
    // to that star and lets it take one more character. Pattern "*.b" on "a.a.b": the star first
    // takes "a", then 'b' fails against 'a', so it grows to "a.a" and ".b" fits the rest.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Only the last star is retried. Any earlier one has already matched what stands
            // before it.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so a pattern with anything but stars left over has not matched.
    return p == pattern.size();
}

bool matchesAny(std::string_view patterns, std::string_view name) {
    while (true) {
        // With no colon left, substr(0, npos) is the whole rest, so the last pattern is tried
        // before the search gives up.
        size_t colon = patterns.find(':');
        if (matchesPattern(patterns.substr(0, colon), name)) return true;
        if (colon == std::string_view::npos) return false;
        patterns.remove_prefix(colon + 1);
    }
}

// "POSITIVE[-NEGATIVE]", each a ':'-separated list; no positive part means all.
bool selectedBy(std::string_view filter, const std::string &name) {
    // The first '-' splits the filter. "A.*:B.*-A.slow" selects A.fast and leaves out A.slow;
    // "-A.slow" has an empty positive part and so starts from every case.
    size_t dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    if (positive.empty()) positive = "*";
    if (!matchesAny(positive, name)) return false;
    return dash == std::string_view::npos || !matchesAny(filter.substr(dash + 1), name);
}

bool disabled(std::string_view suite, std::string_view test) {
    return suite.starts_with("DISABLED_") || test.starts_with("DISABLED_");
}

// Call it after InitGoogleTest, which sets the flags read here and registers the parameterised
// tests.
std::vector<std::string> selectedCases() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    const testing::UnitTest &tests = *testing::UnitTest::GetInstance();
    std::vector<std::string> names;
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const testing::TestSuite &suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo &info = *suite.GetTestInfo(t);
            std::string name = std::string(suite.name()) + "." + info.name();
            if (!alsoDisabled && disabled(suite.name(), info.name())) continue;
            if (selectedBy(filter, name)) names.push_back(name);
        }
    }
    return names;
}

// This program's own file: under valgrind /proc/self/exe names the tool.
std::string selfPath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminating zero, so the string is built from the length. An empty result
    // means failure.
    if (length <= 0) return {};
    return std::string(path, size_t(length));
}

// Runs `program` with `arguments` and the one case `name`; a description of
// how it ended when it did not pass, else empty.
std::string runAlone(const std::string &program, const std::vector<std::string> &arguments,
                     const std::string &name) {
    std::vector<std::string> words = arguments;
    words.push_back("--gtest_filter=" + name);  // the last filter given wins
    std::vector<char *> argv;
    // These pointers go into the strings of `words`, which must not change from here until execv.
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Writes out what the parent has buffered before the child prints to the same streams, so the
    // output keeps its order.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return std::string("could not start: ") + std::strerror(errno);
    if (child == 0) {
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which then reports "exit status 127".
        _exit(127);
    }
    int status = 0;
    // A signal handled in the parent can interrupt the wait; the child is still there, so wait
    // again.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return std::string("lost: ") + std::strerror(errno);
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(status));
    // Without WUNTRACED, waitpid returns only for a child that has ended, so one that did not exit
    // was killed, as by signal 11 for a segmentation fault.
    return "killed by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

int runTestCases(int argc, char **argv) {
    // Copied before InitGoogleTest, which removes the flags it recognises from argv; the children
    // need them all.
    const std::vector<std::string> arguments(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    std::vector<std::string> cases = selectedCases();
    // Each child comes through here with its one case, which ends the chain of processes. An empty
    // selection is left to the framework too.
    if (cases.size() <= 1) return RUN_ALL_TESTS();

    const std::string program = selfPath();
    if (program.empty()) {
        std::fprintf(stderr, "cannot find this program's own file to run each case alone\n");
        return 1;
    }
    std::vector<std::string> failed;
    // One case at a time, and a failure does not stop the rest.
    for (const auto &name : cases) {
        std::string outcome = runAlone(program, arguments, name);
        if (!outcome.empty()) failed.push_back(name + " (" + outcome + ")");
    }
    std::printf("[==========] %zu cases, each in a process of its own: %zu passed, %zu failed\n",
                cases.size(), cases.size() - failed.size(), failed.size());
    for (const auto &name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}

}  // namespace hidtest
