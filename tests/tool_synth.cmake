# The scene synthesiser and the scorer, end to end through the real
# `trevanix` binary: scenes are deterministic per seed and describe what they
# send, the library delivers every clean frame at the truth's timestamp, and
# bad options are refused with exit status 2. The checks are small Python
# scripts using only the standard library of the system's python3.
if(TARGET trevanix_cli AND NOT WIN32)
  find_program(TREVANIX_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT TREVANIX_SYSTEM_PYTHON3)
    find_program(TREVANIX_SYSTEM_PYTHON3 python3)
  endif()
  if(TREVANIX_SYSTEM_PYTHON3)
    set(_synth_checks ${CMAKE_CURRENT_SOURCE_DIR}/tool_synth/synth_checks.py)
    set(_synth_tests)
    foreach(_rate 12 20 24)
      add_test(NAME tool_synth_deterministic_${_rate}
        COMMAND ${TREVANIX_SYSTEM_PYTHON3} ${_synth_checks} deterministic $<TARGET_FILE:trevanix_cli> ${_rate})
      add_test(NAME tool_synth_decode_score_${_rate}
        COMMAND ${TREVANIX_SYSTEM_PYTHON3} ${_synth_checks} decode_score $<TARGET_FILE:trevanix_cli> ${_rate})
      list(APPEND _synth_tests tool_synth_deterministic_${_rate} tool_synth_decode_score_${_rate})
    endforeach()
    foreach(_rate 12 24)
      add_test(NAME tool_synth_iq8_${_rate}
        COMMAND ${TREVANIX_SYSTEM_PYTHON3} ${_synth_checks} iq8 $<TARGET_FILE:trevanix_cli> ${_rate})
      list(APPEND _synth_tests tool_synth_iq8_${_rate})
    endforeach()
    foreach(_check traffic errors score_counts plot bad_options)
      add_test(NAME tool_synth_${_check}
        COMMAND ${TREVANIX_SYSTEM_PYTHON3} ${_synth_checks} ${_check} $<TARGET_FILE:trevanix_cli>)
      list(APPEND _synth_tests tool_synth_${_check})
    endforeach()
    set_tests_properties(${_synth_tests} PROPERTIES TIMEOUT 120 LABELS tool SKIP_RETURN_CODE 77)
  endif()
endif()
