# The viewer's help file, desktop entry, icon and install rules. Included from src/app after
# the target orvane-viewer exists.
include(GNUInstallDirs)

set(orvane_help_dir ${CMAKE_CURRENT_LIST_DIR})
set(orvane_help_source ${orvane_help_dir}/orvane-viewer.hlp.html)
# The Japanese help file, chosen when the menus are Japanese: <name>.ja.hlp beside <name>.hlp.
set(orvane_help_source_ja ${orvane_help_dir}/orvane-viewer.ja.hlp.html)

# The program looks for its help file beside itself, under its own path with ".hlp" in place
# of the extension: build/bin/orvane-viewer.hlp.
get_target_property(orvane_viewer_dir orvane-viewer RUNTIME_OUTPUT_DIRECTORY)
if(NOT orvane_viewer_dir)
  set(orvane_viewer_dir ${CMAKE_CURRENT_BINARY_DIR})
endif()
get_target_property(orvane_viewer_name orvane-viewer OUTPUT_NAME)
if(NOT orvane_viewer_name)
  set(orvane_viewer_name orvane-viewer)
endif()
set(orvane_help_file ${orvane_viewer_dir}/${orvane_viewer_name}.hlp)
set(orvane_help_file_ja ${orvane_viewer_dir}/${orvane_viewer_name}.ja.hlp)

# The window icon, built into the program for when no icon theme has it.
qt_add_resources(orvane_app orvane_app_icon PREFIX /orvane-viewer BASE ${orvane_help_dir}
                 FILES ${orvane_help_dir}/orvane-viewer.svg)

add_custom_command(
  OUTPUT ${orvane_help_file}
  COMMAND ${CMAKE_COMMAND} -E copy ${orvane_help_source} ${orvane_help_file}
  DEPENDS ${orvane_help_source}
  COMMENT "Copying the help file to ${orvane_help_file}"
  VERBATIM)
add_custom_command(
  OUTPUT ${orvane_help_file_ja}
  COMMAND ${CMAKE_COMMAND} -E copy ${orvane_help_source_ja} ${orvane_help_file_ja}
  DEPENDS ${orvane_help_source_ja}
  COMMENT "Copying the Japanese help file to ${orvane_help_file_ja}"
  VERBATIM)
add_custom_target(orvane-viewer-help ALL DEPENDS ${orvane_help_file} ${orvane_help_file_ja})
add_dependencies(orvane-viewer orvane-viewer-help)

# Installed as the file-system hierarchy wants: programs in bin, everything else under share
# (the help file in share/orvane-viewer, where the viewer looks when it is not beside it).
install(TARGETS orvane-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${orvane_help_source}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/orvane-viewer
        RENAME ${orvane_viewer_name}.hlp)
install(FILES ${orvane_help_source_ja}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/orvane-viewer
        RENAME ${orvane_viewer_name}.ja.hlp)
install(FILES ${orvane_help_dir}/orvane-viewer.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${orvane_help_dir}/orvane-viewer.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane-viewer)
set(orvane_man ${PROJECT_SOURCE_DIR}/docs/man)
install(FILES ${orvane_man}/orvane-viewer.1 ${orvane_man}/orvane-mail.1 ${orvane_man}/cabgen.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The command-line programs are defined under tools/, which is added after src/app: their
# install rules, and the check of the installed layout that names them, wait until the top
# directory has been read. The function runs in the top directory's scope, so it takes its
# paths from its own file.
function(orvane_install_tools)
  install(TARGETS orvane-mail cabgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Installs (stripped) into a scratch prefix and checks that every file lands where it
  # belongs, that the programs are stripped and that desktop-file-validate accepts the entry.
  if(BUILD_TESTING)
    add_test(NAME app_help_install
             COMMAND ${CMAKE_COMMAND}
                     -DBUILD_DIR=${CMAKE_BINARY_DIR}
                     -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                     -DHELP_SOURCE=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/orvane-viewer.hlp.html
                     -DHELP_SOURCE_JA=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/orvane-viewer.ja.hlp.html
                     -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_install.cmake)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orvane_install_tools)
