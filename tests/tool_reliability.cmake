# The trevanix command against a hostile environment: a full disk on output,
# readers that close their pipe (SIGPIPE at its default and ignored), input
# pipes cut mid-sample, and servers hammered by vanishing or flooding
# clients. Complements the decode tests' own bad-input and network cases.
if(TARGET trevanix_cli AND NOT WIN32)
  find_program(TREVANIX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(TREVANIX_SYSTEM_PYTHON AND EXISTS /dev/full)
    foreach(_group OutputTest TruncatedInputTest ServerAbuseTest)
      add_test(NAME tool_reliability.${_group}
        COMMAND ${TREVANIX_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tool_reliability/test_robustness.py
                ${_group})
      set_tests_properties(tool_reliability.${_group} PROPERTIES
        ENVIRONMENT "TREVANIX=$<TARGET_FILE:trevanix_cli>;PYTHONDONTWRITEBYTECODE=1"
        TIMEOUT 300
        LABELS tool)
    endforeach()
    # What must never hold the loop: unread standard error under a flood of
    # refusals, a half-closed client, a feeder that never reads.
    add_test(NAME tool_reliability.LoopStallTest
      COMMAND ${TREVANIX_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tool_reliability/test_loop_stalls.py)
    set_tests_properties(tool_reliability.LoopStallTest PROPERTIES
      ENVIRONMENT "TREVANIX=$<TARGET_FILE:trevanix_cli>;PYTHONDONTWRITEBYTECODE=1" TIMEOUT 300 LABELS tool)
  endif()
endif()
