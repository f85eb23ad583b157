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

# The dashboard link endpoint, run as a CGI program by the administration web service. It
# answers what needs no network request itself (and so loads no HTTPS or token library) and
# execs accept_verify, which runs the whole request, when a token must be verified.
quorix_program(accept.cgi ${PROJECT_SOURCE_DIR}/src/brelmont/docroot/cgi/wp_dashboard/accept.cpp
  brelmont/docroot/cgi/wp_dashboard)
quorix_program(accept_verify ${PROJECT_SOURCE_DIR}/src/libexec/wp_dashboard/accept_verify.cpp
  libexec/wp_dashboard)

# The administrator's command line of the dashboard link.
quorix_program(wp_dashboard ${PROJECT_SOURCE_DIR}/src/bin/wp_dashboard.cpp bin)
