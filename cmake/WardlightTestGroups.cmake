# Registers a GoogleTest program's cases with CTest a few at a time (see wl_test). Included by
# CTest before it runs the tests, once the program is built: the program lists its cases, and the
# CTest script written from the list is kept until the program changes.
#
# A sanitized process takes a quarter to half a second to start and to check its leaks at the
# end, longer than most cases take to run. So each CTest test is one process running up to
# CASES_PER_PROCESS cases of one suite, named "<suite>.*" when the suite fits one process and
# "<suite>.* (<k> of <n>)" when it needs several. A suite named in OWN_PROCESS runs each case in a
# process of its own, named "<suite>.<case>"; so does a case named there ("<suite>.<case>"), the
# rest of its suite grouped as usual: a case that may skip where others pass (it needs what a
# machine may lack) is reported skipped there, while its suite's other cases are still seen to
# pass.
# With no times recorded yet (a fresh build folder), CTest starts the tests of higher cost first:
# a process costs the number of cases it runs, a case of a suite that needs its own processes as
# much as a full group (those are mostly the long ones). A suite or case named in LONG runs for
# minutes on a busy machine: its processes cost a hundred groups, so that they start before all
# others.

# A process is passed when every case passed; skipped when it ends with the status the test
# programs' main gives when none failed and some skipped (wltest::kCasesSkipped, 77), which nothing
# printed can imitate: any other status, a signal or a sanitizer's report (which ends the process
# with a status of its own, even after GoogleTest's summary) is a failure.
set(WL_CASES_SKIPPED_STATUS 77)
# What a long process (LONG) costs (a hundred groups of eight), and the time after which it is
# taken for hung; any other is given the test command's time-out. The entries registered by hand
# that run as long take the same (cmake/Wardlight.cmake reads these).
set(WL_LONG_COST 800)
set(WL_LONG_TIMEOUT 1800)

