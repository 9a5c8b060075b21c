# Runs the demo headless with -physics, the vehicle's accelerator held
# through the console for 180 frames with its springs and engine chart
# drawn (the mask given in hexadecimal, as the README writes it), and reads the vehicle scene's report: it settled on its wheels,
# drove forward (+z) and the automatic box shifted up; the engine's sound
# followed its rpm up from idle.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_vehicle_hold 1; demo_vehicle_draw 0x25" -physics -frames 180)
if(NOT log MATCHES "demo: vehicle draw mask 0x25")
  message(FATAL_ERROR "demo_vehicle_draw 0x25 did not set the mask 0x25:\n${log}")
endif()
if(NOT log MATCHES "demo: vehicle scene: a 4-wheel vehicle with an automatic gearbox, 2 crates")
  message(FATAL_ERROR "the vehicle scene was not built:\n${log}")
endif()
if(NOT log MATCHES "wheels on ground 1111")
  message(FATAL_ERROR "the vehicle never stood on its four wheels:\n${log}")
endif()
set(number "(-?[0-9]+\\.[0-9]+)")
if(NOT log MATCHES "demo: vehicle scene done: moved \\(${number}, ${number}, ${number}\\), gear ([0-9]+)")
  message(FATAL_ERROR "debug.log lacks the vehicle's report:\n${log}")
endif()
if(CMAKE_MATCH_3 LESS 3.0 OR CMAKE_MATCH_4 LESS 2)
  message(FATAL_ERROR "the vehicle moved ${CMAKE_MATCH_3} along z in gear ${CMAKE_MATCH_4}\n${log}")
endif()
string(REGEX REPLACE "^-" "" sideways "${CMAKE_MATCH_1}")
if(sideways GREATER 0.5)
  message(FATAL_ERROR "the vehicle drifted ${CMAKE_MATCH_1} sideways\n${log}")
endif()
# The engine sound's parameter was the vehicle's rpm: from the idle's 1000
# (or the 0 before the first step) up past the first shift.
if(NOT log MATCHES "demo: the engine's sound followed the vehicle from ([0-9]+) to ([0-9]+) rpm")
  message(FATAL_ERROR "the engine's sound did not follow the vehicle:\n${log}")
endif()
if(CMAKE_MATCH_1 GREATER 1000 OR CMAKE_MATCH_2 LESS 4000)
  message(FATAL_ERROR "the engine's sound went from ${CMAKE_MATCH_1} to ${CMAKE_MATCH_2} rpm only")
endif()
