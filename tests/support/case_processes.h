/* SPDX-License-Identifier: MIT */
// The test programs' runner. The library keeps the shared event-status handle
// for the life of the process, so each test case needs a process that has not
// used it yet. ctest starts one process per case; a program run by hand for
// several cases runs each of them in a fresh process of its own.
#ifndef HIDPREFS_TESTS_CASE_PROCESSES_H
#define HIDPREFS_TESTS_CASE_PROCESSES_H

namespace hidtest {

// Initialises the test framework with the command line. When the filter
// selects one case (as ctest and death-test children ask), or the program
// only lists its cases, runs it here; else runs this program again once per
// selected case, with the same arguments and that case alone, and reports
// which failed. The exit status: 0 when every case passed.
int runTestCases(int argc, char **argv);

}  // namespace hidtest

#endif
