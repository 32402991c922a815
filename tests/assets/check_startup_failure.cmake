# Runs PROGRAM without a display and expects the fatal start-up failure: exit status 101 and
# "lumipen: ... invalid version" on standard error.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        ${PROGRAM}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc STREQUAL "101")
  message(FATAL_ERROR "expected exit status 101, got '${rc}'\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "lumipen: [^\n]*invalid version \"not\\.a\\.version\"")
  message(FATAL_ERROR "unexpected message on standard error: ${err}")
endif()
message(STATUS "exit 101: ${err}")
