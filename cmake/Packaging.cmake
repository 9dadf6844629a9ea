# Installation layout and the Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

install(TARGETS hdsweep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program reads its help file from the current folder only; this copy is what users put there.
install(FILES ${PROJECT_SOURCE_DIR}/data/hdsweep.hlp DESTINATION ${CMAKE_INSTALL_DATADIR}/hdsweep)

# Debian ships man pages compressed; -n leaves out the name and time stamp so builds are reproducible.
set(hs_man_source ${PROJECT_SOURCE_DIR}/docs/hdsweep.1)
find_program(GZIP_EXECUTABLE gzip)
if(GZIP_EXECUTABLE)
  set(hs_man_page ${CMAKE_BINARY_DIR}/man/hdsweep.1.gz)
  add_custom_command(OUTPUT ${hs_man_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${hs_man_source} ${CMAKE_BINARY_DIR}/man/hdsweep.1
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${CMAKE_BINARY_DIR}/man/hdsweep.1
    DEPENDS ${hs_man_source}
    COMMENT "Compressing the man page"
    VERBATIM)
else()
  set(hs_man_page ${hs_man_source})
endif()
add_custom_target(hdsweep_man ALL DEPENDS ${hs_man_page})
install(FILES ${hs_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hdsweep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Headsweep developers <headsweep-users@lists.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Headsweep developers <headsweep-users@lists.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clean floppy drive heads with a cleaning diskette")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Headsweep is a full-screen terminal program that spins the motor of a PC
floppy drive, one second at a time for up to 30 seconds, while a moistened
head-cleaning diskette wipes the heads. Each completed run is counted and
noted in a usage log, which can be viewed and printed with the help text.

It runs on a simulated PC by default; a real drive is reached through the
Linux floppy driver or, as root on x86, the controller's ports. Its files
are DOS text files, so those of a DOS installation can be used as they are.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libcups is opened at the first print, so the library scan cannot see it.
  if(CUPS_FOUND)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2")
  endif()
else()
  set(hs_depends "libc6, libgcc-s1, libstdc++6, libncursesw6, libtinfo6")
  if(CUPS_FOUND)
    string(APPEND hs_depends ", libcups2")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${hs_depends})
endif()

include(CPack)

if(HDSWEEP_TESTS)
  # Exit code 77 marks a test whose tools are missing on this machine.
  add_test(NAME package_installs_and_runs
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
  add_test(NAME man_page_renders_cleanly
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/man_page_test.sh ${hs_man_source} ${PROJECT_SOURCE_DIR})
  set_tests_properties(package_installs_and_runs man_page_renders_cleanly PROPERTIES SKIP_RETURN_CODE 77)
  # cpack first brings the build up to date (its preinstall step), which must not relink binaries
  # that other tests are running.
  set_tests_properties(package_installs_and_runs PROPERTIES TIMEOUT 600 RUN_SERIAL ON)
endif()
