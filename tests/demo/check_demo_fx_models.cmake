# Runs the demo headless long enough for the vehicle to reach the crate and
# the debris to settle: the burst has its dozen boxes, lit from the floor,
# and most of them lie still on the floor six seconds later.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_fly 0" -frames 560)
foreach(line "demo: the effect manager takes the loaded level" "demo: a vehicle drives from"
             "demo: debris burst of 12 boxes")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
foreach(bad "could not be made" "did not load" "WARNING: Model")
  if(log MATCHES "${bad}")
    message(FATAL_ERROR "debug.log reports \"${bad}\":\n${log}")
  endif()
endforeach()
if(NOT log MATCHES "demo: debris at rest: ([0-9]+) of 12")
  message(FATAL_ERROR "no rest count of the debris:\n${log}")
endif()
if(CMAKE_MATCH_1 LESS 6)
  message(FATAL_ERROR "only ${CMAKE_MATCH_1} of 12 debris boxes came to rest")
endif()
