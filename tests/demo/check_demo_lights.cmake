# Runs the demo headless for three frames and switches a room light from the
# console: the generated map's lights are reported and the command answers
# for a light that exists and for one that does not.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -frames 3
                        -exec "demo_light_toggle 2; demo_light_toggle 2; demo_light_toggle 99"
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
foreach(line "demo: 5 static lights \\(1 directional, 3 switching light maps\\)"
             "demo_light_toggle: light 2 is off" "demo_light_toggle: light 2 is on" "demo_light_toggle: no light 99")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
if(log MATCHES "LIGHTENGINE\\] ERROR")
  message(FATAL_ERROR "the light block was refused:\n${log}")
endif()
