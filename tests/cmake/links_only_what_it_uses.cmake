# A test program links only the modules it uses: Quorix_Text_test calls the text helpers alone,
# so no symbol of the access-control lists (an interface module) may be in it. Fails when the
# layers come after GoogleTest's archive on the link line, where the standard-library symbols it
# needs pull arbitrary modules in (each test program then carried most of the library).
# Run with -DNM=... -DPROGRAM=....
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${PROGRAM} failed (${rc})")
endif()
string(REGEX MATCHALL "[^\n]*Brelmont::ACLS[^\n]*" pulled "${symbols}")
list(LENGTH pulled n)
if(n GREATER 0)
  list(GET pulled 0 first)
  message(FATAL_ERROR "${PROGRAM} holds ${n} symbols of Brelmont::ACLS, which it never uses: ${first}")
endif()
