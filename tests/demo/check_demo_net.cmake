# Networked demo processes, headless. VARIANT udp: a server and a client
# process on a loopback port exchange their vehicles' positions, the client
# asks for server information and pings 127.0.0.1, and a second server on
# the busy port says it can not host; VARIANT loop: one process runs both
# over the loopback driver. Both logs are checked for the exchange.
# VARIANT reconnect: the client's server ends without a goodbye and a new
# one takes its port; the new one answers the client's traffic with a
# reset, and the client connects to it again.
# A client starts once its server's log says it hosts: on a loaded machine
# (or under the sanitizers) loading the level takes a while.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/server" "${WORKDIR}/client" "${WORKDIR}/server2")
# Shell lines that wait (at most 240 s) until the server whose process id is
# in $server logs that it hosts on ${port} in the folder given.
function(wait_for_host out folder)
  set(${out} "n=0
until grep -q 'demo_net: hosting on UDP port ${port}' ${folder}/debug.log 2>/dev/null; do
  n=$((n + 1)); [ $n -gt 2400 ] && break
  kill -0 $server 2>/dev/null || break
  sleep 0.1
done" PARENT_SCOPE)
endfunction()
if(VARIANT STREQUAL "reconnect")
  string(RANDOM LENGTH 5 ALPHABET 0123456789 r)
  math(EXPR port "20000 + ${r} % 30000")
  wait_for_host(wait server)
  set(script "( (cd server && \"${DEMO}\" -frames 300 -nosound -server ${port} >out.txt 2>&1) && cd server2 && exec \"${DEMO}\" -frames 900 -nosound -server ${port} >out.txt 2>&1) &
server=$!
${wait}
cd client && \"${DEMO}\" -frames 1500 -nosound -connect 127.0.0.1:${port} >out.txt 2>&1
rc=$?
wait $server || rc=1
exit $rc")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 sh -c "${script}" WORKING_DIRECTORY "${WORKDIR}"
                  RESULT_VARIABLE rc TIMEOUT 280)
  file(READ "${WORKDIR}/client/debug.log" client)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "a demo process ended with ${rc}:\n${client}")
  endif()
  file(READ "${WORKDIR}/server2/debug.log" server)
  set(connected "demo_net: connected to 127.0.0.1:${port}")
  if(NOT client MATCHES "${connected}[^\n]*\n.*demo_net: lost the server\n.*${connected}")
    message(FATAL_ERROR "the client did not connect, lose the server and connect again:\n${client}")
  endif()
  if(NOT server MATCHES "demo_net: client 1 joined")
    message(FATAL_ERROR "the second server took no client:\n${server}")
  endif()
  return()
endif()
if(VARIANT STREQUAL "udp")
  string(RANDOM LENGTH 5 ALPHABET 0123456789 r)
  math(EXPR port "20000 + ${r} % 30000")
  wait_for_host(wait server)
  set(script "(cd server && exec \"${DEMO}\" -frames 480 -nosound -server ${port} >out.txt 2>&1) &
server=$!
${wait}
(cd server2 && exec \"${DEMO}\" -frames 20 -nosound -server ${port} >out.txt 2>&1) &
busy=$!
cd client && \"${DEMO}\" -frames 240 -nosound -connect 127.0.0.1:${port} -exec \"demo_servers; demo_ping 127.0.0.1\" >out.txt 2>&1
rc=$?
wait $busy || rc=1
wait $server || rc=1
exit $rc")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 sh -c "${script}" WORKING_DIRECTORY "${WORKDIR}"
                  RESULT_VARIABLE rc TIMEOUT 280)
  if(NOT rc EQUAL 0)
    file(READ "${WORKDIR}/server/out.txt" a)
    file(READ "${WORKDIR}/client/out.txt" b)
    message(FATAL_ERROR "a demo process ended with ${rc}:\n${a}\n${b}")
  endif()
  file(READ "${WORKDIR}/server/debug.log" server)
  file(READ "${WORKDIR}/client/debug.log" client)
  file(READ "${WORKDIR}/server2/debug.log" busy)
  file(READ "${WORKDIR}/server2/out.txt" busy_out)
  if(NOT busy MATCHES "Listen: UDP port ${port} can not be bound: another socket holds it"
     OR NOT busy MATCHES "demo_net: can not host on UDP port ${port}" OR busy MATCHES "demo_net: hosting"
     OR NOT busy_out MATCHES "Listen: bind on port ${port} failed")
    message(FATAL_ERROR "a second server on the busy port did not say it can not host:\n${busy}\n${busy_out}")
  endif()
  set(expect_server "demo_net: hosting on UDP port ${port}" "demo_net: client 1 joined: name [^\n]*, address 127.0.0.1")
  set(expect_client "demo_net: connected to 127.0.0.1:${port}"
      "demo_servers: [^\n]* port ${port} answers 'abc' \\(4 bytes\\)" "demo_ping: 127.0.0.1: ")
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_D3D8 "${DEMO}" -frames 120 -nosound -netloop
                  WORKING_DIRECTORY "${WORKDIR}/server" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out
                  TIMEOUT 240)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the demo ended with ${rc}:\n${out}")
  endif()
  file(READ "${WORKDIR}/server/debug.log" server)
  set(client "${server}")
  set(expect_server "demo_net: hosting on the loopback port 27100" "demo_net: client 1 joined: name 127.0.0.1")
  set(expect_client "demo_net: connected to 127.0.0.1:27100")
endif()
list(APPEND expect_server "demo_net: server got client 1 at \\([-0-9. ]+\\) reliably"
     "demo_net: server got client 1 at \\([-0-9. ]+\\) unreliably")
list(APPEND expect_client "demo_net: client got player 0 at \\([-0-9. ]+\\) reliably"
     "demo_net: client got player 0 at \\([-0-9. ]+\\) unreliably")
foreach(line IN LISTS expect_server)
  if(NOT server MATCHES "${line}")
    message(FATAL_ERROR "the server's log lacks '${line}':\n${server}")
  endif()
endforeach()
foreach(line IN LISTS expect_client)
  if(NOT client MATCHES "${line}")
    message(FATAL_ERROR "the client's log lacks '${line}':\n${client}")
  endif()
endforeach()
