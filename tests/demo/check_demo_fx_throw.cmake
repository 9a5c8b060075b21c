# Runs the demo headless long enough for a wheel cap thrown at the vehicle's
# start to come to rest while the beam follows the vehicle.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_fly 0" -frames 420)
foreach(line "demo: a wheel cap thrown at" "demo: the wheel cap lies at")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
foreach(bad "could not be made" "did not load")
  if(log MATCHES "${bad}")
    message(FATAL_ERROR "debug.log reports \"${bad}\":\n${log}")
  endif()
endforeach()
