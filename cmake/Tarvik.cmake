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

# tarvik_test(name SUBSYSTEMS ... [PATTERN glob] [SOURCES ...] [LIBS ...]
#             [SHARDS n] [ISOLATE Suite.Case...] [PER_CASE])
# One test program; without SOURCES it takes the files of the folder that
# match PATTERN (test_*.cpp by default). A program with no sources yet is skipped.
# The program runs whole, every case in one process: starting a process per
# case (loading the program, its static registrations, the sanitizer
# runtimes) cost far more than most cases, so fixtures reset the global and
# static state they touch and the cases pass in any order. SHARDS splits a
# long program into n processes (gtest sharding) that ctest runs side by side.
# The cases named by ISOLATE each run in a process of their own (and are left
# out of the whole run): only for a case that changes something a process
# cannot take back; say why beside the call. PER_CASE runs every case of the
# program in a process of its own, for programs whose every case does so.
function(tarvik_test name)
  cmake_parse_arguments(A "PER_CASE" "PATTERN;SHARDS" "SUBSYSTEMS;SOURCES;LIBS;ISOLATE" ${ARGN})
  if(NOT A_PATTERN)
    set(A_PATTERN "test_*.cpp")
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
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

  set(env "TARVIK_TEST_TMP=${CMAKE_BINARY_DIR}/test_tmp")
  if(A_PER_CASE)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  # ctest starts the longest programs first (by their size in source files
  # until it has timings of its own).
  list(LENGTH A_SOURCES cost)
  math(EXPR cost "${cost} * 10 / ${A_SHARDS}")
  set(filter "")
  if(A_ISOLATE)
    list(JOIN A_ISOLATE ":" excluded)
    set(filter "--gtest_filter=-${excluded}")
    foreach(case IN LISTS A_ISOLATE)
      add_test(NAME ${name}.${case} COMMAND ${name} --gtest_filter=${case})
      set_tests_properties(${name}.${case} PROPERTIES ENVIRONMENT "${env}" COST 1)
    endforeach()
  endif()
  if(A_SHARDS EQUAL 1)
    add_test(NAME ${name} COMMAND ${name} ${filter})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" COST ${cost})
  else()
    math(EXPR last "${A_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}.shard${shard} COMMAND ${name} ${filter})
      set_tests_properties(${name}.shard${shard} PROPERTIES COST ${cost} ENVIRONMENT
                           "${env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  endif()
endfunction()
