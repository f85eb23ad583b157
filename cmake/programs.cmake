# Programs of the product, each installed at its fixed path below the installation root.

# The dashboard link endpoint, run as a CGI program by the administration web service.
add_executable(accept.cgi ${CMAKE_SOURCE_DIR}/src/brelmont/docroot/cgi/wp_dashboard/accept.cpp)
target_link_libraries(accept.cgi PRIVATE quorix)
install(TARGETS accept.cgi RUNTIME DESTINATION brelmont/docroot/cgi/wp_dashboard)
list(APPEND QUORIX_PROGRAMS accept.cgi)
