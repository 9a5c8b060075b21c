# Runs the demo headless with -physics in a fresh folder, holding the
# physics manager scene's keys through the console, and reads the scene's
# report from its debug.log. The player faces +z from (0.5, 0.9, 3) and the
# door's panel stands across its way at z 6. CASE:
#   walk    forward for 30 frames: 3 m/s along +z
#   strafe  right for 30 frames: along +x only
#   jump    held for 30 frames: in the air
#   crouch  crouched walk for 30 frames: slower than walking
#   door    running for 60 frames: stopped by the door, which swings open
#   reload  the block saved, loaded into a fresh manager (saved again
#           byte-identical), then the reloaded player walks
#   keys    the keyboard's F5, F9 and I pressed and held: one save and one
#           reload however long they are held, and the walk
#   noload  a load with nothing saved is refused
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
set(frames 30)
if(CASE STREQUAL "walk")
  set(line "demo_phys_hold 1")
elseif(CASE STREQUAL "strafe")
  set(line "demo_phys_hold 8")
elseif(CASE STREQUAL "jump")
  set(line "demo_phys_hold 32")
elseif(CASE STREQUAL "crouch")
  set(line "demo_phys_hold 65")
elseif(CASE STREQUAL "door")
  set(line "demo_phys_hold 17")
  set(frames 60)
elseif(CASE STREQUAL "reload")
  set(line "demo_phys_save; demo_phys_load; demo_phys_hold 1")
elseif(CASE STREQUAL "keys")
  set(line "demo_phys_key 63; demo_phys_key 67; demo_phys_key 23")
else()
  set(line "demo_phys_load")
endif()
demo_run("${line}" -physics -frames ${frames})
if(NOT log MATCHES "demo: physics manager scene: a stack of 10 boxes, a walked player, a hinged door")
  message(FATAL_ERROR "the physics manager scene was not built:\n${log}")
endif()

set(number "(-?[0-9]+\\.[0-9]+)")
if(NOT log MATCHES "demo: the player walked ${number} m, to \\(${number}, ${number}, ${number}\\)")
  message(FATAL_ERROR "debug.log lacks the player's report:\n${log}")
endif()
set(walked ${CMAKE_MATCH_1})
set(x ${CMAKE_MATCH_2})
set(y ${CMAKE_MATCH_3})
set(z ${CMAKE_MATCH_4})
if(NOT log MATCHES "demo: the stack has ([0-9]+) boxes at their level, the highest at y ${number}, ([0-9]+) asleep; the door at ${number} degrees; ([0-9]+) reloads")
  message(FATAL_ERROR "debug.log lacks the scene's report:\n${log}")
endif()
set(door ${CMAKE_MATCH_4})
set(reloads ${CMAKE_MATCH_5})
# Stays true for every case: the column's bottom box is on the floor.
if(CMAKE_MATCH_1 LESS 1)
  message(FATAL_ERROR "no box of the stack is at its level")
endif()

function(expect_between what value low high)
  if(value LESS low OR value GREATER high)
    message(FATAL_ERROR "${CASE}: ${what} is ${value}, not within ${low} .. ${high}\n${log}")
  endif()
endfunction()

if(CASE STREQUAL "walk" OR CASE STREQUAL "reload" OR CASE STREQUAL "keys")
  # Half a second at 3 m/s.
  expect_between("the walk" ${walked} 1.35 1.55)
  expect_between("x" ${x} 0.49 0.51)
  expect_between("the height" ${y} 0.85 0.95)
elseif(CASE STREQUAL "strafe")
  expect_between("x" ${x} 1.0 1.6)
  expect_between("z" ${z} 2.99 3.01)
elseif(CASE STREQUAL "jump")
  expect_between("the height" ${y} 1.2 3.0)
  expect_between("the walk" ${walked} 0.0 0.01)
elseif(CASE STREQUAL "crouch")
  expect_between("the crouched walk" ${walked} 0.1 1.2)
elseif(CASE STREQUAL "door")
  # Running would take it to z 6.5 or beyond: the panel stops it before.
  expect_between("z" ${z} 4.5 5.5)
  expect_between("the door's angle" ${door} 1.0 100.0)
endif()

if(CASE STREQUAL "reload" OR CASE STREQUAL "keys")
  string(REGEX MATCHALL "demo: physics manager saved, [0-9]+ bytes" saves "${log}")
  list(LENGTH saves nsaves)
  if(NOT nsaves EQUAL 1)
    message(FATAL_ERROR "the block was saved ${nsaves} times, not once:\n${log}")
  endif()
  if(NOT log MATCHES "demo: physics manager reloaded: 12 objects, 1 joints, saved again identical")
    message(FATAL_ERROR "the block did not reload whole:\n${log}")
  endif()
  if(NOT reloads EQUAL 1)
    message(FATAL_ERROR "the scene counts ${reloads} reloads")
  endif()
elseif(CASE STREQUAL "noload")
  if(NOT log MATCHES "demo: no saved physics manager to load" OR NOT reloads EQUAL 0)
    message(FATAL_ERROR "a load with nothing saved was not refused:\n${log}")
  endif()
endif()
