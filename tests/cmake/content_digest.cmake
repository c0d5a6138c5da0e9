# The digest is hidden in the platform library; its test compiles it in.
if(TARGET content_digest_test)
  target_sources(content_digest_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src/store/content_digest.cpp)
  target_include_directories(content_digest_test PRIVATE ${PROJECT_SOURCE_DIR}/platform/src)
endif()
