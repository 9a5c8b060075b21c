# Listens to the demo as a new user would without a sound card: OpenAL
# Soft's wave-file output stands in for the default device. The demo must
# start on the device driver and the written file must hold sound. The
# vehicle of -physics drives with its accelerator held and the character
# walks: the engine's sound follows the vehicle's rpm and the steps sound
# through the character's step bones.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}")
file(WRITE "${WORKDIR}/alsoft.conf" "drivers = wave\n[wave]\nfile = ${WORKDIR}/out.wav\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 --unset=TARVIK_SOUND_BACKEND
                        "ALSOFT_CONF=${WORKDIR}/alsoft.conf" "${DEMO}" -frames 300 -physics
                        -exec "demo_vehicle_hold 1; demo_body_hold 8"
                WORKING_DIRECTORY "${WORKDIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
endif()
file(READ "${WORKDIR}/debug.log" log)
if(NOT log MATCHES "demo: sound on the device driver" OR
   NOT log MATCHES "demo: sound output: OpenAL Soft's default device")
  message(FATAL_ERROR "sound did not start on the device:\n${log}")
endif()
# The rooms' reverb is on, and the streamed music's worker was joined: told to
# finish at the end, or already ended with the music when a slow machine
# took longer over the frames than the music lasts.
if(NOT log MATCHES "Using EAX" OR NOT log MATCHES "Thread: got the finish event|Thread exit")
  message(FATAL_ERROR "no reverb or no music stream:\n${log}")
endif()
if(NOT log MATCHES "demo: the engine's sound followed the vehicle from [0-9]+ to ([0-9]+) rpm" OR
   CMAKE_MATCH_1 LESS 4000)
  message(FATAL_ERROR "the engine's sound did not follow the vehicle's rpm:\n${log}")
endif()
if(NOT log MATCHES "demo: the character's step bones started ([0-9]+) step sounds" OR CMAKE_MATCH_1 LESS 4)
  message(FATAL_ERROR "the walk's steps did not sound:\n${log}")
endif()
if(NOT EXISTS "${WORKDIR}/out.wav")
  message(FATAL_ERROR "OpenAL Soft wrote no wave file")
endif()
file(SIZE "${WORKDIR}/out.wav" size)
if(size LESS 100000)
  message(FATAL_ERROR "the wave file holds only ${size} bytes")
endif()
# Some stretch of the file is not silence: a fifth of a second is probed at
# every whole second (the sounds start after the level has loaded, which took
# 8.5 s on a busy machine under the sanitizers).
set(heard FALSE)
set(offset 176400)
while(offset LESS size AND NOT heard)
  file(READ "${WORKDIR}/out.wav" piece OFFSET ${offset} LIMIT 32768 HEX)
  if(NOT piece MATCHES "^0*$")
    set(heard TRUE)
  endif()
  math(EXPR offset "${offset} + 176400")
endwhile()
if(NOT heard)
  message(FATAL_ERROR "the wave file is silent")
endif()
