# Installs a build tree into a scratch prefix and builds a small host program
# against the installed files both ways a user would: CMake's find_package
# and a plain compiler line from pkg-config. Run as a test with cmake -P:
#   -D BUILD_DIR=<build tree>  -D WORK_DIR=<scratch dir, emptied first>
#   -D CONSUMER_DIR=<consumer sources>  -D GENERATOR=<cmake generator>
#   -D C_COMPILER=<cc>  -D C_FLAGS=<flags of the build, e.g. sanitizers>
#   -D LIBDIR=<CMAKE_INSTALL_LIBDIR>  -D INCLUDEDIR=<CMAKE_INSTALL_INCLUDEDIR>
#   -D BINDIR=<CMAKE_INSTALL_BINDIR>
#   -D PKG_CONFIG=<pkg-config>  -D VERSION=<expected package version>
# For a cross build also:
#   -D TOOLCHAIN=<toolchain file>  -D EMULATOR=<command that runs a target
#                                              program, its items joined by "|">
#   -D WINDOWS=ON for the Windows DLL
# The Windows consumers get trevanix.dll copied beside them, as a host ships it.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is needed for this test (Debian: pkgconf)")
endif()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(WINDOWS)
  set(library_files ${BINDIR}/trevanix.dll ${LIBDIR}/libtrevanix.dll.a)
  set(exe .exe)
else()
  set(library_files ${LIBDIR}/libtrevanix.so)
  set(exe "")
endif()
foreach(f IN ITEMS
    ${INCLUDEDIR}/trevanix.h
    ${library_files}
    ${LIBDIR}/cmake/trevanix/trevanix-config.cmake
    ${LIBDIR}/cmake/trevanix/trevanix-config-version.cmake
    ${LIBDIR}/cmake/trevanix/trevanix-targets.cmake
    ${LIBDIR}/pkgconfig/trevanix.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Only the public header is installed: the internals stay inside.
file(GLOB_RECURSE headers RELATIVE ${prefix}/${INCLUDEDIR} ${prefix}/${INCLUDEDIR}/*)
if(NOT headers STREQUAL "trevanix.h")
  message(FATAL_ERROR "installed headers: ${headers}")
endif()

# run_consumer(<dir>): runs <dir>/consumer, under the emulator in a cross
# build; a Windows one with the installed DLL beside it.
function(run_consumer what dir)
  if(WINDOWS)
    file(COPY ${prefix}/${BINDIR}/trevanix.dll DESTINATION ${dir})
    run("${what}" ${EMULATOR} ${dir}/consumer.exe)
  else()
    run("${what}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${EMULATOR} ${dir}/consumer)
  endif()
  message(STATUS "${what}: ${run_output}")
endfunction()

# 1. find_package(trevanix) and the imported target trevanix::trevanix.
set(consumer_args -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release)
if(TOOLCHAIN)
  # A cross build searches packages only below its sysroot: point at ours.
  list(APPEND consumer_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -Dtrevanix_DIR=${prefix}/${LIBDIR}/cmake/trevanix)
else()
  list(APPEND consumer_args -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix})
endif()
run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build
  ${consumer_args} -DCONSUMER_WANTS_VERSION=${VERSION})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run_consumer("find_package consumer" ${WORK_DIR}/cmake-build)

# A version the package does not satisfy is refused.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-too-new
    ${consumer_args} -DCONSUMER_WANTS_VERSION=99.0
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(trevanix 99.0) succeeded against version ${VERSION}")
endif()

# 2. pkg-config: the flags it prints build and link the same program.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config --modversion" ${PKG_CONFIG} --modversion trevanix)
string(STRIP "${run_output}" got_version)
if(NOT got_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${got_version}, expected ${VERSION}")
endif()
run("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs trevanix)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(build_flags UNIX_COMMAND "${C_FLAGS}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config-build)
run("compiling with pkg-config flags" ${C_COMPILER} -std=c99 ${build_flags}
  ${CONSUMER_DIR}/main.c ${pc_flags} -o ${WORK_DIR}/pkg-config-build/consumer${exe})
run_consumer("pkg-config consumer" ${WORK_DIR}/pkg-config-build)
