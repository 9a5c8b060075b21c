# Networked demo processes, headless. VARIANT udp: a server and a client
# process on a loopback port exchange their vehicles' positions, the client
# asks for server information and pings 127.0.0.1; VARIANT loop: one process
# runs both over the loopback driver. Both logs are checked for the exchange.
# VARIANT reconnect: the client's server ends without a goodbye and a new
# one takes its port; the new one answers the client's traffic with a
# reset, and the client connects to it again.
file(REMOVE_RECURSE "${WORKDIR}")
file(MAKE_DIRECTORY "${WORKDIR}/server" "${WORKDIR}/client" "${WORKDIR}/server2")
if(VARIANT STREQUAL "reconnect")
  string(RANDOM LENGTH 5 ALPHABET 0123456789 r)
  math(EXPR port "20000 + ${r} % 30000")
  set(script "( (cd server && \"${DEMO}\" -frames 300 -nosound -server ${port} >out.txt 2>&1) && cd server2 && exec \"${DEMO}\" -frames 900 -nosound -server ${port} >out.txt 2>&1) &
cd client && sleep 1 && \"${DEMO}\" -frames 1500 -nosound -connect 127.0.0.1:${port} >out.txt 2>&1
rc=$?
wait $! || rc=1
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
  set(script "(cd server && exec \"${DEMO}\" -frames 480 -nosound -server ${port} >out.txt 2>&1) &
cd client && sleep 1 && \"${DEMO}\" -frames 240 -nosound -connect 127.0.0.1:${port} -exec \"demo_servers; demo_ping 127.0.0.1\" >out.txt 2>&1
rc=$?
wait $! || rc=1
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
