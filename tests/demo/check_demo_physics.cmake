# Runs the demo headless with -physics for 60 frames (one second of frame
# time) in a fresh folder and reads the scene's report from its debug.log.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -physics -frames 60
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
if(NOT log MATCHES "demo: physics scene: a chain of 10 ball-jointed boxes")
  message(FATAL_ERROR "the physics scene was not built:\n${log}")
endif()
set(number "(-?[0-9]+\\.[0-9]+)")
if(NOT log MATCHES "demo: physics ran ([0-9]+) steps, chain end at \\(${number}, ${number}, ${number}\\), widest joint gap ${number} mm")
  message(FATAL_ERROR "debug.log lacks the physics report:\n${log}")
endif()
set(steps ${CMAKE_MATCH_1})
set(y ${CMAKE_MATCH_3})
set(gap ${CMAKE_MATCH_5})
if(NOT steps EQUAL 34)
  message(FATAL_ERROR "one second of frames ran ${steps} steps, not 34")
endif()
# Released at y 2.5, the chain's end swings down (the chain is 3 m long);
# its joints, solved once per sub-step, stretch by about 0.1 m while it swings.
if(NOT y LESS 1.5)
  message(FATAL_ERROR "the chain's end stayed at y ${y}")
endif()
if(gap GREATER 200.0)
  message(FATAL_ERROR "the chain came apart: a joint gap of ${gap} mm")
endif()
