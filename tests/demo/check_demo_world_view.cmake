# Runs the demo headless for two frames with the flight placed in the sky
# room looking up past a wall, the console's view closed, and checks probe
# pixels of the screenshot: the sky box's colour in the upper half, a wall
# (grey stone, not the clear colour) in the lower half, and no black frame.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -frames 2
                        -exec "r_api 1; demo_fly 415; demo_conclose" -screenshot
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
foreach(line "demo: the flight starts 415 frames along its path" "demo: screenshot of frame 1 taken")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
set(tga "${WORKDIR}/ScreenShoot01.tga")
if(NOT EXISTS "${tga}")
  message(FATAL_ERROR "ScreenShoot01.tga was not written")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/demo_tga_probe.cmake")

# Pixel (x, y) within tolerance of the colour r g b; its channels are left in probe_r, probe_g, probe_b.
function(expect_colour x y r g b tolerance what)
  pixel(${x} ${y} probe)
  foreach(c r g b)
    math(EXPR diff "${probe_${c}} - ${${c}}")
    if(diff GREATER ${tolerance} OR diff LESS -${tolerance})
      message(FATAL_ERROR "${what} at ${x} ${y}: ${probe_r} ${probe_g} ${probe_b}, expected ${r} ${g} ${b} "
                          "(within ${tolerance})")
    endif()
  endforeach()
  set(probe_r ${probe_r} PARENT_SCOPE)
  set(probe_g ${probe_g} PARENT_SCOPE)
  set(probe_b ${probe_b} PARENT_SCOPE)
endfunction()

# The sky box's side faces (0x7FA0E0, lit by no light map) above the walls.
expect_colour(320 100 127 160 224 24 "sky")
expect_colour(250 40 127 160 224 24 "sky")
set(sky "${probe_r} ${probe_g} ${probe_b}")
# The stone wall of the sky room (0x808890 texels, a patterned texture):
# grey and bright, not the clear colour 0x202040.
expect_colour(400 460 150 155 165 40 "wall")
expect_colour(600 440 150 155 165 40 "wall")
message(STATUS "demo world view: sky ${sky}, wall ${probe_r} ${probe_g} ${probe_b}")
