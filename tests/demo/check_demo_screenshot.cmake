# Runs the demo for four frames without the flight through the world (the
# test scene's own camera), with the console command "screenshot" and the
# option -screenshot, then reads probe pixels of the last frame's TGA:
# the clear colour in a corner, both colours of the checker inside the
# left quad, and a letter of the line of text: its stroke brighter than the
# background, the background beside the stroke.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -frames 4 -exec "r_api 1; demo_fly -1; screenshot"
                        -screenshot
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
foreach(line "demo: test scene ready" "demo: a screenshot after this frame" "demo: screenshot of frame 3 taken")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
# The console's shot came first, after frame 0; the last frame's is the second.
foreach(name ScreenShoot01.tga ScreenShoot02.tga)
  if(NOT EXISTS "${WORKDIR}/${name}")
    message(FATAL_ERROR "${name} was not written")
  endif()
endforeach()
set(tga "${WORKDIR}/ScreenShoot02.tga")

include("${CMAKE_CURRENT_LIST_DIR}/demo_tga_probe.cmake")

# The shot holds the rendered picture at the render size (640 x 480 in the
# demo's configuration), not the display around the window.
if(NOT width EQUAL 640 OR NOT height EQUAL 480)
  message(FATAL_ERROR "the screenshot is ${width} x ${height}, not the render size 640 x 480")
endif()

# The clear colour 0x202040 in the bottom-right corner of the frame.
pixel(639 479 corner)
near(${corner_r} 32 "corner red")
near(${corner_g} 32 "corner green")
near(${corner_b} 64 "corner blue")

# The checker of the left quad: a white square next to a dark blue one.
pixel(222 255 white)
foreach(c r g b)
  if(white_${c} LESS 192)
    message(FATAL_ERROR "the checker's white square is not white: ${white_r} ${white_g} ${white_b}")
  endif()
endforeach()
pixel(234 255 blue)
if(blue_b LESS 128 OR blue_r GREATER 64 OR blue_g GREATER 64)
  message(FATAL_ERROR "the checker's blue square is not blue: ${blue_r} ${blue_g} ${blue_b}")
endif()

# The line of text at the bottom left, light green over the dark background:
# the stem of its first letter ("T", cell from x 10, stem at x 13) lit, and
# the background on both sides of the stem inside the same glyph cell (a
# glyph drawn as a solid cell fills them).
pixel(13 466 text)
math(EXPR brighter "${text_g} - ${corner_g}")
if(brighter LESS 96)
  message(FATAL_ERROR "the text is not brighter than the background: green ${text_g} against ${corner_g}")
endif()
foreach(x 11 15)
  pixel(${x} 466 gap)
  near(${gap_r} ${corner_r} "red beside the T's stem at x ${x}")
  near(${gap_g} ${corner_g} "green beside the T's stem at x ${x}")
  near(${gap_b} ${corner_b} "blue beside the T's stem at x ${x}")
endforeach()
message(STATUS "demo screenshot: clear ${corner_r} ${corner_g} ${corner_b}, checker ${white_r} ${white_g} ${white_b} / "
               "${blue_r} ${blue_g} ${blue_b}, text green ${text_g}, beside the stem ${gap_g}")
