# Helpers shared by every subsystem folder.

# zk_glob_library(NAME [LIBS ...]): a static library of every .cpp in the
# current folder, with the folder on its public include path.
function(zk_glob_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # Headers only (so far): nothing to compile, but dependents still link it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE Threads::Threads ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_LIBS})
endfunction()

# zk_gtest(NAME LABEL label SOURCES ... LIBS ...): one GoogleTest executable,
# registered with CTest under the given label.
# Tests run with the offscreen Qt platform, so that none needs a display.
function(zk_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen
    DISCOVERY_TIMEOUT 60)
endfunction()

# zk_glob_gtest(PREFIX LABEL label LIBS ...): one test executable per *_test.cpp
# in the current folder, named PREFIX_<file>, so one file's fault cannot keep
# another's tests from building.
function(zk_glob_gtest prefix)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    zk_gtest(${prefix}_${stem} LABEL ${ARG_LABEL} TIMEOUT "${ARG_TIMEOUT}" SOURCES ${src} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# zk_fuzz_replay(NAME SOURCE SEEDS LABEL label LIBS ...): the libFuzzer target
# SOURCE (under bench/) built with a plain main that replays every input kept
# in the folder SEEDS (under bench/), as a test of either build: an input
# that once crashed or hung the target stays in its folder and must pass.
# Fontconfig keeps its configuration for the life of the process; that is
# no leak of ours.
function(zk_fuzz_replay name source seeds)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  set(bench ${CMAKE_SOURCE_DIR}/bench)
  add_executable(${name} ${bench}/${source} ${bench}/FuzzReplay.cpp)
  get_filename_component(dir ${bench}/${source} DIRECTORY)
  target_include_directories(${name} PRIVATE ${dir})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name} ${bench}/${seeds})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 1800
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${bench}/fuzz-lsan.supp")
endfunction()
