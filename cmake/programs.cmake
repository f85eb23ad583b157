# Programs of the product, each installed at its fixed path below the installation root.

# The dashboard link endpoint, run as a CGI program by the administration web service. It
# answers what needs no network request itself (and so loads no HTTPS or token library) and
# execs accept_verify, which runs the whole request, when a token must be verified.
add_executable(accept.cgi ${CMAKE_SOURCE_DIR}/src/brelmont/docroot/cgi/wp_dashboard/accept.cpp)
target_link_libraries(accept.cgi PRIVATE quorix)
target_link_options(accept.cgi PRIVATE -Wl,--as-needed)
install(TARGETS accept.cgi RUNTIME DESTINATION brelmont/docroot/cgi/wp_dashboard)

add_executable(accept_verify ${CMAKE_SOURCE_DIR}/src/libexec/wp_dashboard/accept_verify.cpp)
target_link_libraries(accept_verify PRIVATE quorix)
target_link_options(accept_verify PRIVATE -Wl,--as-needed)
install(TARGETS accept_verify RUNTIME DESTINATION libexec/wp_dashboard)

list(APPEND QUORIX_PROGRAMS accept.cgi accept_verify)

# The administrator's command line of the dashboard link.
add_executable(wp_dashboard ${CMAKE_SOURCE_DIR}/src/bin/wp_dashboard.cpp)
target_link_libraries(wp_dashboard PRIVATE quorix)
target_link_options(wp_dashboard PRIVATE -Wl,--as-needed)
install(TARGETS wp_dashboard RUNTIME DESTINATION bin)
list(APPEND QUORIX_PROGRAMS wp_dashboard)
