# cmake -DSOURCE_DIR=... -DSCRATCH=... -P configure_check.cmake
# A packager's configuration: without the tests the project needs neither GoogleTest nor Qt Test
# (both are made impossible to find), and the benchmarks stay out unless ORVANE_BENCH asks.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH} -G Ninja -DBUILD_TESTING=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with -DBUILD_TESTING=OFF and no GoogleTest or Qt Test "
                      "failed (${result}):\n${output}")
endif()
file(READ ${SCRATCH}/build.ninja ninja)
foreach(wanted orvane-viewer orvane-mail)
  if(NOT ninja MATCHES "build bin/${wanted}:")
    message(FATAL_ERROR "the configuration without tests does not build ${wanted}")
  endif()
endforeach()
foreach(unwanted bench_figures storegen orvane_testsupport)
  if(ninja MATCHES "${unwanted}")
    message(FATAL_ERROR "the default configuration without tests builds ${unwanted}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "configured without tests, GoogleTest, Qt Test or benchmarks")
