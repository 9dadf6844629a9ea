# Installation layout and the Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)

install(TARGETS hdsweep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Found by the program at this path (or beside itself), never through PATH.
install(TARGETS hs-motor-guard RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/hdsweep)
# The program reads its help file from the current folder only; this copy is what users put there.
install(FILES ${PROJECT_SOURCE_DIR}/data/hdsweep.hlp DESTINATION ${CMAKE_INSTALL_DATADIR}/hdsweep)

# A stripped program (cpack, cmake --install --strip) also loses the compiler's notes, which
# nothing reads at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/hdsweep\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# Debian ships man pages and changelogs compressed; -n leaves out the name and time stamp so builds
# are reproducible.
find_program(GZIP_EXECUTABLE gzip)
function(hs_compressed source name out_var)
  if(NOT GZIP_EXECUTABLE)
    set(${out_var} ${source} PARENT_SCOPE)
    return()
  endif()
  set(out ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/compressed/${name}
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${CMAKE_BINARY_DIR}/compressed/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

set(hs_man_source ${PROJECT_SOURCE_DIR}/docs/hdsweep.1)
hs_compressed(${hs_man_source} hdsweep.1 hs_man_page)
hs_compressed(${PROJECT_SOURCE_DIR}/debian/changelog changelog hs_changelog)
add_custom_target(hdsweep_docs ALL DEPENDS ${hs_man_page} ${hs_changelog})
install(FILES ${hs_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The package is hdsweep, so its documents go where Debian looks for them, not under the project name.
set(hs_docdir ${CMAKE_INSTALL_DATADIR}/doc/hdsweep)
install(FILES ${hs_changelog} ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${hs_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hdsweep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Maintainer is set when cpack runs, from the builder's DEBFULLNAME and DEBEMAIL.
set(CPACK_PACKAGE_CONTACT "set by PackageMaintainer.cmake")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "set by PackageMaintainer.cmake")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageMaintainer.cmake)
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
  # The terminfo database the program reads is ncurses-base's, which every Debian has (Essential).
  set(hs_depends "libc6, libgcc-s1, libstdc++6")
  if(CUPS_FOUND)
    string(APPEND hs_depends ", libcups2")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${hs_depends})
endif()

# A text job reaches the printer through CUPS' text filters; without them every print through
# CUPS is refused as an unsupported document format.
if(CUPS_FOUND)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-filters")
endif()

include(CPack)

if(HDSWEEP_TESTS)
  # Exit code 77 marks a test whose tools are missing on this machine.
  add_test(NAME man_page_renders_cleanly
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/man_page_test.sh ${hs_man_source} ${PROJECT_SOURCE_DIR})
  set_tests_properties(man_page_renders_cleanly PROPERTIES SKIP_RETURN_CODE 77)
  if(NOT HDSWEEP_SANITIZE)
    # A package is made from a hardened release build, never from a sanitizer build.
    add_test(NAME package_installs_and_runs
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
    # cpack first brings the build up to date (its preinstall step), which must not relink binaries
    # that other tests are running.
    set_tests_properties(package_installs_and_runs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL ON)
    # Builds from nothing with the test packages hidden; it does not depend on this build's flags,
    # so the sanitizer suite leaves it out. Alone, as it keeps every core busy for a minute.
    add_test(NAME fresh_machine_builds_and_runs
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/fresh_machine_test.sh ${PROJECT_SOURCE_DIR})
    set_tests_properties(fresh_machine_builds_and_runs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500 RUN_SERIAL ON)
    # The README's set-up in a bare Debian root, as root and as a user; the root and the packages it
    # downloads are cached in the build folder. Its builds run niced, and it counts for six
    # processors, so that the timed end-to-end tests beside it keep their share.
    add_test(NAME readme_setup_works_on_a_bare_machine
      COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/bare_machine_test.sh ${PROJECT_SOURCE_DIR}
        ${CMAKE_BINARY_DIR}/bare-root-cache)
    set_tests_properties(readme_setup_works_on_a_bare_machine PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 3000 PROCESSORS 6)
  endif()
endif()
