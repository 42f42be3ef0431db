# cmake -DBUILD_DIR=... -DPREFIX=... -DHELP_SOURCE=... [-DCOMPANION=name] -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${PREFIX} failed (${result}):\n${output}")
endif()

set(expected
  bin/orvane-viewer
  bin/orvane-viewer.hlp
  share/applications/orvane-viewer.desktop
  share/icons/hicolor/scalable/apps/orvane-viewer.svg
  share/doc/orvane-viewer/README.md)
foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "cmake --install did not install ${PREFIX}/${path}")
  endif()
endforeach()
execute_process(COMMAND test -x ${PREFIX}/bin/orvane-viewer RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "${PREFIX}/bin/orvane-viewer is not executable")
endif()
file(READ ${PREFIX}/bin/orvane-viewer.hlp installed_help)
file(READ ${HELP_SOURCE} source_help)
if(NOT installed_help STREQUAL source_help)
  message(FATAL_ERROR "${PREFIX}/bin/orvane-viewer.hlp differs from ${HELP_SOURCE}")
endif()
# The companion is installed whenever the project defines it.
if(COMPANION AND NOT EXISTS ${PREFIX}/bin/${COMPANION})
  message(FATAL_ERROR "${COMPANION} is part of the build but was not installed into ${PREFIX}/bin")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "Install layout under ${PREFIX} is complete")
