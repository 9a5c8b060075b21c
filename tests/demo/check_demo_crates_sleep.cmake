# Runs the demo headless with -physics for 420 frames and reads how many of
# the crates' manager objects sleep at frame 400: the dropped crates, the
# stack and the crate thrown into it have come to rest and sleep (that the
# throw knocks the stack's top crate off, sleeping or not, is demo_physics'
# check).
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("" -physics -frames 420)
if(NOT log MATCHES "demo: physics crates: ([0-9]+) of ([0-9]+) asleep at frame 400")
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
  message(FATAL_ERROR "only ${asleep} of the ${held} crates sleep at frame 400")
endif()
