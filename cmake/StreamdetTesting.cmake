# streamdet_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>] [OWN_MAIN]
#                    [TIMEOUT <seconds>] [LOCK <resource>] [ONE_ENTRY] [NO_GMOCK]
#                    [STRESS <tests...>] [LABEL <label>])
# One GoogleTest binary per unit; every TEST becomes its own CTest entry. A cross build's
# binaries run under its emulator (CMAKE_CROSSCOMPILING_EMULATOR: qemu-user, Wine, or Node.js
# for WebAssembly, which Emscripten's platform file names).
# OWN_MAIN: the sources bring their own main() (the window tests build a QApplication).
# TIMEOUT: each test's limit (600 s unless given).
# LOCK: tests that hold this resource run one at a time (the window suites share one display,
# and its keyboard focus).
# ONE_ENTRY: the whole binary is one CTest entry (a window program under Wine takes about a
# second to start: once per binary, not once per test).
# NO_GMOCK: the sources use GoogleTest alone (a cross build then compiles no GoogleMock for it).
# STRESS: these tests (Suite.Name) are long repetitions of what other tests show once; they get
# the label "stress", which the Release suite leaves out and the deep checks run
# (ctest --preset stress).
# LABEL: every test of the binary gets this label (the simulated hosts' "cluster", which the
# Release suite leaves out and the deep checks run: ctest --preset cluster).
if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest built for this machine only: a cross build (Windows, 64-bit ARM)
  # compiles it from Debian's source package (which names its targets GTest::gtest and so on,
  # as find_package does), with its own warning settings rather than ours.
  set(STREAMDET_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # WebAssembly's threads need every object built for them, and the suites run there need none.
  if(EMSCRIPTEN)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  get_directory_property(streamdet_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${STREAMDET_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${streamdet_options}")
  # Unoptimised: GoogleTest's own code does little while a test runs, and the cross builds
  # compile it once each (twice as fast so).
  foreach(googletest_library gtest gtest_main gmock gmock_main)
    if(TARGET ${googletest_library})
      target_compile_options(${googletest_library} PRIVATE -O0)
    endif()
  endforeach()
  # Test binaries are listed when ctest starts, under the emulator, not while building.
  set(streamdet_discovery_mode PRE_TEST)
else()
  find_package(GTest REQUIRED)
  set(streamdet_discovery_mode POST_BUILD)
endif()
include(GoogleTest)

function(streamdet_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN;ONE_ENTRY;NO_GMOCK" "TIMEOUT;LOCK;LABEL" "SOURCES;LIBS;ENV;STRESS"
                        ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_LABEL)
    list(APPEND lock LABELS ${ARG_LABEL})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest)
  if(NOT ARG_NO_GMOCK)
    target_link_libraries(${name} PRIVATE GTest::gmock)
  endif()
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(EMSCRIPTEN)
    # Run by Node.js as the runner is (cli/CMakeLists.txt): the real file system (data files
    # beside the sources), memory that grows, and the test program's exit status as Node's.
    target_link_options(${name} PRIVATE -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0
                        -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
  endif()
  if(ARG_ONE_ENTRY)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT ${ARG_TIMEOUT} ${lock})
    return()
  endif()
  set(filter)
  if(ARG_STRESS)
    list(JOIN ARG_STRESS ":" stress)
    set(filter TEST_FILTER "-${stress}")
    foreach(test IN LISTS ARG_STRESS)
      add_test(NAME ${test} COMMAND ${name} --gtest_filter=${test})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT ${ARG_TIMEOUT}
                           LABELS stress ${lock})
    endforeach()
  endif()
  # The discovered tests' properties are pairs as written out: an empty ENVIRONMENT would
  # vanish and pair every property after it with the wrong value (the timeout, the lock and
  # the label lost).
  set(environment)
  if(ARG_ENV)
    set(environment ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${name}
    ${filter}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${streamdet_discovery_mode}
    PROPERTIES ${environment} TIMEOUT ${ARG_TIMEOUT} ${lock})
endfunction()
