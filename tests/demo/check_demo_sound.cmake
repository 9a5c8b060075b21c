# Runs the demo headless with sound switched off ("-nosound"), its listener
# walking the level's rooms and the sound report asked for, then reads the zone changes and the report from
# debug.log, the sounds its script builds, and the snd_ variables from the
# saved configuration.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -frames 40 -nosound
                        -exec "demo_soundWalk 1; demo_soundDebug 1; snd_gain 40; snd_Report"
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
if(NOT log MATCHES "demo: sound on the null driver, listener 0, the level's zones" OR
   NOT log MATCHES "demo: sound output: none")
  message(FATAL_ERROR "sound did not start on the null driver:\n${log}")
endif()
# The zones are named by the reverb presets the demo gives its rooms.
set(presets SmallRoom Hall Cave)
foreach(zone 0 1 2)
  list(GET presets ${zone} preset)
  if(NOT log MATCHES "demo: the listener enters sound zone ${zone} \\(${preset}\\)")
    message(FATAL_ERROR "the listener never entered zone ${zone}:\n${log}")
  endif()
endforeach()
if(NOT log MATCHES "Begin Sound Engine Report.*-- total: +[0-9]+ prototypes --.*End Sound Engine Report")
  message(FATAL_ERROR "debug.log lacks the sound report:\n${log}")
endif()
# The demo's sound script: the zones' ambiences, the engine, the impacts and
# the door are built from it without a refusal.
foreach(sound Ambience0 Ambience1 Ambience2 Engine Impact Door Music)
  if(NOT log MATCHES "proto: ref: +[0-9]+: ${sound} ")
    message(FATAL_ERROR "the sound ${sound} was not built:\n${log}")
  endif()
endforeach()
if(log MATCHES "SCRIPT ERROR|could not be loaded|Cannot load sound")
  message(FATAL_ERROR "the demo's sound script failed:\n${log}")
endif()
file(READ "${WORKDIR}/Cfg/console.cfg" cfg)
if(NOT cfg MATCHES "snd_gain = 40" OR NOT cfg MATCHES "snd_useSound = 0" OR NOT cfg MATCHES "snd_gainClass7 = 100")
  message(FATAL_ERROR "the snd_ variables were not saved:\n${cfg}")
endif()
