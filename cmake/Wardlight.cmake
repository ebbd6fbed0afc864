# Helpers shared by every directory of the build.

# wl_precompile(<target> <headers>...)
# Precompiles the headers for every unit of the target. With the compiler cache, a unit that
# reads a precompiled header is cached too (the cache needs -fpch-preprocess with GCC and the
# sloppiness set where the launcher is chosen).
function(wl_precompile target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# wl_compile_together(<target> [ALONE <files>...] [APART <files>...])
# Compiles the target's units eight at a time: what they share (the standard library's, Qt's and
# GoogleTest's templates, above all) is then compiled once per eight units instead of once per
# unit. ALONE names the units (relative to the current folder) that cannot share a compilation
# (helpers or macros of the same name, or headers that must not meet); APART the units that share
# compilations only among themselves, eight at a time, the others likewise. A unit with compile
# options of its own is always compiled alone. A unit that leans on a neighbour's include or
# helper compiles only while the batches keep them together: a build with WARDLIGHT_UNITY_BUILD
# off compiles every unit on its own and shows it.
set(WL_UNITS_PER_COMPILATION 8)
function(wl_compile_together target)
  cmake_parse_arguments(ARG "" "" "ALONE;APART" ${ARGN})
  if(NOT WARDLIGHT_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WL_UNITS_PER_COMPILATION})
  list(TRANSFORM ARG_ALONE PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE alone)
  foreach(file IN LISTS alone)
    set_source_files_properties("${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  if(NOT ARG_APART)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  list(TRANSFORM ARG_APART PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE apart)
  get_target_property(sources ${target} SOURCES)
  set(count_apart 0)
  set(count_rest 0)
  foreach(file IN LISTS sources)
    if(file IN_LIST alone)
      continue()
    endif()
    if(file IN_LIST apart)
      set(side apart)
    else()
      set(side rest)
    endif()
    math(EXPR batch "${count_${side}} / ${WL_UNITS_PER_COMPILATION}")
    math(EXPR count_${side} "${count_${side}} + 1")
    set_source_files_properties("${file}" PROPERTIES UNITY_GROUP "${side}_${batch}")
  endforeach()
endfunction()

# The standard headers most library units read, compiled once per library; with the Qt headers
# of the libraries that draw.
set(WL_LIBRARY_PCH
  <algorithm> <cmath> <cstdint> <cstring> <functional> <map> <memory> <string> <string_view>
  <unordered_map> <vector>)
set(WL_LIBRARY_PCH_GUI <QImage> <QPainter>)
set(WL_LIBRARY_PCH_WIDGETS <QApplication> <QWidget>)

# wl_library(<target> [NO_PCH] [NO_UNITY] [DEPS <libs>...] [QT <components>...]
#            [SUBDIRS <folders>...] [ALONE <files>...])
# One static library per source directory, made of every .cpp beside its CMakeLists.txt and in
# the listed sub-folders.
# NO_PCH: the units are compiled without the shared precompiled headers (the crypto library,
# whose processor-specific units are compiled with instruction sets of their own).
# The units are compiled eight at a time, in every build type (wl_compile_together, with ALONE);
# NO_UNITY: a library whose units cannot share compilations.
function(wl_library target)
  cmake_parse_arguments(ARG "NO_PCH;NO_UNITY" "" "DEPS;QT;SUBDIRS;ALONE" ${ARGN})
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
  # In a sanitizer build the libraries' units took 40 % less compile time eight at a time than
  # one at a time; four at a time saved 3 % less, with shorter steps (the crypto library, which
  # has no precompiled header, gains most from eight).
  if(sources AND NOT ARG_NO_UNITY)
    wl_compile_together(${target} ALONE ${ARG_ALONE})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} ${scope} ${ARG_DEPS})
  endif()
  if(ARG_QT)
    find_package(Qt6 REQUIRED COMPONENTS ${ARG_QT})
    foreach(c IN LISTS ARG_QT)
      target_link_libraries(${target} ${scope} Qt6::${c})
    endforeach()
  endif()
  if(sources AND NOT ARG_NO_PCH)
    set(pch ${WL_LIBRARY_PCH})
    if("Gui" IN_LIST ARG_QT OR "Widgets" IN_LIST ARG_QT)
      list(APPEND pch ${WL_LIBRARY_PCH_GUI})
    endif()
    if("Widgets" IN_LIST ARG_QT)
      list(APPEND pch ${WL_LIBRARY_PCH_WIDGETS})
    endif()
    wl_precompile(${target} ${pch})
  endif()
endfunction()

