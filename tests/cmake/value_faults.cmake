# SPDX-License-Identifier: MIT
# The value-function interposers of support/value_faults.cpp reach only the
# programs that ask for them. Left in the support archive, any reference to
# createNumber or releaseValue (the recording backend makes some) would pull
# them into every test program, and every benchmark that links the archive.
set(VALUE_FAULTS_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/support/value_faults.cpp)
get_target_property(support_sources hidprefs-test-support SOURCES)
list(REMOVE_ITEM support_sources ${VALUE_FAULTS_SOURCE})
set_property(TARGET hidprefs-test-support PROPERTY SOURCES ${support_sources})

add_library(hidprefs-value-faults OBJECT ${VALUE_FAULTS_SOURCE})
target_link_libraries(hidprefs-value-faults PUBLIC hidprefs-test-support ${CMAKE_DL_LIBS})

foreach(program trackpad_test typing_filter_test)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE hidprefs-value-faults)
  endif()
endforeach()
