// Quorix::LoadModule: loading a module by name at the moment it is needed.
//
// Every module is linked into the program; the registry knows their names (built from the
// headers at build time) and, for modules that need one, a one-time initialiser. Loading
// checks the name, runs the initialiser once and marks the module loaded, so that the name
// rules, "is it loaded", retries and load failures behave the same for every caller:
//
//   Quorix::LoadModule::load_code_module("Quorix::Rand");   // throws on any failure
//   Quorix::LoadModule::register_module("Quorix::Thing", [](const auto& imports) { ... });
//
// The forms that log a failure instead of throwing (lazy_load_module, loadmodule) are in
// Quorix/LoadModule/Lazy.hpp: the logger loads the notification modules through this registry,
// so the registry itself logs nothing.
//
// Errors: load_code_module throws Exception::InvalidParameter for a refused name (an
// apostrophe, or not a module name) and Exception::ModuleLoadFailure with metadata "module" and
// "error" for a module that is not in the program or whose initialiser throws.
// load_error_string gives the underlying error of any of these. A module whose load failed is
// not loaded again by load_code_module ("attempt to reload") until lazy_load_module, which
// forgets the failure, tries it afresh. The caller's errno survives every call.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quorix/LoadModule/Utils.hpp"

namespace Quorix::LoadModule {

using Utils::is_valid_module_name;
using Utils::module_is_loaded;
using Utils::module_path;

inline constexpr std::string_view QUORIX_NAMESPACE_PATH = "Quorix/";

using Initialiser = std::function<void(const std::vector<std::string>& imports)>;

// Adds a module to the registry, or gives a known one an initialiser; the module counts as not
// loaded afterwards. For modules with set-up work, and for tests.
void register_module(std::string_view name, Initialiser init = {});

// Loads the module (once) and returns its name.
std::string load_code_module(std::string_view name, const std::vector<std::string>& imports = {});

// The underlying load error of a load failure; the text of any other error.
std::string load_error_string(const std::exception& error);

// Whether Quorix::<short_name> is loaded.
bool quorix_namespace_module_is_loaded(std::string_view short_name);

// The registry's own steps, for the logging forms of Quorix/LoadModule/Lazy.hpp. _load runs the
// set-up of a module (its name checked and spelt with "::") once and gives the load error, or
// nothing on success; _forget_failure lets the next load of a failed module try afresh;
// _canonical_name spells "'" as "::".
std::optional<std::string> _load(const std::string& name, const std::vector<std::string>& imports = {});
void _forget_failure(const std::string& name);
std::string _canonical_name(std::string_view name);

}  // namespace Quorix::LoadModule
