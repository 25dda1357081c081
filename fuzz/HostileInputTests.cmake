# The hostile-input test of picture/tests: the whole loading path on damaged
# files made by fuzz/samples and on the files under fuzz/regressions and
# fuzz/corpus. Included from picture/tests/CMakeLists.txt.
if(NOT TARGET porumeka_samples)
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz/samples ${PROJECT_BINARY_DIR}/fuzz-samples)
endif()
add_executable(hostile_input_tests ${CMAKE_CURRENT_LIST_DIR}/../picture/tests/HostileInputTest.cpp)
target_link_libraries(hostile_input_tests PRIVATE porumeka_picture porumeka_samples GTest::gtest_main)
target_compile_definitions(hostile_input_tests PRIVATE PORUMEKA_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
gtest_discover_tests(hostile_input_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
