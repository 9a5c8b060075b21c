# Build helpers: every subsystem is an object library (so static registration
# objects always reach the final link) and every consumer links the whole
# closure of the subsystems it names.

# tarvik_subsystem(name [DEPS subsystem...] [LINKS subsystem...] [LIBS external...])
# Compiles every .cpp of the calling folder into the object library tarvik_<name>.
# DEPS are the subsystems it builds on; LINKS are higher subsystems it only
# calls through their narrow header and global pointer (the application
# shell drawing through `render`): they join its link closure, not its build.
function(tarvik_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS;LINKS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    # A subsystem whose folder has no code yet still exists as a target.
    set(placeholder "${CMAKE_CURRENT_BINARY_DIR}/tarvik_${name}_placeholder.cpp")
    file(WRITE "${placeholder}" "// no code in this subsystem yet\n")
    set(srcs "${placeholder}")
  endif()
  add_library(tarvik_${name} OBJECT ${srcs})
  target_include_directories(tarvik_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}")
  if(A_LIBS)
    target_link_libraries(tarvik_${name} PUBLIC ${A_LIBS})
  endif()
  foreach(dep IN LISTS A_DEPS)
    target_link_libraries(tarvik_${name} PUBLIC tarvik_${dep})
  endforeach()
  set_property(TARGET tarvik_${name} PROPERTY TARVIK_DEPS ${A_DEPS})
  set_property(TARGET tarvik_${name} PROPERTY TARVIK_LINKS ${A_LINKS})
  set_property(GLOBAL APPEND PROPERTY TARVIK_SUBSYSTEMS ${name})
endfunction()

# tarvik_closure(out name...): the named subsystems and everything they need.
function(tarvik_closure out)
  set(result "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo cur)
    if(NOT cur IN_LIST result)
      list(APPEND result ${cur})
      get_property(deps TARGET tarvik_${cur} PROPERTY TARVIK_DEPS)
      get_property(links TARGET tarvik_${cur} PROPERTY TARVIK_LINKS)
      list(APPEND todo ${deps} ${links})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tarvik_link_subsystems(target name...): links the objects of the closure.
function(tarvik_link_subsystems target)
  tarvik_closure(all ${ARGN})
  foreach(s IN LISTS all)
    target_link_libraries(${target} PRIVATE tarvik_${s})
  endforeach()
endfunction()

# The engine module: every subsystem in one shared library.
function(tarvik_shared_library)
  get_property(all GLOBAL PROPERTY TARVIK_SUBSYSTEMS)
  add_library(tarvik SHARED)
  foreach(s IN LISTS all)
    target_link_libraries(tarvik PUBLIC tarvik_${s})
  endforeach()
endfunction()

# tarvik_test(name SUBSYSTEMS ... [PATTERN glob] [SOURCES ...] [LIBS ...])
# One test program; without SOURCES it takes the files of the folder that
# match PATTERN (test_*.cpp by default). A program with no sources yet is skipped.
# Each test case runs as a process of its own, so process-wide engine state
# (log, translator, globals) never leaks from one case into the next.
function(tarvik_test name)
  cmake_parse_arguments(A "" "PATTERN" "SUBSYSTEMS;SOURCES;LIBS" ${ARGN})
  if(NOT A_PATTERN)
    set(A_PATTERN "test_*.cpp")
  endif()
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${A_PATTERN}")
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  tarvik_link_subsystems(${name} ${A_SUBSYSTEMS})
  target_link_libraries(${name} PRIVATE tarvik_test_support GTest::gtest_main GTest::gmock ${A_LIBS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "TARVIK_TEST_TMP=${CMAKE_BINARY_DIR}/test_tmp")
endfunction()
