# Tests (BUILD_TESTING), after the library, the programs and the stage: every tests/**/X_test.cpp
# is one executable; each discovered test runs alone in the sandbox (private mount and network
# namespace, product directories on tmpfs).
include(GoogleTest)
# Another project can add the tree with add_subdirectory (configured only, not built).
add_test(NAME cmake_add_subdirectory
  COMMAND ${CMAKE_COMMAND} --fresh -S ${PROJECT_SOURCE_DIR}/tests/cmake/subproject
          -B ${PROJECT_BINARY_DIR}/subproject-check -DQUORIX_TREE=${PROJECT_SOURCE_DIR}
          -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
# What configure makes of the installation root and of a build without tests.
add_test(NAME cmake_configure_choices
  COMMAND ${CMAKE_COMMAND} -DQUORIX_TREE=${PROJECT_SOURCE_DIR} -DWORK=${PROJECT_BINARY_DIR}/configure-check
          -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
          -P ${PROJECT_SOURCE_DIR}/tests/cmake/configure_choices.cmake)
# Configure stops on a module that is in no layer of the library.
add_test(NAME cmake_layers_list_every_module
  COMMAND ${CMAKE_COMMAND} -DQUORIX_TREE=${PROJECT_SOURCE_DIR} -DWORK=${PROJECT_BINARY_DIR}/layers-check
          -P ${PROJECT_SOURCE_DIR}/tests/cmake/layers_list_every_module.cmake)
# The build stops on a call into a higher layer, also where no program would fail to link.
add_test(NAME cmake_check_layers_stops_upward_calls
  COMMAND ${CMAKE_COMMAND} -DQUORIX_TREE=${PROJECT_SOURCE_DIR} -DWORK=${PROJECT_BINARY_DIR}/check-layers-check
          -DCXX=${CMAKE_CXX_COMPILER} -DAR=${CMAKE_AR} -DNM=${CMAKE_NM} -DPYTHON=${Python3_EXECUTABLE}
          -P ${PROJECT_SOURCE_DIR}/tests/cmake/check_layers.cmake)
# scripts/include-cycles passes the loops it allows by name and fails on any other.
add_test(NAME include_cycles_allows_only_named_loops
  COMMAND ${CMAKE_COMMAND} -DQUORIX_TREE=${PROJECT_SOURCE_DIR} -DWORK=${PROJECT_BINARY_DIR}/include-cycles-check
          -P ${PROJECT_SOURCE_DIR}/tests/cmake/include_cycles.cmake)
# A two-part result that a caller drops does not compile with warnings as errors.
add_test(NAME two_part_results_must_be_used
  COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DSOURCE=${PROJECT_SOURCE_DIR}/tests/cmake/two_part_results.cpp
          "-DINCLUDES=${PROJECT_SOURCE_DIR}/src;${PROJECT_SOURCE_DIR}/src/outside"
          -P ${PROJECT_SOURCE_DIR}/tests/cmake/two_part_results.cmake)
# The reference data sets (the JSONTestSuite, the public suffix list's own test file) live beside
# the source tree (../shared/testdata); the environment variable QUORIX_TESTDATA_DIR names another
# place, at configure time or when the tests run. A test whose data is nowhere skips and says
# so; the public suffix test reads the copy of Debian's publicsuffix package first.
if(DEFINED ENV{QUORIX_TESTDATA_DIR})
  set(QUORIX_TESTDATA_DIR $ENV{QUORIX_TESTDATA_DIR})
else()
  get_filename_component(QUORIX_TESTDATA_DIR ${PROJECT_SOURCE_DIR}/../shared/testdata ABSOLUTE)
endif()
if(NOT IS_DIRECTORY ${QUORIX_TESTDATA_DIR}/JSONTestSuite)
  message(STATUS "No reference data sets at ${QUORIX_TESTDATA_DIR}: the tests that read them skip "
                 "(set QUORIX_TESTDATA_DIR to their directory)")
endif()
set(QUORIX_SANDBOX ${PROJECT_SOURCE_DIR}/scripts/sandbox --stage ${QUORIX_STAGE} --)
file(GLOB_RECURSE QUORIX_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*_test.cpp)
foreach(test_src ${QUORIX_TESTS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${test_src})
  string(REGEX REPLACE "\\.cpp$" "" name ${rel})
  string(REPLACE "/" "_" name ${name})
  add_executable(${name} ${test_src})
  target_link_libraries(${name} PRIVATE ${QUORIX_LINK_ITEMS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QUORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORIX_BINARY_DIR="${PROJECT_BINARY_DIR}" QUORIX_TESTDATA_DIR="${QUORIX_TESTDATA_DIR}")
  # Whole-request tests also get a test CA and dashboard.example.net on loopback.
  if(rel MATCHES "^e2e/")
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
      "${PROJECT_SOURCE_DIR}/tests/e2e/sandbox-e2e;--stage;${QUORIX_STAGE};--")
  else()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QUORIX_SANDBOX}")
  endif()
  add_dependencies(${name} stage)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${QUORIX_TEST_ENVIRONMENT}")
endforeach()

# A test program holds only the modules it uses (the link order of the layers and GoogleTest).
add_test(NAME test_programs_link_only_what_they_use
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DPROGRAM=$<TARGET_FILE:Quorix_Text_test>
          -P ${PROJECT_SOURCE_DIR}/tests/cmake/links_only_what_it_uses.cmake)

# The tests that read reference data, run where the data sets are not: one skips and says what
# is missing, the public suffix test reads Debian's copy. Rows: name, executable, test, expected.
set(reference_data_rows
  "JSONTestSuite_skips_without_its_data|Quorix_JSON_test|JSONTestSuite.EveryParsingDocument|reference data missing: the JSONTestSuite's parsing documents .*QUORIX_TESTDATA_DIR.*\\[  SKIPPED \\] JSONTestSuite.EveryParsingDocument"
  "PublicSuffix_reads_the_installed_test_file|Quorix_PublicSuffix_test|PublicSuffix.PassesTheListsOwnTestFile|reference data: /usr/share/doc/publicsuffix/examples/test_psl.txt .*\\[       OK \\] PublicSuffix.PassesTheListsOwnTestFile")
foreach(row ${reference_data_rows})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 program)
  list(GET row 2 filter)
  list(GET row 3 expected)
  add_test(NAME ${name} COMMAND ${QUORIX_SANDBOX} $<TARGET_FILE:${program}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QUORIX_TESTDATA_DIR=${PROJECT_BINARY_DIR}/no-testdata"
    PASS_REGULAR_EXPRESSION "${expected}" FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endforeach()

# The sandbox makes missing product directories inside its namespace, never on the machine.
add_test(NAME sandbox_makes_no_mount_points_on_the_machine
  COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/sandbox-mount-points ${PROJECT_SOURCE_DIR}/scripts/sandbox)

# The demo's handshake (scripts/demo runs it): its last line says that the link was made.
add_test(NAME demo_handshake_makes_the_link
  COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/sandbox-e2e --stage ${QUORIX_STAGE} -- ${PROJECT_SOURCE_DIR}/tests/e2e/demo-handshake)
set_tests_properties(demo_handshake_makes_the_link PROPERTIES TIMEOUT 120
  PASS_REGULAR_EXPRESSION "\n== The link was made: this server is linked to the dashboard service\\.\n$")

# The CGI program behind the form parser's end-to-end tests (they copy it into the sandbox).
add_executable(form_probe ${PROJECT_SOURCE_DIR}/tests/e2e/form_probe.cpp)
target_link_libraries(form_probe PRIVATE quorix)
if(TARGET e2e_form_test)
  add_dependencies(e2e_form_test form_probe)
endif()
