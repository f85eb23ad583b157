# cmake -DQUORIX_TREE=DIR -DWORK=DIR -DCMAKE_C_COMPILER=.. -DCMAKE_CXX_COMPILER=.. -P configure_choices.cmake:
# what configure makes of a user's choices. The installation root is /usr/local/quorix unless
# another is given, which is then honoured and called a copy; without tests the build looks
# for neither GoogleTest nor Google Benchmark. Rows: the settings, what the cache must hold,
# what it must not, what configure must say, what it must not.
cmake_minimum_required(VERSION 3.25)
set(cases default_root other_root without_tests)
set(default_root_args "")
set(default_root_cache "CMAKE_INSTALL_PREFIX:PATH=/usr/local/quorix\n")
set(default_root_rejects "QUORIX_BENCHMARKS:INTERNAL=OFF")
set(default_root_says "")
set(default_root_not_says "Installing into")
set(other_root_args -DCMAKE_INSTALL_PREFIX=/opt/quorix-copy)
set(other_root_cache "CMAKE_INSTALL_PREFIX:PATH=/opt/quorix-copy\n")
set(other_root_rejects "")
set(other_root_says "Installing into /opt/quorix-copy: the programs find their files only under /usr/local/quorix")
set(other_root_not_says "")
set(without_tests_args -DBUILD_TESTING=OFF)
set(without_tests_cache "BUILD_TESTING:BOOL=OFF")
set(without_tests_rejects "GTest_DIR|GTEST_INCLUDE_DIR|benchmark_DIR")
set(without_tests_says "")
set(without_tests_not_says "")

foreach(case ${cases})
  set(build ${WORK}/${case})
  file(REMOVE_RECURSE ${build})
  # Twice: a second run must keep what the first made of the choice.
  foreach(run 1 2)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${QUORIX_TREE} -B ${build} ${${case}_args}
      -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
    file(READ ${build}/CMakeCache.txt cache)
    if(failed)
      message(SEND_ERROR "${case}, run ${run}: configure failed:\n${err}")
    elseif(NOT cache MATCHES "${${case}_cache}")
      message(SEND_ERROR "${case}, run ${run}: the cache does not hold \"${${case}_cache}\"")
    elseif(${case}_rejects AND cache MATCHES "${${case}_rejects}")
      message(SEND_ERROR "${case}, run ${run}: the cache holds \"${CMAKE_MATCH_0}\"")
    elseif(run EQUAL 1 AND ${case}_says AND NOT said MATCHES "${${case}_says}")
      message(SEND_ERROR "${case}: configure did not say \"${${case}_says}\":\n${err}")
    elseif(${case}_not_says AND said MATCHES "${${case}_not_says}")
      message(SEND_ERROR "${case}, run ${run}: configure said \"${${case}_not_says}\":\n${err}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${build})
endforeach()
