// Quorix::FHUtils::Tiny: small tests on handles.
//
//   if (Quorix::FHUtils::Tiny::is_a(x)) ...            // is x a FileHandle?
//   Quorix::FHUtils::Tiny::are_same(a, b);             // same object, or same live descriptor
//   auto fds = Quorix::FHUtils::Tiny::to_bitmask({fh.fileno(), 7});   // for poll(2)
//
// to_bitmask gives the entries of a poll(2) set rather than a select(2) bit mask: select
// corrupts memory for a descriptor of 1024 or more, poll has no such limit.
#pragma once

#include <poll.h>

#include <initializer_list>
#include <type_traits>
#include <vector>

#include "Quorix/FileHandle.hpp"

namespace Quorix::FHUtils::Tiny {

template <class T>
constexpr bool is_a(const T&) noexcept {
  return std::is_same_v<std::remove_cvref_t<T>, FileHandle>;
}

// 1 when both are the same object, or both hold a descriptor other than 0 and -1 and the two
// descriptors are equal.
bool are_same(const FileHandle& a, const FileHandle& b) noexcept;

// poll(2) entries waiting for input on each descriptor (a handle gives its descriptor).
std::vector<pollfd> to_bitmask(std::initializer_list<int> fds);
std::vector<pollfd> to_bitmask(std::initializer_list<const FileHandle*> handles);

}  // namespace Quorix::FHUtils::Tiny
