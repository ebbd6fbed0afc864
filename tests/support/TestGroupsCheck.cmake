# Checks how a test program's cases are registered a few to a process (WardlightTestGroups.cmake):
# run by CTest as `cmake -DGROUPS_SCRIPT=... -DWORK=<folder> -P TestGroupsCheck.cmake`, against a
# stand-in program that prints a GoogleTest listing.
include("${GROUPS_SCRIPT}")

set(program "${WORK}/listing-program")
file(MAKE_DIRECTORY "${WORK}")
set(big "")
foreach(i RANGE 1 10)
  string(APPEND big "  C${i}\\n")
endforeach()
file(WRITE "${program}" "#!/bin/sh\nprintf 'Running main() from gtest_main.cc\\nSmall.\\n  A\\n  B\\n  DISABLED_C\\nBig.\\n${big}Kinds/Param.\\n  Case/0  # GetParam() = 1-byte object <00>\\n  Case/1  # GetParam() = \"x;y[z]\"\\nOwn.\\n  X\\n  Y\\nDISABLED_Off.\\n  Z\\n'\n")
file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

wl_write_test_groups(PROGRAM "${program}" WORKING_DIRECTORY "${WORK}" CTEST_FILE "${WORK}/groups.cmake"
                     CASES_PER_PROCESS 8 LIST_TIMEOUT 20 OWN_PROCESS Own PROPERTIES LABELS check)
file(READ "${WORK}/groups.cmake" written)

# Each expected test: its name, then the filter its process runs.
set(expected
  "Small.*" "Small.A:Small.B"
  "Big.* (1 of 2)" "Big.C1:Big.C2:Big.C3:Big.C4:Big.C5"
  "Big.* (2 of 2)" "Big.C6:Big.C7:Big.C8:Big.C9:Big.C10"
  "Kinds/Param.*" "Kinds/Param.Case/0:Kinds/Param.Case/1"
  "Own.X" "Own.X"
  "Own.Y" "Own.Y")
set(failures "")
list(LENGTH expected n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET expected ${i} name)
  list(GET expected ${j} filter)
  string(FIND "${written}" "add_test([==[${name}]==] [==[${program}]==] [==[--gtest_filter=${filter}]==])" at)
  if(at EQUAL -1)
    string(APPEND failures "no test \"${name}\" running ${filter}\n")
  endif()
endforeach()
string(REGEX MATCHALL "add_test\\(" added "${written}")
list(LENGTH added count)
if(NOT count EQUAL 6)
  string(APPEND failures "${count} tests written, 6 expected (disabled cases and suites are not run)\n")
endif()

# Only a process whose every case was skipped, and that ended after GoogleTest's summary, is
# reported skipped.
set(summary "[==========] 2 tests from 1 test suite ran. (1 ms total)\n")
set(outputs
  skipped "${summary}[  PASSED  ] 0 tests.\n[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] S.A\n[  SKIPPED ] S.B\n"
  run "${summary}[  PASSED  ] 1 test.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] S.A\n"
  run "${summary}[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] S.A\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] S.B\n\n 1 FAILED TEST\n"
  run "${summary}[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] S.A\n\n==1==ERROR: LeakSanitizer: detected memory leaks\n")
list(LENGTH outputs n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET outputs ${i} want)
  list(GET outputs ${j} output)
  set(got run)
  if(output MATCHES "${WL_ALL_CASES_SKIPPED}")
    set(got skipped)
  endif()
  if(NOT got STREQUAL want)
    string(APPEND failures "reported ${got}, ${want} expected, for:\n${output}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}\nwritten:\n${written}")
endif()
message(STATUS "test registration checked")
