# The decode command end to end, through the real binary: every format at
# every rate, block boundaries and end of input, bad input, the network
# servers and push link on 127.0.0.1, and a real consumer (Debian's
# dump1090-mutability). The drivers use Debian's Python, standard library
# only.
if(TARGET trevanix_cli AND NOT WIN32)
  # The pure pieces (holdback rule, 12 MHz conversion, Beast escaping, the
  # rate check's pulse test).
  add_executable(tool_decode_pieces_test ${CMAKE_CURRENT_SOURCE_DIR}/tool_decode/decode_pieces_test.cpp
    ${PROJECT_SOURCE_DIR}/tools/decode/repeat_holdback.cpp ${PROJECT_SOURCE_DIR}/tools/decode/frame_format.cpp
    ${PROJECT_SOURCE_DIR}/tools/decode/pulse_test.cpp)
  target_include_directories(tool_decode_pieces_test PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(tool_decode_pieces_test PRIVATE trevanix_warnings GTest::gtest_main)
  gtest_discover_tests(tool_decode_pieces_test TEST_PREFIX tool_decode. DISCOVERY_TIMEOUT 60)

  # The signal meter's readings against their plain definitions, and the
  # selection of its noise floor's median.
  add_executable(tool_decode_meter_test ${CMAKE_CURRENT_SOURCE_DIR}/tool_decode/signal_meter_test.cpp
    ${PROJECT_SOURCE_DIR}/tools/decode/signal_meter.cpp ${PROJECT_SOURCE_DIR}/tools/decode/kth_smallest.cpp)
  target_include_directories(tool_decode_meter_test PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(tool_decode_meter_test PRIVATE trevanix_render trevanix_warnings GTest::gtest_main)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(tool_decode_meter_test PRIVATE -ffp-contract=off)  # as the command's meter
  endif()
  gtest_discover_tests(tool_decode_meter_test TEST_PREFIX tool_decode. DISCOVERY_TIMEOUT 60)

  # The name resolver's thread and the loop's (run under ThreadSanitizer too).
  find_package(Threads REQUIRED)
  add_executable(tool_decode_thread_test ${CMAKE_CURRENT_SOURCE_DIR}/tool_decode/resolver_thread_test.cpp
    ${PROJECT_SOURCE_DIR}/tools/decode/name_resolver.cpp)
  target_include_directories(tool_decode_thread_test PRIVATE ${PROJECT_SOURCE_DIR}/tools)
  target_link_libraries(tool_decode_thread_test PRIVATE trevanix_warnings GTest::gtest_main Threads::Threads)
  gtest_discover_tests(tool_decode_thread_test TEST_PREFIX tool_decode. DISCOVERY_TIMEOUT 60)

  find_program(TREVANIX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(TREVANIX_SYSTEM_PYTHON)
    foreach(_group formats stream bad_input network dump1090 signal feeds)
      add_test(NAME tool_decode_${_group}
        COMMAND ${TREVANIX_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tool_decode/test_${_group}.py)
      set_tests_properties(tool_decode_${_group} PROPERTIES
        ENVIRONMENT "TREVANIX=$<TARGET_FILE:trevanix_cli>;PYTHONDONTWRITEBYTECODE=1"
        TIMEOUT 300
        SKIP_RETURN_CODE 77
        LABELS tool)
    endforeach()
    # The README's example and recipe, run as printed.
    foreach(_group readme_example recipe)
      add_test(NAME tool_decode_${_group}
        COMMAND ${TREVANIX_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tool_decode/test_${_group}.py)
    endforeach()
    set_tests_properties(tool_decode_readme_example tool_decode_recipe PROPERTIES
      ENVIRONMENT "TREVANIX=$<TARGET_FILE:trevanix_cli>;PYTHONDONTWRITEBYTECODE=1;TREVANIX_README=${PROJECT_SOURCE_DIR}/README.md;TREVANIX_LIBRARY=$<TARGET_FILE:trevanix>;TREVANIX_INCLUDE=${PROJECT_SOURCE_DIR}/include;TREVANIX_CC=${CMAKE_C_COMPILER};TREVANIX_CFLAGS=${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}"
      TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS tool)
  else()
    message(STATUS "tool_decode tests need /usr/bin/python3; not added")
  endif()
endif()
