# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the test programs run under qemu-user:
#   cmake --preset aarch64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
# This is the host where the plain front end runs, so it is built and tested
# for exactness here; speed under the emulator means nothing.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(TREVANIX_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH
  "Target libraries of the cross compiler (the emulator loads them from here)")
set(CMAKE_FIND_ROOT_PATH ${TREVANIX_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and GoogleTest discovery) run every test program through this.
find_program(TREVANIX_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TREVANIX_QEMU_AARCH64} -L ${TREVANIX_AARCH64_SYSROOT})

# GoogleTest compiled from Debian's source package with this toolchain.
set(GTest_DIR "${CMAKE_CURRENT_LIST_DIR}/source-gtest" CACHE PATH "GoogleTest for the cross build")
