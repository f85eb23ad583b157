#include "Quorix/Finally.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "Quorix/Carp.hpp"
#include "Quorix/Debug.hpp"
#include "Quorix/Destruct.hpp"
#include "Quorix/Exception.hpp"
#include "Quorix/Logger.hpp"

namespace Quorix {

pid_t Finally::current_pid() noexcept { return ::getpid(); }

void Finally::remember_creation() noexcept {
  // Raw frames are cheap to take; they are turned into text only for the leak report.
  void* frames[32];
  int n = ::backtrace(frames, 32);
  try {
    if (n > 1) from_.assign(frames + 1, frames + n);  // without this function's own frame
  } catch (...) {
    from_.clear();
  }
}

Finally::Finally(Finally&& other) noexcept
    : pid_(other.pid_), todo_(std::move(other.todo_)), from_(std::move(other.from_)) {
  other.todo_.reset();
}

std::vector<Finally::Action> Finally::skip() {
  std::vector<Action> pending;
  if (todo_) {
    pending.assign(std::make_move_iterator(todo_->begin()), std::make_move_iterator(todo_->end()));
    todo_.reset();
  }
  return pending;
}

Finally::~Finally() { run(); }

void Finally::run() noexcept {
  if (!todo_ || pid_ != current_pid()) return;
  int saved_errno = errno;
  // Guards made and ended inside another guard's clean-up (the logger's own, say) are no leak.
  static int running = 0;
  ++running;
  struct Leave {
    ~Leave() { --running; }
  } leave;
  if (running == 1 && Destruct::in_dangerous_global_destruction()) {
    // What the actions would release may be gone already: report where the guard was made.
    try {
      Debug::log_die(
          Carp::safe_longmess_of("A scope guard of “" + Logger::find_progname() +
                                     "” was still alive at the process's final clean-up; its actions did not run.",
                                 from_.data(), static_cast<int>(from_.size())));
    } catch (...) {
      // log_die ends the process by throwing; the process is ending anyway.
    }
    todo_.reset();
    errno = saved_errno;
    return;
  }
  // Take each action off the list before calling it, so that one added by an action is seen
  // and none runs twice.
  while (todo_ && !todo_->empty()) {
    Action action = std::move(todo_->front());
    todo_->pop_front();
    if (!action) continue;
    try {
      action();
    } catch (const std::exception& e) {
      try {
        Debug::log_warn(Exception::get_string(e));
      } catch (...) {
      }
    } catch (...) {
      try {
        Debug::log_warn("A clean-up action failed with an error that is not an exception object.");
      } catch (...) {
      }
    }
  }
  todo_.reset();
  errno = saved_errno;
}

}  // namespace Quorix
