# SPDX-License-Identifier: MIT
# The keyboard type stress tests make thousands of store writes, each of which
# costs several times more under the sanitizers; there they run with a quarter
# of the identities (HIDPREFS_STRESS_SCALE). The plain build keeps the full
# counts. The script runs after the discovered tests are defined.
if(HIDPREFS_SANITIZE)
  set(keyboard_type_stress_env ${CMAKE_CURRENT_BINARY_DIR}/keyboard_type_stress_env.cmake)
  file(WRITE ${keyboard_type_stress_env}
       "if(DEFINED keyboard_type_stress_test_TESTS)\n"
       "  set_tests_properties(\${keyboard_type_stress_test_TESTS} PROPERTIES ENVIRONMENT HIDPREFS_STRESS_SCALE=0.25)\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${keyboard_type_stress_env})
endif()
