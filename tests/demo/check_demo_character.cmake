# Runs the demo headless in a fresh folder with a body command held through
# the console, and reads the character's report from its debug.log. CASE
# walk holds BODYCMD_FORWARD (8) for 40 frames: the legs go to "Walk" and the
# physics object moves the character forward (+z) by the walk's velocity.
# Its step bones play a step sound as each foot comes down.
# CASE turn turns the torso at 120 degrees per second for 60 frames: past
# the legs' follow limit they start "TurnRight" and follow on the spot.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
if(CASE STREQUAL "walk")
  set(line "demo_body_hold 8")
  set(frames 40)
else()
  set(line "demo_body_turn 120")
  set(frames 60)
endif()
demo_run("${line}" -frames ${frames})

set(number "(-?[0-9]+\\.[0-9]+)")
set(report "demo: the character moved ${number} in ${frames} frames, to ${number} ${number}, facing ${number}, torso at ${number}, legs ([A-Za-z]+)")
if(NOT log MATCHES "${report}")
  message(FATAL_ERROR "debug.log lacks the character's report:\n${log}")
endif()
set(moved ${CMAKE_MATCH_1})
set(x ${CMAKE_MATCH_2})
set(z ${CMAKE_MATCH_3})
set(facing ${CMAKE_MATCH_4})
set(torso ${CMAKE_MATCH_5})
set(state ${CMAKE_MATCH_6})
if(NOT log MATCHES "demo: the character has HumanLegs legs with 7 states and HumanTorso torso with 2 states")
  message(FATAL_ERROR "the character was not set up:\n${log}")
endif()

if(CASE STREQUAL "walk")
  # About 0.6 after the walk's start blends its speed in; straight ahead.
  if(NOT log MATCHES "demo: the character's legs: Walk" OR NOT state STREQUAL "Walk")
    message(FATAL_ERROR "the legs did not walk (state ${state})")
  endif()
  if(NOT moved GREATER 0.3 OR NOT z GREATER 0.3 OR x GREATER 0.001 OR x LESS -0.001 OR NOT facing EQUAL 0)
    message(FATAL_ERROR "the character did not walk straight ahead: moved ${moved} to ${x} ${z}, facing ${facing}")
  endif()
  # The walk shows a step bone each time its foot comes down: the steps
  # sound through them (the null driver's sources still start).
  if(NOT log MATCHES "demo: the character's step bones started ([0-9]+) step sounds" OR CMAKE_MATCH_1 LESS 1)
    message(FATAL_ERROR "the walk played no step through the step bones:\n${log}")
  endif()
else()
  # The whole turn of 120 is shared by legs and torso; nothing moved.
  if(NOT log MATCHES "demo: the character's legs: TurnRight")
    message(FATAL_ERROR "the legs did not start a turn")
  endif()
  if(NOT moved EQUAL 0 OR NOT facing GREATER 45)
    message(FATAL_ERROR "the character did not turn on the spot: moved ${moved}, facing ${facing}")
  endif()
  if(torso GREATER 70)
    message(FATAL_ERROR "the torso is past the force limit: ${torso}")
  endif()
  # Whole degrees are enough here.
  string(REGEX REPLACE "\\..*" "" facing_whole "${facing}")
  string(REGEX REPLACE "\\..*" "" torso_whole "${torso}")
  math(EXPR total "${facing_whole} + ${torso_whole}")
  if(total LESS 118 OR total GREATER 121)
    message(FATAL_ERROR "legs (${facing}) and torso (${torso}) do not add up to the 120 degrees turned")
  endif()
endif()
message(STATUS "demo character (${CASE}): moved ${moved} to ${x} ${z}, facing ${facing}, torso ${torso}, legs ${state}")
