# The demo's level map and debug views: the generator writes the level map
# of the generated level, the demo loads it and draws it as a radar in the
# top right corner; the console switches on the visible-triangle view with
# the wire view, the invisible brushes, portals, bounds and the
# hit cache around the camera. The log and probe pixels of the screenshot
# are checked: the radar's white frame, the floor green in the count view.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("r_api 1;demo_fly 120;demo_conclose;bsp_drawmode 4113;bsp_drawinvisible 1;bsp_drawportals 1;bsp_drawbound 1;bsp_drawhitcache 1"
         -frames 2 -screenshot)
foreach(line "demo: level map Maps/demo.lmp: 12 points, 12 links, 1 levels, 3 agents, 1 info, 1 exit"
             "demo: world drawmode 4113" "demo: bsp_drawinvisible 1" "demo: bsp_drawportals 1"
             "demo: bsp_drawbound 1" "demo: bsp_drawhitcache 1"
             "generating vis count" "demo: screenshot of frame 1 taken")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
set(tga "${WORKDIR}/ScreenShoot01.tga")
if(NOT EXISTS "${tga}")
  message(FATAL_ERROR "ScreenShoot01.tga was not written")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/demo_tga_probe.cmake")

# Pixel (x, y) near the colour r g b.
macro(expect_level_map_colour x y r g b what)
  pixel(${x} ${y} probe)
  near(${probe_r} ${r} "${what} red")
  near(${probe_g} ${g} "${what} green")
  near(${probe_b} ${b} "${what} blue")
endmacro()

# The radar's frame: 160 pixels square, 10 from the top right corner of the 640-wide view.
expect_level_map_colour(470 90 255 255 255 "radar frame, left")
expect_level_map_colour(630 90 255 255 255 "radar frame, right")
# The floor ahead in the visible-triangle view: green, under the 5000 threshold,
# shaded by its facing (up: 194 of 255; the walls beside it are darker).
expect_level_map_colour(300 440 0 194 0 "floor in the count view")
message(STATUS "demo level map: radar and count view seen")
