# A dropped two-part result must not compile: the one place where the failure is seen would be
# lost. Run as: cmake -DCXX=... -DSOURCE=...two_part_results.cpp -DINCLUDES=a;b -P this file.
set(include_flags)
foreach(dir ${INCLUDES})
  list(APPEND include_flags -I${dir})
endforeach()
foreach(case RANGE 0 5)
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -Werror=unused-result ${include_flags} -DCASE=${case} ${SOURCE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(case EQUAL 0)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "case 0 uses every result, yet it does not compile:\n${out}")
    endif()
  elseif(status EQUAL 0)
    message(FATAL_ERROR "case ${case} drops a two-part result, yet it compiles")
  elseif(NOT out MATCHES "nodiscard")
    message(FATAL_ERROR "case ${case} fails for another reason than the dropped result:\n${out}")
  endif()
endforeach()
message(STATUS "every dropped two-part result is refused")
