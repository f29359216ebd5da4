# The runner's process tests (cli/CommandLineTest.cpp, cli/OutputTest.cpp) start it with
# posix_spawn, so they are built for Linux only. Here the Linux build's cli_test runs them once
# more against streamdet-cli.exe, started through Wine (tests/cli/Process.h reads
# STREAMDET_CLI and STREAMDET_CLI_LAUNCHER): the same expectations, byte for byte.
set(STREAMDET_HOST_CLI_TEST "${PROJECT_SOURCE_DIR}/build/tests/cli_test" CACHE FILEPATH
    "The Linux build's cli_test, run against streamdet-cli.exe")
if(NOT EXISTS "${STREAMDET_HOST_CLI_TEST}")
  # Without it the runner's process tests would vanish from the Windows suite unseen: a test
  # that fails says so (build the default preset, then configure this one again).
  set(missing "${STREAMDET_HOST_CLI_TEST} is missing: build the default preset first, then cmake --preset windows again")
  message(WARNING "${missing}")
  add_test(NAME exe/TheLinuxRunnerTestsArePresent COMMAND sh -c "echo '${missing}' >&2; exit 1")
  return()
endif()
# A rebuilt binary may hold other tests: list them again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${STREAMDET_HOST_CLI_TEST}")
# Every test of the binary but the in-process ones of the line formats and the separator's
# character classes (cli_format_test).
set(in_process "CsvNumbers.*:EveryEncoding.*:CharacterClass.*")
execute_process(
  COMMAND "${STREAMDET_HOST_CLI_TEST}" --gtest_list_tests "--gtest_filter=-${in_process}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${STREAMDET_HOST_CLI_TEST} --gtest_list_tests failed")
endif()

# "Suite.\n  Test  # GetParam() = ...\n": the comments may hold anything, even line ends.
string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(environment
  "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix"
  "STREAMDET_CLI=$<TARGET_FILE:streamdet-cli>"
  "STREAMDET_CLI_LAUNCHER=${PROJECT_SOURCE_DIR}/scripts/wine-run.sh")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$")
    set(test "${suite}.${CMAKE_MATCH_1}")
    add_test(NAME "exe/${test}" COMMAND "${STREAMDET_HOST_CLI_TEST}" "--gtest_filter=${test}")
    set_tests_properties("exe/${test}" PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # Wine keeps the user's regional settings in the prefix's registry and rewrites them
    # whenever a process starts in another locale: the runs in a Russian locale run alone.
    if(test MATCHES "^TextOutput\\.")
      set_tests_properties("exe/${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
  endif()
endforeach()

# The whole output of a full run against the Linux build's runner beside its tests.
get_filename_component(host_build "${STREAMDET_HOST_CLI_TEST}" DIRECTORY)
get_filename_component(host_build "${host_build}" DIRECTORY)
add_test(NAME exe/FullRunIsTheLinuxRunnersByteForByte
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/SameBytes.sh "${host_build}/cli/streamdet-cli"
          $<TARGET_FILE:streamdet-cli> ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh
          "--format csv" "--format text")
set_tests_properties(exe/FullRunIsTheLinuxRunnersByteForByte PROPERTIES
  ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix" TIMEOUT 600)

# The real streamdet.exe on the X display of the window suites, clicked with xdotool.
if(EXISTS "${host_build}/tests/wine_program_test")
  add_test(NAME exe/WineProgram COMMAND "${host_build}/tests/wine_program_test")
  set_tests_properties(exe/WineProgram PROPERTIES
    ENVIRONMENT "WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix;STREAMDET_PROGRAM=$<TARGET_FILE:streamdet>;STREAMDET_PROGRAM_LAUNCHER=${PROJECT_SOURCE_DIR}/scripts/wine-run.sh;STREAMDET_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots"
    TIMEOUT 300 RESOURCE_LOCK display SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
