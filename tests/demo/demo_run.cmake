# demo_run(exec_line args...): runs the demo with args (and "-exec exec_line"
# unless the line is empty, kept one argument whatever its ';') in a fresh
# WORKDIR, Direct3D selection unset; fails the test when it exits non-zero,
# and sets log to the run's debug.log.
macro(demo_run exec_line)
  file(REMOVE_RECURSE "${WORKDIR}")
  file(MAKE_DIRECTORY "${WORKDIR}")
  set(demo_command ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" ${ARGN})
  if("${exec_line}" STREQUAL "")
    execute_process(COMMAND ${demo_command} WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 240)
  else()
    execute_process(COMMAND ${demo_command} -exec "${exec_line}" WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc
                    OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 240)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
  endif()
  file(READ "${WORKDIR}/debug.log" log)
endmacro()
