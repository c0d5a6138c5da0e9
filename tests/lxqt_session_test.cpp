#include <gtest/gtest.h>
#ifndef LXQT_SESSION_MODULE
TEST(LxqtSession, Module) { GTEST_SKIP() << "not built"; }
#endif
