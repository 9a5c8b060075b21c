# Runs the demo headless for 31 frames with the entity console commands
# and reads their report from its debug.log: the lamp stand turns in its
# physics manager and the world draws it with the lamp's dynamic lights.
include("${CMAKE_CURRENT_LIST_DIR}/demo_run.cmake")
demo_run("demo_load; demo_save; demo_load; demo_dumpkeys" -frames 31)
foreach(line
        "demo: the lamp hangs from the stand's tag 1; the stand is body 0 of its physics manager"
        "demo: 3 entities built from key/value text"
        "demo_load: 'Save\\\\demo.sav' did not load; the running entities stay"
        "demo_save: 3 entities, [0-9]+ bytes"
        "demo_load: 3 entities, the lamp at \\(185.60, 118.40, 256.00\\)"
        "demo_dumpkeys: wrote demo_keys.lua"
        "demo: entities at frame 30: the stand at angles \\([-0-9.]+, [-0-9.]+, [-0-9.]+\\), 2 dynamic lights")
  if(NOT log MATCHES "${line}")
    message(FATAL_ERROR "debug.log lacks '${line}':\n${log}")
  endif()
endforeach()
file(READ "${WORKDIR}/demo_keys.lua" keys)
if(NOT keys MATCHES "id = create_class\\(\"demo_lamp\"" AND NOT keys MATCHES "-- keys for 'cObjEntity'")
  message(FATAL_ERROR "the key file lacks the classes:\n${keys}")
endif()
# Loaded upright at angles 0, the stand has turned about the map's up axis
# (y) since.
if(log MATCHES "the stand at angles \\([-0-9.]+, -?0\\.0,")
  message(FATAL_ERROR "the stand did not turn:\n${log}")
endif()
