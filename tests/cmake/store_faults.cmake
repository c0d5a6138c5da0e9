# SPDX-License-Identifier: MIT
# The library the store's fault and power-loss tests preload into the command:
# it fails a chosen system call of the write path, or records each call. It is
# built without the sanitizers, whose runtimes it passes its calls on to.
add_library(hidprefs-system-call-faults MODULE ${CMAKE_CURRENT_SOURCE_DIR}/support/faults/system_call_faults.cpp)
target_compile_options(hidprefs-system-call-faults PRIVATE -fno-sanitize=all)
target_link_options(hidprefs-system-call-faults PRIVATE -fno-sanitize=all)
target_link_libraries(hidprefs-system-call-faults PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(store_faults_test hidprefs-system-call-faults hidprefs-cli)
target_compile_definitions(store_faults_test PRIVATE
  HIDPREFS_FAULTS_LIBRARY="$<TARGET_FILE:hidprefs-system-call-faults>"
  HIDPREFS_COMMAND="$<TARGET_FILE:hidprefs-cli>")
