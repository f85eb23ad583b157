// Quorix::LoadModule::Utils: the rules for module names and the test whether a module is
// loaded. Every module of the program is linked in; "loaded" means that its one-time set-up has
// run in this process (see Quorix/LoadModule.hpp).
//
//   Quorix::LoadModule::Utils::is_valid_module_name("Quorix::JSON");   // true
//   Quorix::LoadModule::Utils::module_path("Quorix::JSON");            // "Quorix/JSON.hpp"
//   Quorix::LoadModule::Utils::module_is_loaded("Quorix::JSON");       // after a load
//
// Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace Quorix::LoadModule::Utils {

inline constexpr char PATH_SEPARATOR = '/';
inline constexpr std::string_view MODULE_SUFFIX = ".hpp";

// A letter or underscore, then word characters; further parts joined by "::" or "'".
bool is_valid_module_name(std::string_view name);
// The name with "::" as "/" and the suffix appended unless already there; "" stays "".
std::string module_path(std::string_view name);
bool module_is_loaded(std::string_view name);

}  // namespace Quorix::LoadModule::Utils
