# Everything that turns the build into something to install: the version the
# programs print, the install rules (GNUInstallDirs, so PREFIX and DESTDIR
# work as a Linux user expects), the manual pages, the bash completion and
# the Debian package (CPack). Included once, at the end of the top-level
# CMakeLists.txt, after every program target exists.
include(GNUInstallDirs)

# The one version: project(... VERSION) in the top-level CMakeLists.txt, handed
# to the companions with the licence lines their --version prints. The
# splash's "VERSION 1.21" is a screen text and stays as it is.
set(tavo3_licence_text
    "Lizenz: GNU General Public License, Version 3 oder neuer (GPL-3.0-or-later).\\n"
    "Dies ist freie Software: Sie dürfen sie verändern und weitergeben.\\n"
    "Es gibt keine Garantie, soweit das Gesetz es zulässt.")
string(JOIN "" tavo3_licence_text ${tavo3_licence_text})
set(tavo3_companions tavo3-pruefen tavo3-export tavo3-gen)
foreach(program ${tavo3_companions})
  target_compile_definitions(${program} PRIVATE TAVO3_VERSION="${PROJECT_VERSION}"
                                                TAVO3_LICENCE="${tavo3_licence_text}")
endforeach()
set(tavo3_programs tavo3 ${tavo3_companions})

install(TARGETS ${tavo3_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TAVO3_TESTS)
  # The package's own checks: shell scripts run by ctest, label "package".
  set(package_tests ${CMAKE_SOURCE_DIR}/tests/package)
  add_test(NAME package.version
           COMMAND ${package_tests}/check_version.sh ${PROJECT_VERSION}
                   $<TARGET_FILE:tavo3-pruefen> $<TARGET_FILE:tavo3-export> $<TARGET_FILE:tavo3-gen>)
  set_tests_properties(package.version PROPERTIES LABELS package TIMEOUT 60)
endif()
