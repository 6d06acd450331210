# Checks on the built library as a product: what it exports, that it
# installs into a usable package, and that its header is clean C.

set(TREVANIX_EXPORTED_FUNCTIONS
  adsb_parser_create adsb_parser_delete adsb_parser_process
  adsb_parser_advance adsb_parser_get_timestamp adsb_parser_get_tracked_count)

# The public header compiled as strict C99 and used from C.
add_executable(trevanix_c_api_test c_api/c_api_test.c c_api/mode_s_signal.c)
set_target_properties(trevanix_c_api_test PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                                                     C_EXTENSIONS OFF)
target_compile_options(trevanix_c_api_test PRIVATE -Wall -Wextra -pedantic -Werror)
target_link_libraries(trevanix_c_api_test PRIVATE trevanix trevanix_warnings)
add_test(NAME c_api COMMAND trevanix_c_api_test)

if(NOT WIN32)
  # A stray export (a helper, an inline variable of the standard library)
  # would become part of the interface hosts link against.
  find_program(TREVANIX_NM NAMES nm REQUIRED)
  add_test(NAME exported_symbols COMMAND ${CMAKE_COMMAND}
    -D MODE=elf -D TOOL=${TREVANIX_NM} -D LIBRARY=$<TARGET_FILE:trevanix>
    "-DEXPECTED=${TREVANIX_EXPORTED_FUNCTIONS}"
    -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endif()

# Install into a scratch prefix, then build and run a small host against the
# installed tree through find_package and through pkg-config. In a cross
# build the host is cross-built too and runs under the emulator (wine, qemu).
find_program(TREVANIX_PKG_CONFIG NAMES pkg-config pkgconf)
set(_install_check_args)
if(CMAKE_CROSSCOMPILING)
  # The emulator command travels as one argument, its items joined by "|".
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _emulator)
  set(_install_check_args -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} "-DEMULATOR=${_emulator}" -DWINDOWS=${WIN32})
endif()
add_test(NAME install_and_consume COMMAND ${CMAKE_COMMAND}
  -D BUILD_DIR=${PROJECT_BINARY_DIR}
  -D WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_check
  -D CONSUMER_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
  -D GENERATOR=${CMAKE_GENERATOR}
  -D C_COMPILER=${CMAKE_C_COMPILER}
  "-DC_FLAGS=${CMAKE_C_FLAGS}"
  -D LIBDIR=${CMAKE_INSTALL_LIBDIR}
  -D BINDIR=${CMAKE_INSTALL_BINDIR}
  -D INCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
  -D PKG_CONFIG=${TREVANIX_PKG_CONFIG}
  -D VERSION=${PROJECT_VERSION}
  ${_install_check_args}
  -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
set_tests_properties(install_and_consume PROPERTIES TIMEOUT 300)
