// Quorix::LoadModule, the forms that never throw: a failed load is logged as a warning (through
// Quorix/Debug.hpp) and answered with false, and the caller goes on without the module.
//
//   if (!Quorix::LoadModule::lazy_load_module("Quorix::Cookies")) ...   // logged, never throws
//   Quorix::LoadModule::loadmodule("Template");                         // Quorix::Template
//
// They use the registry of Quorix/LoadModule.hpp (the same names, states and initialisers) and
// live apart from it because the logger itself loads modules through the registry. The warning
// also goes to standard error. The caller's errno survives every call.
#pragma once

#include <string_view>

namespace Quorix::LoadModule {

// Warnings of a failed optional load are not shown by programs running from elsewhere than the
// installation while QUORIX_BASE_INSTALL is set (the build of the product itself).
inline constexpr std::string_view INSTALLED_PROGRAM_PATH = "/usr/local/quorix";

// True when the module was loaded by this call; false when it already was, or when it failed
// (a warning is logged, and a later call tries again: an earlier failure is forgotten first).
bool lazy_load_module(std::string_view name);

// Quorix::<short_name>: true when it is loaded (already or now); false on failure (logged).
bool loadmodule(std::string_view short_name);

}  // namespace Quorix::LoadModule
