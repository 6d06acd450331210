# The service files and the Debian package.
#
# TREVANIX_INSTALL_SERVICE adds the systemd unit, its helper and
# /etc/default/trevanix to the install. It is off by default, since those
# belong to the system's own directories (a plain install into a prefix
# should not write to /etc); the package build turns it on.
option(TREVANIX_INSTALL_SERVICE "Install the systemd unit and /etc/default/trevanix" OFF)

if(TREVANIX_INSTALL_SERVICE AND TARGET trevanix_cli AND NOT WIN32)
  set(TREVANIX_DEFAULT_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/trevanix)
  set(TREVANIX_SERVICE_HELPER ${CMAKE_INSTALL_FULL_LIBEXECDIR}/trevanix/trevanix-receiver)
  set(TREVANIX_SYSTEMD_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system
    CACHE STRING "Where trevanix.service is installed")
  set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
  configure_file(${_pkg}/trevanix.service.in ${PROJECT_BINARY_DIR}/packaging/trevanix.service @ONLY)
  configure_file(${_pkg}/trevanix-receiver.in ${PROJECT_BINARY_DIR}/packaging/trevanix-receiver @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/trevanix.service DESTINATION ${TREVANIX_SYSTEMD_DIR})
  install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/trevanix-receiver
    DESTINATION ${CMAKE_INSTALL_FULL_LIBEXECDIR}/trevanix)
  install(FILES ${_pkg}/trevanix.default DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default
    RENAME trevanix)
  # The operator's settings survive upgrades.
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "${TREVANIX_DEFAULT_FILE}\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
endif()

set(CPACK_PACKAGE_NAME trevanix)
set(CPACK_PACKAGE_VENDOR "trevanix")
set(CPACK_PACKAGE_CONTACT "trevanix developers <trevanix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mode S and ADS-B frames from a 1090 MHz receiver's raw samples")
set(CPACK_PACKAGE_DESCRIPTION
  "A small C library (one header, libtrevanix.so) that turns 12-bit receiver samples at 12, 20 or 24 MS/s into "
  "validated Mode S frames, and the trevanix command, which decodes a receiver's stream and feeds trackers "
  "(Beast, AVR), with a systemd service.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
