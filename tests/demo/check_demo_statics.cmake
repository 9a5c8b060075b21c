# Flies the camera past the generated level's static placements after the
# character scene has started: the level's static models must still be the
# ones the world draws (under the sanitizers a freed model fails the run).
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_fly 480" -frames 200)
if(NOT log MATCHES "demo: character loaded")
  message(FATAL_ERROR "the character scene did not start:\n${log}")
endif()
# The placements' skins name shaders of the generator's script: every one is
# found (the run starts in a fresh folder, so the skins are written anew).
if(log MATCHES "Couldn't load shader|Could not load shader")
  string(REGEX MATCH "[^\n]*[Cc]ould[^\n]* load shader[^\n]*" line "${log}")
  message(FATAL_ERROR "a shader the level's models name is missing: ${line}")
endif()
# The shutdown releases every skin before the renderer deletes the shaders:
# a skin that reaches for a deleted shader logs "no shader".
if(log MATCHES "no shader [0-9-]+")
  string(REGEX MATCH "[^\n]*no shader [0-9-]+[^\n]*" line "${log}")
  message(FATAL_ERROR "a shader was looked up after it was deleted: ${line}")
endif()
# The level's placements hold the static-model block: the character scene
# asks for no statics of its own then.
if(log MATCHES "No static model left")
  string(REGEX MATCH "[^\n]*No static model left[^\n]*" line "${log}")
  message(FATAL_ERROR "the character scene asked for statics the level holds: ${line}")
endif()
