# Helpers shared by every directory of the build.

# wl_library(<target> [DEPS <libs>...] [QT <components>...] [SUBDIRS <folders>...])
# One static library per source directory, made of every .cpp beside its CMakeLists.txt and in
# the listed sub-folders.
function(wl_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;QT;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(include_dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB sub_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp")
    list(APPEND sources ${sub_sources})
    list(APPEND include_dirs "${CMAKE_CURRENT_SOURCE_DIR}/${sub}")
  endforeach()
  # A folder whose units are all headers so far is an interface library.
  set(scope PUBLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${include_dirs})
  if(ARG_DEPS)
    target_link_libraries(${target} ${scope} ${ARG_DEPS})
  endif()
  if(ARG_QT)
    find_package(Qt6 REQUIRED COMPONENTS ${ARG_QT})
    foreach(c IN LISTS ARG_QT)
      target_link_libraries(${target} ${scope} Qt6::${c})
    endforeach()
  endif()
endfunction()

# wl_test(<label> <library> [DEPS <libs>...])
# One GoogleTest executable per library, made of every *_test.cpp of the folder, with each
# test case registered with CTest under the folder's label.
function(wl_test label library)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp"
                                      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_DUPLICATES sources)
  if(NOT sources)
    return()
  endif()
  set(exe tests_${label})
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${library} ${ARG_DEPS} wl_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # From the top of the build tree: a test's own source path (__FILE__) may be relative to it
  # when the compiler cache rewrites paths.
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} TIMEOUT 600 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  # The test-data folder is compiled into the test support library (WARDLIGHT_TESTDATA); the
  # environment variable of the same name overrides it when set.
endfunction()

# wl_fuzzer(<name> <source> <library> <corpus-folder>)
# With WARDLIGHT_FUZZ a libFuzzer target; always a replay test that feeds every committed seed
# of the corpus to the same entry point.
function(wl_fuzzer name source library corpus)
  add_executable(replay_${name} ${source} "${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp")
  target_link_libraries(replay_${name} PRIVATE ${library})
  add_test(NAME fuzz_replay_${name} COMMAND replay_${name} "${corpus}")
  set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz TIMEOUT 600)
  if(WARDLIGHT_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${library})
    # Lets a target skip inputs that are legal but too costly to explore (the replay keeps them).
    target_compile_definitions(fuzz_${name} PRIVATE WARDLIGHT_FUZZING)
  endif()
endfunction()

# wl_benchmark(<name> <source> <libraries>...)
function(wl_benchmark name source)
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
endfunction()
