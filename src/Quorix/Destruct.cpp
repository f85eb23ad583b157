#include "Quorix/Destruct.hpp"

#include <atomic>
#include <cstdlib>

#include "Quorix/LoadModule.hpp"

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
  if (!in_global_destruction()) return false;
  try {
    return LoadModule::module_is_loaded("Quorix::BinCheck");
  } catch (...) {
    return false;
  }
}

}  // namespace Quorix::Destruct
