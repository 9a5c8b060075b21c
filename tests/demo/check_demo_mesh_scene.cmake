# Runs the demo for four frames in a fresh folder and checks its debug.log:
# the bar model (written into the demo's data folder when missing) came
# through the model manager, its decal was placed, bar and cube were drawn
# every frame, the character stood still without a command, and the
# demo shut down in order. VARIANT gl keeps the OpenGL renderer; null
# switches to the null renderer from the command line before the first frame.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
# The console line is one quoted argument, so its ';' splits no list.
if(VARIANT STREQUAL "null")
  set(line "r_api 0; r_apply")
else()
  set(line "r_api 1")
endif()
demo_run("${line}" -frames 4)

set(expect
    "demo: /models/bar/bar.skin loaded through the model manager \\([0-9]+ tags, 2 meshes\\)"
    "skinned bar of 18 vertices in 1 chunks drawn by (MRHW2_Blended|MRSW_Blended), cube drawn by MRHW_Rigid; decal placed on the bar \\([1-9][0-9]* triangles\\)"
    "the skinned bar, its decals and the cube were drawn in 4 frames"
    "demo: frame 3: "
    "demo: the character moved 0.000 in 4 frames, to 0.00 0.00, facing 0.0, torso at 0.0, legs Idle"
    "the main loop ran 4 frames"
    "========= bsp check report ==========="
    "builder version 7.35"
    "demo: map Maps/demo.bsp loaded: [0-9]+ leaves, 3 zones"
    "demo: map Maps/demo.bsp loaded with flags 0x3FF in [0-9.]+ ms"
    "demo: shutdown function ran")
if(VARIANT STREQUAL "gl")
  # The OpenGL backend reports transform and lighting: hardware skinning.
  list(APPEND expect "Render caps: tnl 1" "drawn by MRHW2_Blended, cube"
       "demo: PertRR surface ready \\(shader [0-9]+, post-processing on\\)" "demo: PertRR surface drawn in 4 frames")
else()
  list(APPEND expect "a new renderer. the bar is drawn by MRSW_Blended, the cube by MRHW_Rigid"
       "demo: frame 3: [0-9]+ flushes, r_api 0")
endif()
foreach(line IN LISTS expect)
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks \"${line}\":\n${log}")
  endif()
endforeach()
# The refraction surface takes the frame: its frame texture fits the target.
if(VARIANT STREQUAL "gl" AND log MATCHES "frame copy skipped")
  message(FATAL_ERROR "the PertRR frame copy was skipped:\n${log}")
endif()
message(STATUS "demo mesh scene (${VARIANT}): as expected")
