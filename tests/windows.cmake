# The Windows build's own tests: the DLL's export and import tables, a host
# program that loads the DLL as Windows hosts do, and the wine set-up that
# every test of the cross build runs under.
if(NOT WIN32)
  return()
endif()

# Export table: exactly the six functions, undecorated; imports: system DLLs
# only; module name: trevanix.dll.
if(NOT CMAKE_OBJDUMP)
  find_program(CMAKE_OBJDUMP NAMES i686-w64-mingw32-objdump objdump REQUIRED)
endif()
add_test(NAME dll_exports COMMAND ${CMAKE_COMMAND}
  -D MODE=pe -D TOOL=${CMAKE_OBJDUMP} -D LIBRARY=$<TARGET_FILE:trevanix>
  "-DEXPECTED=${TREVANIX_EXPORTED_FUNCTIONS}"
  "-DIMPORTS=KERNEL32.dll;msvcrt.dll"
  -D MODULE=trevanix.dll
  -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)

# A host that knows only the DLL's name and its six exports.
add_executable(trevanix_windows_host_test windows/host_test.c c_api/mode_s_signal.c)
set_target_properties(trevanix_windows_host_test PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_include_directories(trevanix_windows_host_test PRIVATE ${PROJECT_SOURCE_DIR}/include c_api)
target_link_libraries(trevanix_windows_host_test PRIVATE trevanix_warnings)
add_dependencies(trevanix_windows_host_test trevanix)
add_test(NAME windows_host COMMAND trevanix_windows_host_test)

# Wine: one server (and wine's services) for the whole run, started detached
# before the first test and stopped after the last (see cmake/wine-run.sh).
set(_wine_run env WINEPREFIX=${TREVANIX_WINE_PREFIX} sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
add_test(NAME wine_start COMMAND ${_wine_run} --start)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine_stop COMMAND ${_wine_run} --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# Every test of this directory needs the fixture, including those that other
# files add after this one and those GoogleTest discovery adds when ctest
# starts; so it is attached once the directory is complete.
function(trevanix_require_wine)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_start wine_stop)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
  # Discovered test names reach ctest in <target>_TESTS variables.
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(script "")
  foreach(t IN LISTS targets)
    string(APPEND script "if(${t}_TESTS)\n"
      "  set_tests_properties(\${${t}_TESTS} PROPERTIES FIXTURES_REQUIRED wine)\nendif()\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/wine_fixture.cmake)
  file(WRITE ${file} "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
cmake_language(DEFER CALL trevanix_require_wine)
