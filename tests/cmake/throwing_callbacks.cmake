# With the C++ runtime linked privately into the libraries, an exception the
# test program throws cannot be caught inside them (the process aborts): the
# cases are for the libraries on the shared runtime, and say they are skipped.
if(HIDPREFS_STATIC_CXX_RUNTIME)
  target_compile_definitions(throwing_callbacks_test PRIVATE HIDPREFS_PRIVATE_CXX_RUNTIME=1)
endif()
