/*
 * Compares handles by descriptor number and builds poll sets in the order of the input.
 */
#include "Quorix/FHUtils/Tiny.hpp"

namespace Quorix::FHUtils::Tiny {

bool are_same(const FileHandle& a, const FileHandle& b) noexcept {
  if (&a == &b) return true;
  int fa = a.fileno(), fb = b.fileno();
  // Two closed handles both give -1 and must not count as the same.
  return fa != 0 && fa != -1 && fb != 0 && fb != -1 && fa == fb;
}

std::vector<pollfd> to_bitmask(std::initializer_list<int> fds) {
  std::vector<pollfd> set;
  for (int fd : fds) set.push_back(pollfd{fd, POLLIN, 0});
  return set;
}

std::vector<pollfd> to_bitmask(std::initializer_list<const FileHandle*> handles) {
  std::vector<pollfd> set;
  // A null handle becomes -1, which poll skips, so later entries keep their index.
  for (const FileHandle* h : handles) set.push_back(pollfd{h ? h->fileno() : -1, POLLIN, 0});
  return set;
}

}  // namespace Quorix::FHUtils::Tiny
