# Install rules: the public header, the shared library, a CMake package
# (find_package(trevanix) -> trevanix::trevanix) and a pkg-config file.
include(CMakePackageConfigHelpers)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
endif()

set(TREVANIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/trevanix
  CACHE STRING "Where the CMake package files are installed, relative to the prefix")
set(TREVANIX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  CACHE STRING "Where trevanix.pc is installed, relative to the prefix")

install(TARGETS trevanix EXPORT trevanix-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT trevanix-targets
  NAMESPACE trevanix::
  FILE trevanix-targets.cmake
  DESTINATION ${TREVANIX_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/trevanix-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/trevanix-config.cmake
  INSTALL_DESTINATION ${TREVANIX_CMAKE_DIR})
# Before 1.0 a minor release may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_trevanix_compat SameMinorVersion)
else()
  set(_trevanix_compat SameMajorVersion)
endif()
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/trevanix-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${_trevanix_compat})
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/trevanix-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/trevanix-config-version.cmake
  DESTINATION ${TREVANIX_CMAKE_DIR})

# The .pc file finds the prefix from its own location, so the installed tree
# can be moved (or installed with --prefix / DESTDIR) and still be right.
foreach(_dir IN ITEMS TREVANIX_PKGCONFIG_DIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${_dir}}")
    set(_trevanix_pc_absolute ON)
  endif()
endforeach()
if(_trevanix_pc_absolute)
  set(TREVANIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TREVANIX_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TREVANIX_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH _up /prefix/${TREVANIX_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(TREVANIX_PC_PREFIX "\${pcfiledir}/${_up}")
  set(TREVANIX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TREVANIX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/trevanix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/trevanix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/trevanix.pc
  DESTINATION ${TREVANIX_PKGCONFIG_DIR})

# The trevanix command finds the library installed beside it.
if(TARGET trevanix_cli AND NOT WIN32 AND NOT APPLE)
  get_target_property(_rpath trevanix_cli INSTALL_RPATH)
  if(NOT _rpath)
    file(RELATIVE_PATH _bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(trevanix_cli PROPERTIES INSTALL_RPATH "\$ORIGIN/${_bin_to_lib}")
  endif()
endif()