function(wl_write_test_groups)
  cmake_parse_arguments(ARG "" "PROGRAM;WORKING_DIRECTORY;CTEST_FILE;CASES_PER_PROCESS;LIST_TIMEOUT;FILTER;SUFFIX"
                        "OWN_PROCESS;LONG;LAUNCHER;PROPERTIES" ${ARGN})
  # FILTER: only the cases it selects, each test's name followed by SUFFIX.
  set(list_filter "")
  if(ARG_FILTER)
    set(list_filter "--gtest_filter=${ARG_FILTER}")
  endif()
  execute_process(
    COMMAND "${ARG_PROGRAM}" --gtest_list_tests ${list_filter}
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    TIMEOUT ${ARG_LIST_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} could not list its tests (${result}):\n${listing}${errors}")
  endif()

  # The listing: a suite per line ("Suite." or "Prefix/Suite.  # TypeParam = ..."), its cases
  # under it indented by two spaces ("Case" or "Case/0  # GetParam() = ..."). Names hold letters,
  # digits, '_' and '/'; the comments may hold anything, so the characters that would break a
  # CMake list are replaced first.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "[" "(" listing "${listing}")
  string(REPLACE "]" ")" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([A-Za-z0-9_/]+)( +# GetParam\\(\\) = (.*))?$")
      if(suite STREQUAL "")
        continue()
      endif()
      set(case_name "${CMAKE_MATCH_1}")
      # Disabled cases and suites are not run.
      if(case_name MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_|/DISABLED_")
        continue()
      endif()
      # A parameterised case is shown with its parameter, as the program prints it, in place of
      # its index.
      set(shown "${case_name}")
      if(CMAKE_MATCH_3 AND case_name MATCHES "^(.*)/[0-9]+$")
        set(shown "${CMAKE_MATCH_1}/${CMAKE_MATCH_3}")
      endif()
      list(APPEND "cases_${suite_key}" "${case_name}")
      list(APPEND "shown_${suite_key}" "${shown}")
    elseif(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      list(APPEND suites "${suite}")
      set("cases_${suite_key}" "")
      set("shown_${suite_key}" "")
    endif()
  endforeach()

  set(long_cost ${WL_LONG_COST})
  # LAUNCHER: the command each process runs under, before the program.
  set(launcher "")
  foreach(item IN LISTS ARG_LAUNCHER)
    string(APPEND launcher "[==[${item}]==] ")
  endforeach()
  set(properties "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(script "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    set(cases ${cases_${suite_key}})
    set(shown ${shown_${suite_key}})
    list(LENGTH cases count)
    if(count EQUAL 0)
      continue()
    endif()
    set(names "")
    set(filters "")
    set(costs "")
    set(longs "")
    list(FIND ARG_OWN_PROCESS "${suite}" own_suite)
    list(FIND ARG_OWN_PROCESS "*" own_all)
    list(FIND ARG_LONG "${suite}" long_suite)
    if(own_all GREATER -1)  # every case of the program on its own
      set(own_suite 0)
    endif()
    set(grouped "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET cases ${i} case_name)
      list(GET shown ${i} shown_name)
      list(FIND ARG_OWN_PROCESS "${suite}.${case_name}" own_case)
      if(own_suite GREATER -1 OR own_case GREATER -1)
        list(APPEND names "${suite}.${shown_name}")
        list(APPEND filters "${suite}.${case_name}")
        list(FIND ARG_LONG "${suite}.${case_name}" long_case)
        if(long_suite GREATER -1 OR long_case GREATER -1)
          list(APPEND costs ${long_cost})
          list(APPEND longs 1)
        else()
          list(APPEND costs ${ARG_CASES_PER_PROCESS})
          list(APPEND longs 0)
        endif()
      else()
        list(APPEND grouped "${case_name}")
      endif()
    endforeach()
    set(cases ${grouped})
    list(LENGTH cases count)
    if(count GREATER 0)
      # As many processes as the suite needs, the cases spread evenly over them.
      math(EXPR groups "(${count} + ${ARG_CASES_PER_PROCESS} - 1) / ${ARG_CASES_PER_PROCESS}")
      math(EXPR last_group "${groups} - 1")
      foreach(g RANGE ${last_group})
        set(filter "")
        math(EXPR first "${g} * ${count} / ${groups}")
        math(EXPR end "(${g} + 1) * ${count} / ${groups} - 1")
        foreach(i RANGE ${first} ${end})
          list(GET cases ${i} case_name)
          if(filter STREQUAL "")
            set(filter "${suite}.${case_name}")
          else()
            string(APPEND filter ":${suite}.${case_name}")
          endif()
        endforeach()
        if(groups EQUAL 1)
          list(APPEND names "${suite}.*")
        else()
          math(EXPR k "${g} + 1")
          list(APPEND names "${suite}.* (${k} of ${groups})")
        endif()
        list(APPEND filters "${filter}")
        if(long_suite GREATER -1)
          list(APPEND costs ${long_cost})
          list(APPEND longs 1)
        else()
          math(EXPR cost "${end} - ${first} + 1")
          list(APPEND costs ${cost})
          list(APPEND longs 0)
        endif()
      endforeach()
    endif()
    list(LENGTH names n)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      list(GET names ${i} name)
      list(GET filters ${i} filter)
      list(GET costs ${i} cost)
      list(GET longs ${i} long)
      string(APPEND name "${ARG_SUFFIX}")
      string(APPEND script
        "add_test([==[${name}]==] ${launcher}[==[${ARG_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_WORKING_DIRECTORY}]==]"
        " SKIP_RETURN_CODE ${WL_CASES_SKIPPED_STATUS} COST ${cost}${properties})\n")
      # A long one is given three times the time a process is otherwise given before it is
      # taken for hung: on two busy cores it may take half of that.
      if(long)
        string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${WL_LONG_TIMEOUT})\n")
      endif()
    endforeach()
  endforeach()
  # Written beside and renamed into place: CTest runs started side by side in one build tree
  # may both write the list, and each must read a whole one, never half of it.
  string(RANDOM LENGTH 12 token)
  file(WRITE "${ARG_CTEST_FILE}.${token}.part" "${script}")
  file(RENAME "${ARG_CTEST_FILE}.${token}.part" "${ARG_CTEST_FILE}")
endfunction()
