# Runs the demo headless with -physics and the camera held on the two
# smokes: the emitter model's fountain is born on its shell's vertices,
# bounces off its collider bones and drifts toward its magnet bone; the
# sparks are drawn as streaks, ribbons follow the course's wheels, a thrown
# cap and the drivable vehicle's rear wheels; a pool of oil grows under the
# vehicle standing still and fades; the smoke with the distance modifier
# gives birth to fewer particles than its twin.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_fly 0; demo_fxmods_look 3" -physics -frames 560)
foreach(bad "could not be made" "did not load" "has no effect")
  if(log MATCHES "${bad}")
    message(FATAL_ERROR "debug.log reports \"${bad}\":\n${log}")
  endif()
endforeach()
macro(fx_mods_match pattern)
  if(NOT log MATCHES "${pattern}")
    message(FATAL_ERROR "debug.log lacks \"${pattern}\":\n${log}")
  endif()
endmacro()
fx_mods_match("effect bone runs its fountain")
fx_mods_match("([0-9]+) of ([0-9]+) new particles born on the emitter's vertices, ([0-9]+) collider bounces")
message(STATUS "fountain: ${CMAKE_MATCH_1} of ${CMAKE_MATCH_2} born on the vertices, ${CMAKE_MATCH_3} bounces")
if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2 OR CMAKE_MATCH_2 LESS 20 OR CMAKE_MATCH_3 LESS 1)
  message(FATAL_ERROR "the fountain: ${CMAKE_MATCH_1} of ${CMAKE_MATCH_2} on the vertices, ${CMAKE_MATCH_3} bounces")
endif()
fx_mods_match("particles drifting toward the magnet at (-?[0-9]+)")
message(STATUS "drift toward the magnet: ${CMAKE_MATCH_1} units per second")
if(CMAKE_MATCH_1 LESS 5)
  message(FATAL_ERROR "the fountain drifts toward the magnet at ${CMAKE_MATCH_1} units per second")
endif()
set(fx_mods_pattern "([0-9]+) spark streaks drawn from ([0-9]+) bursts; wheel ribbons of up to ([0-9]+) ")
fx_mods_match("${fx_mods_pattern}cross-sections, ([0-9]+) caps thrown with ribbons of up to ([0-9]+)")
message(STATUS "streaks ${CMAKE_MATCH_1}, wheel ribbon ${CMAKE_MATCH_3}, cap ribbon ${CMAKE_MATCH_5}")
if("${CMAKE_MATCH_5}" STREQUAL "" OR CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_3 LESS 2 OR CMAKE_MATCH_4 LESS 1 OR CMAKE_MATCH_5 LESS 2)
  message(FATAL_ERROR "streaks ${CMAKE_MATCH_1}, wheel ribbon ${CMAKE_MATCH_3}, caps ${CMAKE_MATCH_4}, "
                      "cap ribbon ${CMAKE_MATCH_5}")
endif()
fx_mods_match("the distant smoke gave birth to ([0-9]+) particles, its twin without the distance modifier to ([0-9]+)")
message(STATUS "smoke births: ${CMAKE_MATCH_1} thinned, ${CMAKE_MATCH_2} without the modifier")
math(EXPR fx_mods_limit "${CMAKE_MATCH_2} * 3 / 4")
if(CMAKE_MATCH_2 LESS 20 OR NOT CMAKE_MATCH_1 LESS fx_mods_limit)
  message(FATAL_ERROR "the distant smoke: ${CMAKE_MATCH_1} births, its twin ${CMAKE_MATCH_2}")
endif()
set(fx_mods_pattern "the vehicle's wheel ribbons of up to ([0-9]+) cross-sections; ([0-9]+) oil pools where it stood ")
fx_mods_match("${fx_mods_pattern}still, grown to ([0-9.]+) of ([0-9.]+) units in ([0-9]+) pieces, faded to alpha ([0-9]+)")
message(STATUS "vehicle: ribbons ${CMAKE_MATCH_1}, ${CMAKE_MATCH_2} pools grown to ${CMAKE_MATCH_3} of ${CMAKE_MATCH_4} "
               "in ${CMAKE_MATCH_5} pieces, alpha down to ${CMAKE_MATCH_6}")
if(CMAKE_MATCH_1 LESS 2 OR NOT CMAKE_MATCH_2 EQUAL 1 OR CMAKE_MATCH_5 LESS 1 OR CMAKE_MATCH_6 GREATER 127
   OR NOT CMAKE_MATCH_3 STREQUAL CMAKE_MATCH_4 OR CMAKE_MATCH_4 LESS 1.6 OR CMAKE_MATCH_4 GREATER 2.2)
  message(FATAL_ERROR "the vehicle's ribbons or its oil pool:\n${log}")
endif()
