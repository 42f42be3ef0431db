# cmake -DPROGRAMS="path;path" -DVERSION=x.y -P version_check.cmake
# Each program prints "<name> <version>" for --version and exits 0. No display is reachable
# (an X11 platform with DISPLAY unset), so a program that opened a window would fail instead.
cmake_minimum_required(VERSION 3.25)
foreach(program ${PROGRAMS})
  get_filename_component(name ${program} NAME)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
            ${program} --version
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error TIMEOUT 30)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name} --version exited with ${result}:\n${output}${error}")
  endif()
  if(NOT output STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "${name} --version printed '${output}', not '${name} ${VERSION}'")
  endif()
endforeach()
message(STATUS "every program reports version ${VERSION}")
