# Runs the demo headless with the level's grass loaded and resets the
# device from the console: the frames after the reset run on at the new
# size. (The grass's own test drives its tanks across a reset; the demo's
# camera does not reach the grass in these frames.)
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("r_width 800; r_apply" -frames 30)
foreach(line "demo: weather: [0-9]+ rain drops, grass " "Render params: api 1 adapter 0 800x480"
             "demo: frame 29: [0-9]+ flushes, r_api 1, 800 x 480")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
