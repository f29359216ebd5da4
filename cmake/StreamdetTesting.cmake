# streamdet_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>] [OWN_MAIN])
# One GoogleTest binary per unit; every TEST becomes its own CTest entry.
# OWN_MAIN: the sources bring their own main() (the window tests build a QApplication).
find_package(GTest REQUIRED)
include(GoogleTest)

function(streamdet_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${ARG_ENV}" TIMEOUT 600)
endfunction()
