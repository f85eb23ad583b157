// Quorix::SV: marks a value from outside as trusted where a caller has checked it.
//
//   std::string name = Quorix::SV::untaint(checked_name);
//
// The program keeps no mark on data from outside, so the value passes unchanged; the call
// stays to show where a checked value becomes trusted.
#pragma once

#include <utility>

namespace Quorix::SV {

template <class T>
constexpr T&& untaint(T&& value) noexcept {
  return std::forward<T>(value);
}

}  // namespace Quorix::SV
