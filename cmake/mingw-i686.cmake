# Cross build for 32-bit Windows with Debian's MinGW-w64 i686 toolchain:
#   cmake --preset win32   (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake)
# The posix thread-model compilers are the ones with std::mutex and
# std::thread, which GoogleTest needs. Everything is linked statically, so
# trevanix.dll and the test programs import only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 float math: without it i686 evaluates float expressions in x87
# extended precision, and the ratio search could pick another fraction than
# on x86_64.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# libgcc, libstdc++ and winpthread linked in: no DLL to ship beside ours.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under 32-bit wine, in a prefix of this build's own.
set(TREVANIX_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH
  "Wine prefix the Windows tests run in (created on first use)")
set(CMAKE_CROSSCOMPILING_EMULATOR
  env WINEPREFIX=${TREVANIX_WINE_PREFIX} sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# GoogleTest compiled from Debian's source package with this toolchain
# (find_package(GTest) reads the config beside this file). The tests are
# listed when ctest runs, not while building, so that a build needs no wine.
set(GTest_DIR "${CMAKE_CURRENT_LIST_DIR}/source-gtest" CACHE PATH "GoogleTest for the cross build")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
