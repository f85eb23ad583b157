// Quorix::KeepErrno: keeps the caller's errno across a call that must not disturb it (the
// checked system calls, the lock code's clean-up), also when the call throws.
//
//   int f() { Quorix::KeepErrno keep; ... }          // errno is back when f returns or throws
//   keep.dismiss();                                   // let the current errno through instead
#pragma once

#include <cerrno>

namespace Quorix {

class KeepErrno {
 public:
  KeepErrno() noexcept : saved_(errno) {}
  ~KeepErrno() {
    if (active_) errno = saved_;
  }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;
  int saved() const noexcept { return saved_; }
  void dismiss() noexcept { active_ = false; }

 private:
  int saved_;
  bool active_ = true;
};

}  // namespace Quorix
