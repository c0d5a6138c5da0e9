# SPDX-License-Identifier: MIT
# The click space's sum is hidden in the settings library; its test compiles
# it in and compares it with the maths library's fused multiply-add.
add_executable(fused_click_space_test
  ${CMAKE_CURRENT_SOURCE_DIR}/mouse/fused_click_space_test.cpp
  ${PROJECT_SOURCE_DIR}/mouse/fused_click_space.cpp)
target_include_directories(fused_click_space_test PRIVATE ${PROJECT_SOURCE_DIR})
# The rounding mode changes between calls: nothing may be folded across it.
target_compile_options(fused_click_space_test PRIVATE -frounding-math)
target_link_libraries(fused_click_space_test PRIVATE m GTest::gtest GTest::gtest_main)
gtest_discover_tests(fused_click_space_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
