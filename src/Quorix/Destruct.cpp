#include "Quorix/Destruct.hpp"

#include <atomic>
#include <cstdlib>

namespace Quorix::Destruct {
namespace {

constinit std::atomic<bool> in_teardown{false};
// A plain flag: the module registry may already be gone when teardown asks.
constinit std::atomic<bool> product_program{false};

void mark() { in_teardown = true; }

}  // namespace

void watch() noexcept {
  static const bool registered = std::atexit(mark) == 0;
  (void)registered;
}

void watch_product_program() noexcept {
  product_program = true;
  watch();
}

bool in_global_destruction() noexcept {
  watch();
  return in_teardown;
}

bool in_dangerous_global_destruction() noexcept { return in_global_destruction() && product_program; }

}  // namespace Quorix::Destruct
