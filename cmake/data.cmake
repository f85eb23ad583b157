# Lexicons: every share/locale/<tag>.json source is built into <tag>.cdb (a constant database)
# by build_lexicon and installed under locale/ with the program; the sources are installed under
# share/locale/ beside them. A phrase with a syntax error fails the build.
add_executable(build_lexicon ${PROJECT_SOURCE_DIR}/src/tools/build_lexicon.cpp)
target_link_libraries(build_lexicon PRIVATE quorix)

file(GLOB QUORIX_LEXICON_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/share/locale/*.json)
set(QUORIX_LEXICON_FILES "")
foreach(source ${QUORIX_LEXICON_SOURCES})
  get_filename_component(tag ${source} NAME_WE)
  set(lexicon ${PROJECT_BINARY_DIR}/locale/${tag}.cdb)
  add_custom_command(OUTPUT ${lexicon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/locale
    COMMAND build_lexicon ${source} ${lexicon}
    DEPENDS build_lexicon ${source}
    COMMENT "Building the lexicon ${tag}.cdb"
    VERBATIM)
  list(APPEND QUORIX_LEXICON_FILES ${lexicon})
endforeach()
add_custom_target(lexicons ALL DEPENDS ${QUORIX_LEXICON_FILES})
install(FILES ${QUORIX_LEXICON_FILES} DESTINATION locale)
install(FILES ${QUORIX_LEXICON_SOURCES} DESTINATION share/locale)
# The staged installation of the test sandbox must hold the built lexicons.
cmake_language(DEFER CALL add_dependencies stage lexicons)
