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

# Manual pages: roff in man/, installed compressed as Debian wants them
# (gzip -9n: no name or time stamp, so the same page gives the same bytes).
find_program(GZIP gzip REQUIRED)
set(tavo3_pages)
foreach(program ${tavo3_programs})
  set(page ${CMAKE_SOURCE_DIR}/man/${program}.1)
  set(packed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${packed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND ${GZIP} -9nc ${page} > ${packed}
                     DEPENDS ${page} VERBATIM)
  list(APPEND tavo3_pages ${packed})
endforeach()
add_custom_target(tavo3_manpages ALL DEPENDS ${tavo3_pages})
install(FILES ${tavo3_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completion for the companions: one file, installed under the name of
# each command, where bash-completion looks for it when the command is first
# completed (DATADIR/bash-completion/completions: /usr/share for the package,
# /usr/local/share, which bash-completion also searches, for make install).
set(tavo3_completions ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES completion/tavo3.bash DESTINATION ${tavo3_completions} RENAME tavo3-export)
install(CODE "file(CREATE_LINK tavo3-export
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${tavo3_completions}/tavo3-pruefen\" SYMBOLIC)")

# /usr/share/doc/tavo3: the user guide and the engineers' documents, the
# copyright in Debian's machine-readable form and the changelog, compressed
# as Debian wants it (a native package: changelog.gz).
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
file(STRINGS packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tavo3 \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_head}\"; "
                      "its first entry must be the version ${PROJECT_VERSION} of project().")
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog
                           > ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(tavo3_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: make deb runs cpack on the release build. The shared
# libraries it needs are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavo3)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "tavo3-Entwickler <tavo3@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kassenbuch und Kontoführung für kleine Betriebe")
# The synopsis is the summary above; CPack indents these lines and marks
# the empty one as Debian's paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tavo3 ist ein tastaturgesteuertes Kassenbuch mit Kontoführung für
Linux-Terminals: Einnahmen und Ausgaben von bis zu drei Kassen und fünf
Bankkonten, Nettobetrag und Mehrwertsteuer nach drei Steuersätzen,
Kassenberichte, Kontenberichte und Gesamtabrechnungen, ein verkettetes
Änderungsprotokoll.

Dazu gehören tavo3-pruefen (prüft die Bücher gegen ihr
Änderungsprotokoll), tavo3-export (DATEV-Buchungsstapel, Daten für die
Betriebsprüfung, CSV, hledger, SQLite) und tavo3-gen (Vorführdaten).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS cups-client)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)

if(TAVO3_TESTS)
  # The package's own checks: shell scripts run by ctest, label "package".
  set(package_tests ${CMAKE_SOURCE_DIR}/tests/package)
  add_test(NAME package.version
           COMMAND ${package_tests}/check_version.sh ${PROJECT_VERSION}
                   $<TARGET_FILE:tavo3-pruefen> $<TARGET_FILE:tavo3-export> $<TARGET_FILE:tavo3-gen>)
  set_tests_properties(package.version PROPERTIES LABELS package TIMEOUT 60)
  add_test(NAME package.manpages
           COMMAND ${package_tests}/check_manpages.sh ${CMAKE_SOURCE_DIR}/man
                   $<TARGET_FILE:tavo3-pruefen> $<TARGET_FILE:tavo3-export> $<TARGET_FILE:tavo3-gen>)
  set_tests_properties(package.manpages PROPERTIES LABELS package TIMEOUT 60)
  add_test(NAME package.completion
           COMMAND bash --norc --noprofile ${package_tests}/check_completion.sh
                   ${CMAKE_SOURCE_DIR}/completion/tavo3.bash
                   $<TARGET_FILE:tavo3-pruefen> $<TARGET_FILE:tavo3-export>)
  set_tests_properties(package.completion PROPERTIES LABELS package TIMEOUT 60)
  add_test(NAME package.deb COMMAND ${package_tests}/check_deb.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
