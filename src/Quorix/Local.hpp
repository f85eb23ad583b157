// Quorix::Local: gives a variable another value for the life of a scope, and puts the old value
// back when the scope ends, also when it ends by an exception.
//
//   {
//     Quorix::Local<int> wait(SafeFile::LOCK_WAIT_TIME, 1);   // LOCK_WAIT_TIME is 1 here
//     ...
//   }                                                        // and its former value again
//   Quorix::Local<bool> keep(flag(), flag());                // only restore what code changes
//
// The variable must outlive the guard. The guard is neither copied nor moved (the restore
// belongs to exactly one scope); nothing here throws unless T's move does.
#pragma once

#include <utility>

namespace Quorix {

template <class T>
class Local {
 public:
  Local(T& setting, T value) : setting_(setting), saved_(std::exchange(setting, std::move(value))) {}
  ~Local() { setting_ = std::move(saved_); }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

 private:
  T& setting_;
  T saved_;
};

}  // namespace Quorix
