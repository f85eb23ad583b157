# The names of the modules linked into the library, derived from their headers
# (src/Quorix/Rand/Get.hpp is Quorix::Rand::Get): the registry of Quorix::LoadModule knows
# exactly the modules the program holds.
file(GLOB_RECURSE QUORIX_MODULE_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/src/Quorix/*.hpp ${PROJECT_SOURCE_DIR}/src/Brelmont/*.hpp)
file(GLOB_RECURSE QUORIX_OUTSIDE_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src/outside
  ${PROJECT_SOURCE_DIR}/src/outside/*.hpp)
set(quorix_module_names "")
foreach(header IN LISTS QUORIX_MODULE_HEADERS QUORIX_OUTSIDE_HEADERS)
  string(REGEX REPLACE "\\.hpp$" "" name ${header})
  string(REPLACE "/" "::" name ${name})
  string(APPEND quorix_module_names "    \"${name}\",\n")
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/Quorix/LoadModule/Names.inc
  CONTENT "${quorix_module_names}")
# Read by Quorix/LoadModule.cpp, in the base layer.
target_include_directories(quorix_base PRIVATE ${PROJECT_BINARY_DIR}/generated)
