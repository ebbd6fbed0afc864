# Checks how a test program's cases are registered a few to a process (WardlightTestGroups.cmake):
# run by CTest as `cmake -DGROUPS_SCRIPT=... -DWORK=<folder> -DSTANDIN=<program> -DCTEST=<ctest>
# -P TestGroupsCheck.cmake`, against a script that prints a GoogleTest listing, then against a real
# test program run by CTest.
include("${GROUPS_SCRIPT}")

set(program "${WORK}/listing-program")
file(MAKE_DIRECTORY "${WORK}")
set(big "")
foreach(i RANGE 1 10)
  string(APPEND big "  C${i}\\n")
endforeach()
file(WRITE "${program}" "#!/bin/sh\nprintf 'Running main() from gtest_main.cc\\nSmall.\\n  A\\n  B\\n  DISABLED_C\\nBig.\\n${big}Kinds/Param.\\n  Case/0  # GetParam() = 1-byte object <00>\\n  Case/1  # GetParam() = \"x;y[z]\"\\nOwn.\\n  X\\n  Y\\nMixed.\\n  X\\n  Y\\n  Z\\nDISABLED_Off.\\n  Z\\n'\n")
file(CHMOD "${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

wl_write_test_groups(PROGRAM "${program}" WORKING_DIRECTORY "${WORK}" CTEST_FILE "${WORK}/groups.cmake"
                     CASES_PER_PROCESS 8 LIST_TIMEOUT 20 OWN_PROCESS Own Mixed.Y PROPERTIES LABELS check)
file(READ "${WORK}/groups.cmake" written)

# Each expected test: its name, then the filter its process runs.
set(expected
  "Small.*" "Small.A:Small.B"
  "Big.* (1 of 2)" "Big.C1:Big.C2:Big.C3:Big.C4:Big.C5"
  "Big.* (2 of 2)" "Big.C6:Big.C7:Big.C8:Big.C9:Big.C10"
  "Kinds/Param.*" "Kinds/Param.Case/0:Kinds/Param.Case/1"
  "Own.X" "Own.X"
  "Own.Y" "Own.Y"
  "Mixed.*" "Mixed.X:Mixed.Z"
  "Mixed.Y" "Mixed.Y")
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
if(NOT count EQUAL 8)
  string(APPEND failures "${count} tests written, 8 expected (disabled cases and suites are not run)\n")
endif()

# The long ones named in LONG cost a hundred groups and are given the long time-out; a launcher
# comes before the program.
wl_write_test_groups(PROGRAM "${program}" WORKING_DIRECTORY "${WORK}" CTEST_FILE "${WORK}/long.cmake"
                     CASES_PER_PROCESS 8 LIST_TIMEOUT 20 OWN_PROCESS Own LONG Big Own.X
                     LAUNCHER /usr/bin/env -u NOTHING PROPERTIES LABELS check)
file(READ "${WORK}/long.cmake" long_written)
foreach(item "Big.* (1 of 2)|800|1" "Big.* (2 of 2)|800|1" "Own.X|800|1" "Own.Y|8|0" "Small.*|2|0")
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 name)
  list(GET item 1 cost)
  list(GET item 2 long)
  string(FIND "${long_written}" "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORK}]==] SKIP_RETURN_CODE 77 COST ${cost} " at)
  if(at EQUAL -1)
    string(APPEND failures "\"${name}\" not written at a cost of ${cost}\n")
  endif()
  string(FIND "${long_written}" "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${WL_LONG_TIMEOUT})" at)
  if((long AND at EQUAL -1) OR (NOT long AND NOT at EQUAL -1))
    string(APPEND failures "\"${name}\": the long time-out given ${long} expected\n")
  endif()
endforeach()
string(FIND "${long_written}" "add_test([==[Small.*]==] [==[/usr/bin/env]==] [==[-u]==] [==[NOTHING]==] [==[${program}]==] [==[--gtest_filter=Small.A:Small.B]==])" at)
if(at EQUAL -1)
  string(APPEND failures "the launcher is not before the program\n")
endif()

# How CTest reports each process of a real test program (GroupsStandIn.cpp), its cases ending
# every way a process of grouped cases can end.
set(run "${WORK}/run")
file(REMOVE_RECURSE "${run}")
file(MAKE_DIRECTORY "${run}")
wl_write_test_groups(PROGRAM "${STANDIN}" WORKING_DIRECTORY "${run}" CTEST_FILE "${run}/groups.cmake"
                     CASES_PER_PROCESS 8 LIST_TIMEOUT 60 OWN_PROCESS SkipApart.B PROPERTIES LABELS check)
# Some of its cases once more, under a filter, their names marked (a second run under other
# conditions): told skipped by the same status.
wl_write_test_groups(PROGRAM "${STANDIN}" WORKING_DIRECTORY "${run}" CTEST_FILE "${run}/again.cmake"
                     FILTER "SkippedAmongPasses.*:AllSkippedThenExits.*" SUFFIX ".again"
                     CASES_PER_PROCESS 8 LIST_TIMEOUT 60 OWN_PROCESS "*" PROPERTIES LABELS check)
# And under a launcher: told by the program's own status still.
wl_write_test_groups(PROGRAM "${STANDIN}" WORKING_DIRECTORY "${run}" CTEST_FILE "${run}/launched.cmake"
                     FILTER "SkippedAmongPasses.*:AllSkippedThenExits.*:Passes.*" SUFFIX ".launched"
                     CASES_PER_PROCESS 8 LIST_TIMEOUT 60 LAUNCHER /usr/bin/env -u NOTHING PROPERTIES LABELS check)
file(WRITE "${run}/CTestTestfile.cmake" "include([==[${run}/groups.cmake]==])\ninclude([==[${run}/again.cmake]==])\n"
                                        "include([==[${run}/launched.cmake]==])\n")
execute_process(COMMAND "${CTEST}" --output-on-failure WORKING_DIRECTORY "${run}" TIMEOUT 300
                OUTPUT_VARIABLE report ERROR_VARIABLE report_errors)
set(verdicts
  "Passes.*" Passed
  "SkippedAmongPasses.*" Skipped
  "SkipApart.*" Passed
  "SkipApart.B" Skipped
  "AllSkipped.*" Skipped
  "AllSkippedThenExits.*" Failed
  "AllSkippedThenCrashes.*" Failed
  "SkippedAmongPasses.A.again" Passed
  "SkippedAmongPasses.B.again" Skipped
  "AllSkippedThenExits.A.again" Failed
  "Passes.A.again" "not run"
  "SkippedAmongPasses.*.launched" Skipped
  "AllSkippedThenExits.*.launched" Failed
  "Passes.*.launched" Passed)
list(LENGTH verdicts n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET verdicts ${i} name)
  list(GET verdicts ${j} want)
  string(REPLACE "." "\\." pattern "${name}")
  string(REPLACE "*" "\\*" pattern "${pattern}")
  set(got "not run")
  if(report MATCHES "Test +#[0-9]+: ${pattern} \\.+ *([^\n]*)")
    set(line "${CMAKE_MATCH_1}")
    if(line MATCHES "^Passed")
      set(got Passed)
    elseif(line MATCHES "^\\*+Skipped")
      set(got Skipped)
    else()
      set(got Failed)
    endif()
  endif()
  if(NOT got STREQUAL want)
    string(APPEND failures "${name} reported ${got}, ${want} expected\n")
  endif()
endforeach()
if(failures)
  string(APPEND failures "CTest's report:\n${report}${report_errors}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}\nwritten:\n${written}")
endif()
message(STATUS "test registration checked")
