# cmake -DBUILD_DIR=... -DPREFIX=... -DHELP_SOURCE=... -DHELP_SOURCE_JA=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
# Installs the build, stripped, into PREFIX and checks the layout a packager ships.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --strip
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install --strip into ${PREFIX} failed (${result}):\n${output}")
endif()

# The programs, and those orvane-mail hands show, export and search over to.
set(programs bin/orvane-viewer bin/orvane-mail bin/cabgen libexec/orvane-mail/orvane-mail-show
    libexec/orvane-mail/orvane-mail-export libexec/orvane-mail/orvane-mail-search)
set(man_pages orvane-viewer.1 orvane-mail.1 cabgen.1)
set(expected
  share/orvane-viewer/orvane-viewer.hlp
  share/orvane-viewer/orvane-viewer.ja.hlp
  share/applications/orvane-viewer.desktop
  share/icons/hicolor/scalable/apps/orvane-viewer.svg
  share/doc/orvane-viewer/README.md
  share/doc/orvane-viewer/LICENSE)
list(APPEND expected ${programs})
foreach(page ${man_pages})
  list(APPEND expected share/man/man1/${page})
endforeach()
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "cmake --install did not install ${PREFIX}/${path}")
  endif()
endforeach()
# Nothing else: no data beside the programs, nothing outside bin, libexec and share.
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(path ${installed})
  if(NOT path IN_LIST expected)
    message(FATAL_ERROR "cmake --install put ${path} into ${PREFIX}, which no rule expects")
  endif()
endforeach()

find_program(READELF readelf REQUIRED)
foreach(program ${programs})
  set(binary ${PREFIX}/${program})
  execute_process(COMMAND test -x ${binary} RESULT_VARIABLE not_executable)
  if(not_executable)
    message(FATAL_ERROR "${binary} is not executable")
  endif()
  execute_process(COMMAND ${READELF} --sections --wide ${binary} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.symtab|\\.debug_")
    message(FATAL_ERROR "${binary} is not stripped")
  endif()
endforeach()

# The installed orvane-mail finds each of its helpers: their usage, not an error.
foreach(command show export search)
  execute_process(COMMAND ${PREFIX}/bin/orvane-mail ${command} --help
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT output MATCHES "^usage: orvane-mail ${command}")
    message(FATAL_ERROR "the installed orvane-mail ${command} --help failed (${result}): ${errors}")
  endif()
endforeach()

file(READ ${PREFIX}/share/orvane-viewer/orvane-viewer.hlp installed_help)
file(READ ${HELP_SOURCE} source_help)
if(NOT installed_help STREQUAL source_help)
  message(FATAL_ERROR "${PREFIX}/share/orvane-viewer/orvane-viewer.hlp differs from ${HELP_SOURCE}")
endif()
file(READ ${PREFIX}/share/orvane-viewer/orvane-viewer.ja.hlp installed_help)
file(READ ${HELP_SOURCE_JA} source_help)
if(NOT installed_help STREQUAL source_help)
  message(FATAL_ERROR "${PREFIX}/share/orvane-viewer/orvane-viewer.ja.hlp differs from ${HELP_SOURCE_JA}")
endif()

# The menu entry as the desktop reads it (desktop-file-utils, from scripts/deps).
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(NOT DESKTOP_FILE_VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is not installed (scripts/deps)")
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/orvane-viewer.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate rejects the installed entry:\n${output}")
endif()

# The manual pages as man formats them (groff), without a warning.
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is not installed (scripts/deps)")
endif()
foreach(page ${man_pages})
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${PREFIX}/share/man/man1/${page}
                  RESULT_VARIABLE result ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff reports on ${page}:\n${warnings}")
  endif()
endforeach()

file(REMOVE_RECURSE ${PREFIX})
message(STATUS "Install layout under ${PREFIX} is complete")
