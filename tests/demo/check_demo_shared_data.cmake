# Demo processes share the data folder DATA. Two started at once, each in
# a folder of its own, write what they need there and both run their whole
# scene (the -physics one, which writes the most). Then every file there
# holds this demo's bytes, so a third run must leave each one untouched: a
# file it rewrote would be one a process beside it could read half written.
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
set(args -frames 30 -physics -nosound)
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/a" "${WORKDIR}/b")
list(JOIN args " " line)
set(script "(cd a && exec \"${DEMO}\" ${line} >out.txt 2>&1) & a=$!
(cd b && exec \"${DEMO}\" ${line} >out.txt 2>&1) & b=$!
wait $a; ra=$?
wait $b; rb=$?
[ $ra -eq 0 ] && [ $rb -eq 0 ]")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 sh -c "${script}" WORKING_DIRECTORY "${WORKDIR}"
                RESULT_VARIABLE rc TIMEOUT 240)
if(NOT rc EQUAL 0)
  file(READ "${WORKDIR}/a/out.txt" a)
  file(READ "${WORKDIR}/b/out.txt" b)
  message(FATAL_ERROR "a demo process ended with ${rc}:\n${a}\n${b}")
endif()
set(expect
    "demo: 1 materials and 1 decal styles loaded"
    "decal placed on the bar \\([1-9][0-9]* triangles\\)"
    "demo: the emitter model stands at [^\n]*: effect bone runs its fountain"
    "demo: [0-9]+ burning effects"
    "the main loop ran 30 frames")
set(refuse "could not be written" "did not load" "no decals" "no skinned bar")
foreach(run a b)
  file(READ "${WORKDIR}/${run}/debug.log" log)
  foreach(line IN LISTS expect)
    if(NOT log MATCHES "${line}")
      message(FATAL_ERROR "process ${run}'s debug.log lacks \"${line}\":\n${log}")
    endif()
  endforeach()
  foreach(line IN LISTS refuse)
    if(log MATCHES "${line}")
      message(FATAL_ERROR "process ${run}'s debug.log says \"${line}\":\n${log}")
    endif()
  endforeach()
endforeach()

# The data files with their modification times (to the nanosecond).
macro(data_times out)
  execute_process(COMMAND find "${DATA}" -type f -printf "%P %T@\n" OUTPUT_VARIABLE ${out} RESULT_VARIABLE found)
  if(NOT found EQUAL 0)
    message(FATAL_ERROR "the data folder ${DATA} could not be listed")
  endif()
  string(REPLACE "\n" ";" ${out} "${${out}}")
endmacro()
data_times(before)
set(WORKDIR "${WORKDIR}/c")
demo_run("" ${args})
data_times(after)
set(rewritten "")
foreach(entry IN LISTS before)
  list(FIND after "${entry}" at)
  if(at LESS 0)
    string(APPEND rewritten "  ${entry}\n")
  endif()
endforeach()
if(NOT rewritten STREQUAL "")
  message(FATAL_ERROR "a run rewrote data files that already held its bytes:\n${rewritten}")
endif()
message(STATUS "demo shared data: two processes at once ran their scenes; a third left the data as it was")
