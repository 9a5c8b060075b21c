# Runs the demo headless with -pathgrid for 300 frames in a fresh folder:
# the generated level carries waypoint data, the world makes its grid, and
# the agent's requests come back piece by piece and reach their goals.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -pathgrid -frames 300
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
if(NOT log MATCHES "demo: waypoint scene: ([0-9]+) nodes, ([0-9]+) beacons")
  message(FATAL_ERROR "the waypoint scene was not built:\n${log}")
endif()
if(CMAKE_MATCH_1 LESS 40 OR CMAKE_MATCH_2 LESS 2)
  message(FATAL_ERROR "the level's grid is too small: ${CMAKE_MATCH_1} nodes, ${CMAKE_MATCH_2} beacons")
endif()
if(NOT log MATCHES "demo: waypoint scene ran ([0-9]+) requests, ([0-9]+) pieces, ([0-9]+) arrivals, ([0-9]+) failed requests")
  message(FATAL_ERROR "debug.log lacks the waypoint report:\n${log}")
endif()
set(requests ${CMAKE_MATCH_1})
set(pieces ${CMAKE_MATCH_2})
set(arrivals ${CMAKE_MATCH_3})
set(failed ${CMAKE_MATCH_4})
if(arrivals LESS 2 OR NOT failed EQUAL 0 OR NOT pieces GREATER requests)
  message(FATAL_ERROR "the agent did not walk its paths: ${requests} requests, ${pieces} pieces, ${arrivals} arrivals, ${failed} failed")
endif()
