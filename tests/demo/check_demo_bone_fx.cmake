# Runs the demo headless: the torch's instance creates its own fire on its
# effect bone and the fire plays.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_fly 0" -frames 125)
foreach(line "demo: torch burns on its effect bone" "demo: torch effect status 1 at frame 120")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
