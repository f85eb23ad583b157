// Quorix::Fcntl: numeric open and lock flags from their names.
//
//   int flags = Quorix::Fcntl::or_flags({"O_WRONLY", "O_CREAT", "O_EXCL"});   // 193
//
// An unknown name throws a plain error text naming it. Results are cached for the life of the
// process, per list of names and per name.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

namespace Quorix::Fcntl {

int or_flags(const std::vector<std::string_view>& names);
inline int or_flags(std::initializer_list<std::string_view> names) {
  return or_flags(std::vector<std::string_view>(names));
}

}  // namespace Quorix::Fcntl
