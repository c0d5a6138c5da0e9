# SPDX-License-Identifier: MIT
# The record form's reader and writer are hidden in the platform library; their
# test compiles them in, with the values. It links nothing of the platform's.
add_executable(document_test
  ${CMAKE_CURRENT_SOURCE_DIR}/document/document_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/store/document.cpp
  ${PROJECT_SOURCE_DIR}/platform/src/property_value.cpp)
target_include_directories(document_test PRIVATE
  ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/platform/src)
target_link_libraries(document_test PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
gtest_discover_tests(document_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