# The headers nearly every test unit reads, compiled once per test program: GoogleTest and
# GoogleMock with the standard library under them are most of a test unit's compile time.
set(WL_TEST_PCH
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <chrono> <cmath> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
  <memory> <set> <sstream> <string> <string_view> <thread> <unordered_map> <vector>)
# And for the programs that drive widgets, the Qt headers they share.
set(WL_TEST_PCH_WIDGETS
  <QApplication> <QCoreApplication> <QImage> <QPainter> <QTimer> <QWidget> <QPushButton>
  <QLineEdit> <QLabel>)

# The test properties that tell the thread checker what it cannot see into (Qt's own libraries,
# GLib and SQLite are not built with it), keeping the options the caller gave; empty in other
# builds. See tests/support/tsan.supp.
set(WL_TSAN_TEST_PROPERTIES "")
if(WARDLIGHT_SANITIZE_THREAD)
  set(WL_TSAN_TEST_PROPERTIES ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append: ignore_noninstrumented_modules=1 suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp")
endif()

# wl_test_unit_options(<target>)
# How a test unit is compiled, and so the shared precompiled header too (the compiler takes it
# only for units compiled as it was): position-independent, as Qt's libraries ask, and under the
# sanitizers without optimisation: a test unit then compiles in half the time, and the tests
# spend their time in the libraries, which keep theirs.
function(wl_test_unit_options target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  if(WARDLIGHT_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# wl_test(<label> <library> [NO_UNITY] [CASE_BY_CASE] [DEPS <libs>...] [PCH <headers>...]
#         [ALONE <files>...] [APART <files>...] [OWN_PROCESS <suites>...] [LONG <suites>...]
#         [LEAVE_OUT <files>...])
# One GoogleTest executable per library, made of every *_test.cpp of the folder, with its cases
# registered with CTest under the folder's label, up to WL_CASES_PER_PROCESS cases of one suite
# to a process: a sanitized process spends longer starting and checking its leaks than most cases
# take. OWN_PROCESS names the suites whose every case needs a process of its own (they depend on
# what the process did before, or wait long enough that they should run side by side), and the
# cases ("<suite>.<case>") that do, such as those that may skip where the rest of the suite passes;
# CASE_BY_CASE gives every case of the program its own process. LONG names the suites and cases
# that run for minutes: CTest starts them first, so that the short ones fill the cores while they
# run rather than the long ones running alone at the end. LEAVE_OUT names units the
# program is built without. PCH adds headers to the program's precompiled set
# (WL_TEST_PCH_WIDGETS for the ones that link Qt Widgets). The units are compiled eight at a time
# (wl_compile_together, with ALONE and APART; APART keeps the units that read the canvas's font
# handle apart from those that read the container's); NO_UNITY: a program whose units cannot.
set(WL_CASES_PER_PROCESS 8)
set(WL_TEST_GROUPS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/WardlightTestGroups.cmake")
# Its cost and time-out of a long process, for the entries registered by hand.
include("${WL_TEST_GROUPS_SCRIPT}")
function(wl_test label library)
  cmake_parse_arguments(ARG "NO_UNITY;CASE_BY_CASE" "" "DEPS;PCH;ALONE;APART;OWN_PROCESS;LONG;LEAVE_OUT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp"
                                      "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_DUPLICATES sources)
  foreach(file IN LISTS ARG_LEAVE_OUT)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(exe tests_${label})
  add_executable(${exe} ${sources})
  # Eight units at a time halves a test program's compile time: GoogleTest's templates are most
  # of what its units compile.
  if(NOT ARG_NO_UNITY)
    wl_compile_together(${exe} ALONE ${ARG_ALONE} APART ${ARG_APART})
  endif()
  target_link_libraries(${exe} PRIVATE ${library} ${ARG_DEPS} wl_testsupport wl_test_main GTest::gtest GTest::gmock)
  # The programs without headers of their own in the set share one precompiled header, compiled
  # by a target of its own so that building one test program builds no other. The compiler takes
  # a precompiled header only for a unit compiled as it was, so every test program is compiled
  # position-independent (Qt's libraries ask for it, and most test programs link them); should it
  # still find the header unusable for a program, it says so and reads the headers themselves.
  # The programs with Qt's headers in their set keep their own: Qt gives each of them
  # definitions of its own.
  wl_test_unit_options(${exe})
  # The program is linked at a fixed address under the sanitizers: CTest starts it for every few
  # cases, and a position-independent program of this size spends a third of a short test's time
  # on its start-up relocations.
  if(WARDLIGHT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${exe} PRIVATE -no-pie)
  endif()
  if(ARG_PCH)
    wl_precompile(${exe} ${WL_TEST_PCH} ${ARG_PCH})
  else()
    if(NOT TARGET wl_test_pch)
      file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/wl_test_pch.cpp"
           CONTENT "// The unit that carries the test programs' shared precompiled header.\n")
      add_library(wl_test_pch OBJECT "${CMAKE_BINARY_DIR}/wl_test_pch.cpp")
      target_link_libraries(wl_test_pch PRIVATE GTest::gtest GTest::gmock)
      wl_test_unit_options(wl_test_pch)
      wl_precompile(wl_test_pch ${WL_TEST_PCH})
    endif()
    target_precompile_headers(${exe} REUSE_FROM wl_test_pch)
    target_compile_options(${exe} PRIVATE -Winvalid-pch)
    if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${exe} PRIVATE -fpch-preprocess)
    endif()
  endif()
  # From the top of the build tree: a test's own source path (__FILE__) may be relative to it
  # when the compiler cache rewrites paths.
  set(properties LABELS ${label} TIMEOUT 600 ENVIRONMENT QT_QPA_PLATFORM=offscreen ${WL_TSAN_TEST_PROPERTIES})
  # CASE_BY_CASE: every case on its own, registered as the grouped ones are, so that a skip is
  # told by the exit status alone there too, never by what a process printed before it failed.
  if(ARG_CASE_BY_CASE)
    set(ARG_OWN_PROCESS "*")
  endif()
  wl_register_test_groups(${exe} OWN_PROCESS ${ARG_OWN_PROCESS} LONG ${ARG_LONG} PROPERTIES ${properties})
  # The test-data folder is compiled into the test support library (WARDLIGHT_TESTDATA); the
  # environment variable of the same name overrides it when set.
endfunction()

# wl_register_test_groups(<program> [FILTER <gtest filter>] [SUFFIX <text>] [OWN_PROCESS ...]
#                         [LONG ...] [LAUNCHER <command>...] [PROPERTIES ...])
# Registers the cases of a test program with CTest: they are listed when CTest first runs after
# the program was built, and registered a few to a process (cmake/WardlightTestGroups.cmake), a
# skip told by the exit status alone. FILTER registers only the cases it selects, their names
# followed by SUFFIX, for a second run of some of a program's cases under other conditions;
# LAUNCHER runs each process under a command (valgrind and its options).
function(wl_register_test_groups exe)
  cmake_parse_arguments(ARG "" "FILTER;SUFFIX" "OWN_PROCESS;LONG;LAUNCHER;PROPERTIES" ${ARGN})
  set(groups_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}${ARG_SUFFIX}_groups.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${exe}${ARG_SUFFIX}_include.cmake")
  string(CONCAT include_content
    "if(EXISTS [==[$<TARGET_FILE:${exe}>]==])\n"
    "  if(NOT EXISTS [==[${groups_file}]==] OR\n"
    "     NOT [==[${groups_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${exe}>]==] OR\n"
    "     NOT [==[${groups_file}]==] IS_NEWER_THAN [==[${WL_TEST_GROUPS_SCRIPT}]==] OR\n"
    "     NOT [==[${groups_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${WL_TEST_GROUPS_SCRIPT}]==])\n"
    "    wl_write_test_groups(PROGRAM [==[$<TARGET_FILE:${exe}>]==]\n"
    "      WORKING_DIRECTORY [==[${CMAKE_BINARY_DIR}]==]\n"
    "      CTEST_FILE [==[${groups_file}]==]\n"
    "      FILTER [==[${ARG_FILTER}]==] SUFFIX [==[${ARG_SUFFIX}]==]\n"
    "      CASES_PER_PROCESS ${WL_CASES_PER_PROCESS} LIST_TIMEOUT 120\n"
    "      OWN_PROCESS [==[${ARG_OWN_PROCESS}]==]\n"
    "      LONG [==[${ARG_LONG}]==]\n"
    "      LAUNCHER [==[${ARG_LAUNCHER}]==]\n"
    "      PROPERTIES [==[${ARG_PROPERTIES}]==])\n"
    "  endif()\n"
    "  include([==[${groups_file}]==])\n"
    "else()\n"
    "  add_test(${exe}${ARG_SUFFIX}_NOT_BUILT ${exe}${ARG_SUFFIX}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${include_file}" CONTENT "${include_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# wl_fuzzer(<name> <source> <library> <corpus-folder>)
# With WARDLIGHT_FUZZ a libFuzzer target; always a replay test that feeds every committed seed
# of the corpus to the same entry point.
function(wl_fuzzer name source library corpus)
  # The replay driver is the same for every target: compiled once.
  if(NOT TARGET wl_fuzz_replay_main)
    add_library(wl_fuzz_replay_main OBJECT "${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp")
  endif()
  add_executable(replay_${name} ${source} $<TARGET_OBJECTS:wl_fuzz_replay_main>)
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
