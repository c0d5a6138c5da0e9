# SPDX-License-Identifier: MIT
# The answer for a click time a session holds is hidden in the platform
# library; its test compiles it in and compares it with round().
add_executable(click_time_answer_test
  ${CMAKE_CURRENT_SOURCE_DIR}/backends/click_time_answer_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/backends/session_settings.cpp)
target_include_directories(click_time_answer_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src
  ${PROJECT_SOURCE_DIR}/platform/sessions/sdk ${PROJECT_SOURCE_DIR}/platform/include)
target_link_libraries(click_time_answer_test PRIVATE hidprefs-setting-rules m GTest::gtest GTest::gtest_main)
gtest_discover_tests(click_time_answer_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
