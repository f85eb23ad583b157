# cmake -DPROGRAM=FILE -P loads_no_shared_copy.cmake: fails when a program linked for a fast start
# needs the shared form of a library it holds a static copy of (ICU, libcrypto, libcdb, PCRE2,
# abseil, libstdc++): the start-up time would come back, and two copies of one library must never
# meet in one process.
execute_process(COMMAND readelf -dW ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "readelf could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry ${needed})
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${entry}")
  if(lib MATCHES "^lib(icu[a-z0-9]*|crypto|cdb|pcre2-8|absl_[a-z0-9_]*|stdc\\+\\+|date-tz)\\.so")
    message(FATAL_ERROR "${PROGRAM} loads ${lib}")
  endif()
endforeach()
