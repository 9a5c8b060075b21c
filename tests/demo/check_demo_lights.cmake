# Runs the demo headless for three frames and switches a room light from the
# console: the generated map's lights are reported and the command answers
# for a light that exists and for one that does not.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_light_toggle 2; demo_light_toggle 2; demo_light_toggle 99" -frames 3)
foreach(line "demo: 5 static lights \\(1 directional, 3 switching light maps\\)"
             "demo_light_toggle: light 2 is off" "demo_light_toggle: light 2 is on" "demo_light_toggle: no light 99")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
if(log MATCHES "LIGHTENGINE\\] ERROR")
  message(FATAL_ERROR "the light block was refused:\n${log}")
endif()
