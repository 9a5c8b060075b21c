# Runs the demo headless with -physics for 320 frames and reads how many of
# the crates' manager objects sleep at frame 300: the dropped crates, the
# stack and the crate thrown into it have come to rest and sleep, and the
# thrown crate still knocked the stack's top crate off.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("" -physics -frames 320)
if(NOT log MATCHES "demo: physics crates: ([0-9]+) of ([0-9]+) asleep at frame 300")
  message(FATAL_ERROR "debug.log lacks the crates' sleep report:\n${log}")
endif()
set(asleep ${CMAKE_MATCH_1})
set(held ${CMAKE_MATCH_2})
if(NOT held EQUAL 9)
  message(FATAL_ERROR "the crates' manager holds ${held} objects, not 9")
endif()
# Two dropped, three stacked and the thrown one at least; the swimming ones
# may still bob.
if(asleep LESS 6)
  message(FATAL_ERROR "only ${asleep} of the ${held} crates sleep at frame 300")
endif()
if(NOT log MATCHES "demo: crate stack top at y (-?[0-9]+\\.[0-9]+), the thrown crate at")
  message(FATAL_ERROR "debug.log lacks the crate stack report:\n${log}")
endif()
if(CMAKE_MATCH_1 LESS 0.85 OR CMAKE_MATCH_1 GREATER 1.0)
  message(FATAL_ERROR "the crate stack's top crate was not knocked off: its top is at y ${CMAKE_MATCH_1}")
endif()
