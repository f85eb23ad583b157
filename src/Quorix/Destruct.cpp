#include "Quorix/Destruct.hpp"

#include <atomic>
#include <cstdlib>

#include "Quorix/BinCheck.hpp"

namespace Quorix::Destruct {
namespace {

constinit std::atomic<bool> in_teardown{false};

void mark() { in_teardown = true; }

}  // namespace

void watch() noexcept {
  static const bool registered = std::atexit(mark) == 0;
  (void)registered;
}

bool in_global_destruction() noexcept {
  watch();
  return in_teardown;
}

bool in_dangerous_global_destruction() noexcept {
  // The module registry may already be gone here; the self-check keeps its own flag.
  return in_global_destruction() && BinCheck::processed();
}

}  // namespace Quorix::Destruct
