# Programs of the product, each installed at its fixed path below the installation root.
#
# The build tree keeps each program with its debug information (tests, debuggers) and the debug
# information apart in <program>.debug; what is installed is the program without it (it keeps
# its symbol table: stack traces in the logs name the functions), linked to the .debug file.
function(quorix_program name source destination)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE quorix)
  target_link_options(${name} PRIVATE -Wl,--as-needed)
  set(stripped ${PROJECT_BINARY_DIR}/stripped/${name})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/stripped
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${name}> $<TARGET_FILE:${name}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${name}>.debug
            $<TARGET_FILE:${name}> ${stripped}
    VERBATIM)
  install(PROGRAMS ${stripped} DESTINATION ${destination})
  set(QUORIX_PROGRAMS ${QUORIX_PROGRAMS} ${name} PARENT_SCOPE)
endfunction()

# accept.cgi answers most requests without the network, so its start-up is most of its time, and
# most of that was the dynamic loader's: symbol lookups and relocations in ICU and libcrypto
# above all, and the page faults they cause. It links those libraries statically where Debian
# ships the static form (the shared ones stay the fallback), leaves out the code it never calls
# and packs its relative relocations; it stays position-independent. Only a program that loads
# no shared library using them may do so (two copies of libcrypto or libstdc++ must never meet). Sanitizer
# and fuzzing builds keep the usual link: their runtimes expect the shared libraries.
if(NOT (QUORIX_SANITIZE OR QUORIX_FUZZ))
  # One section per function and object, so that --gc-sections can leave out what is unused.
  foreach(layer ${QUORIX_LAYERS})
    target_compile_options(quorix_${layer} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
endif()
function(quorix_fast_start name)
  if(QUORIX_SANITIZE OR QUORIX_FUZZ)
    return()
  endif()
  target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  set(archives "")
  # The template patterns' matcher (PCRE2), and the time-zone code (abseil's) with what it
  # needs, in the order the linker reads them.
  foreach(lib icui18n icuuc icudata crypto cdb pcre2-8 absl_time absl_time_zone absl_civil_time absl_strings
              absl_strings_internal absl_int128 absl_throw_delegate absl_base absl_raw_logging_internal
              absl_spinlock_wait absl_log_severity)
    find_library(QUORIX_STATIC_${lib} NAMES lib${lib}.a)
    if(QUORIX_STATIC_${lib})
      list(APPEND archives ${QUORIX_STATIC_${lib}})
    endif()
  endforeach()
  # After every layer of the library (top first) and ahead of the layers' own (shared)
  # dependencies on the link line, so the linker takes the archives' definitions for all of them
  # and --as-needed then drops the shared libraries.
  set(layers ${QUORIX_LAYERS})
  list(REVERSE layers)
  list(TRANSFORM layers PREPEND quorix_)
  target_link_libraries(${name} PRIVATE ${layers} ${archives} ${CMAKE_DL_LIBS})
  # libstdc++ and libgcc static too: every C++ library these programs use is linked statically,
  # so the process holds one copy of each.
  target_link_options(${name} PRIVATE -Wl,--gc-sections -static-libstdc++ -static-libgcc)
  # The test that the program loads no shared copy of what it holds.
  if(QUORIX_TESTING)
    add_test(NAME ${name}_loads_no_shared_copy COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${name}>
      -P ${PROJECT_SOURCE_DIR}/tests/cmake/loads_no_shared_copy.cmake)
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX -Wl,-z,pack-relative-relocs QUORIX_HAVE_PACKED_RELOCS)
  if(QUORIX_HAVE_PACKED_RELOCS)
    target_link_options(${name} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()

# The dashboard link endpoint, run as a CGI program by the administration web service. It
# answers what needs no network request itself (and so loads no HTTPS or token library) and
# execs accept_verify, which runs the whole request, when a token must be verified.
quorix_program(accept.cgi ${PROJECT_SOURCE_DIR}/src/brelmont/docroot/cgi/wp_dashboard/accept.cpp
  brelmont/docroot/cgi/wp_dashboard)
quorix_fast_start(accept.cgi)
quorix_program(accept_verify ${PROJECT_SOURCE_DIR}/src/libexec/wp_dashboard/accept_verify.cpp
  libexec/wp_dashboard)

# The administrator's command line of the dashboard link.
quorix_program(wp_dashboard ${PROJECT_SOURCE_DIR}/src/bin/wp_dashboard.cpp bin)
quorix_fast_start(wp_dashboard)
