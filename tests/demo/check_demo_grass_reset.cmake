# Runs the demo headless with its grass and resets the device from the
# console a few frames in: the grass's tanks are made again by the new
# renderer, and the frames after the reset draw them (the sanitizer build
# fails on any use of the freed ones).
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("r_width 800; r_apply" -frames 30)
foreach(line "demo: weather: [0-9]+ rain drops, grass " "Render params: api 1 adapter 0 800x480"
             "demo: frame 29: [0-9]+ flushes, r_api 1, 800 x 480")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
