# Runs the demo headless for two frames with the flight placed in the sky
# room looking up past a wall, the console's view closed, and checks probe
# pixels of the screenshot: the sky box's colour in the upper half, a wall
# (grey stone, not the clear colour) in the lower half, and no black frame.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -frames 2
                        -exec "r_api 1; demo_fly 346; demo_conclose" -screenshot
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
foreach(line "demo: the flight starts 346 frames along its path" "demo: screenshot of frame 1 taken")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
set(tga "${WORKDIR}/ScreenShoot01.tga")
if(NOT EXISTS "${tga}")
  message(FATAL_ERROR "ScreenShoot01.tga was not written")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/demo_tga_probe.cmake")

function(near_within value expected tolerance what)
  math(EXPR diff "${value} - ${expected}")
  if(diff GREATER ${tolerance} OR diff LESS -${tolerance})
    message(FATAL_ERROR "${what}: ${value}, expected ${expected} (within ${tolerance})")
  endif()
endfunction()

# The sky box's side faces (0x7FA0E0, lit by no light map) above the walls.
foreach(at "320;100" "500;200")
  list(GET at 0 x)
  list(GET at 1 y)
  pixel(${x} ${y} sky)
  near_within(${sky_r} 127 24 "sky red at ${x} ${y}")
  near_within(${sky_g} 160 24 "sky green at ${x} ${y}")
  near_within(${sky_b} 224 24 "sky blue at ${x} ${y}")
endforeach()
# The stone wall of the sky room (0x808890 texels, a patterned texture):
# grey, bright enough, and not the clear colour 0x202040.
foreach(at "400;460" "600;440")
  list(GET at 0 x)
  list(GET at 1 y)
  pixel(${x} ${y} wall)
  near_within(${wall_r} 150 40 "wall red at ${x} ${y}")
  near_within(${wall_g} 155 40 "wall green at ${x} ${y}")
  near_within(${wall_b} 165 40 "wall blue at ${x} ${y}")
  math(EXPR tint "${wall_b} - ${wall_r}")
  if(tint GREATER 40)
    message(FATAL_ERROR "the wall at ${x} ${y} is not grey: ${wall_r} ${wall_g} ${wall_b}")
  endif()
endforeach()
message(STATUS "demo world view: sky ${sky_r} ${sky_g} ${sky_b}, wall ${wall_r} ${wall_g} ${wall_b}")
