// Quorix::Sys::Uname: the kernel's identification of this system (uname(2)), read once per
// process.
//
//   const auto& u = Quorix::Sys::Uname::get_uname_cached();
//   std::string node = u[1];                       // system, node, release, version, machine, domain
//   Quorix::Sys::Uname::clearcache();              // the next read asks the kernel again
//
// Errors: a failing uname(2) throws a plain error text.
#pragma once

#include <array>
#include <string>

namespace Quorix::Sys::Uname {

inline constexpr int UNAME_ELEMENTS = 6;

using Fields = std::array<std::string, UNAME_ELEMENTS>;

Fields syscall_uname();
const Fields& get_uname_cached();
void clearcache();

}  // namespace Quorix::Sys::Uname
