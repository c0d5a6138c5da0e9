# SPDX-License-Identifier: MIT
# The store's test programs again, their temporary folders on loop-mounted
# images of file systems that keep whole-second times.
add_test(NAME store.whole_second_file_systems
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/store/whole_second_file_systems.sh
                 $<TARGET_FILE:preferences_test> $<TARGET_FILE:keyboard_type_test>)
# 77: the machine allows no loop mount, said by the script.
set_tests_properties(store.whole_second_file_systems PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
