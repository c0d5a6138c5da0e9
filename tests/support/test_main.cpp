// SPDX-License-Identifier: MIT
// The entry point of the test programs that have none of their own.
#include "case_processes.h"

int main(int argc, char **argv) { return hidtest::runTestCases(argc, argv); }
