// Quorix::Finally: a scope guard that runs clean-up actions when it is destroyed, that is when the
// scope owning it is left, normally or by an exception.
//
//   Quorix::Finally guard{[&] { release(lock); }};
//   guard.add([&] { unlink(tmp); });     // runs after the first action
//   ...
//   auto pending = guard.skip();         // keep the resources: nothing runs at destruction
//
// The actions run in the order they were added, each at most once. An action may add further
// actions to the same guard while it runs; they run too, after the others. An action that
// throws stops nothing: its error text is logged as a warning and the remaining actions run; no
// error ever leaves the destructor. An empty action is skipped.
//
// A guard belongs to the process that made it: a child that inherits one through fork() never
// runs its actions. In one of the product's programs, a guard made before the final teardown
// (static destruction) and still alive in it runs nothing: what its actions would release may
// be gone. It reports, through Quorix::Debug::log_die, the place it was created instead.
//
// Guards are move-only; a moved-from guard does nothing.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace Quorix {

class Finally {
 public:
  using Action = std::function<void()>;

  template <class... Fs>
  requires(!(std::is_same_v<std::remove_cvref_t<Fs>, Finally> || ...)) explicit Finally(Fs&&... actions)
      : pid_(current_pid()), todo_(std::in_place) {
    (todo_->emplace_back(std::forward<Fs>(actions)), ...);
    remember_creation();
  }
  ~Finally();

  Finally(Finally&& other) noexcept;
  Finally& operator=(Finally&&) = delete;
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

  // Appends actions; after skip() a new list is started, so the guard is active again.
  template <class... Fs>
  void add(Fs&&... actions) {
    if (!todo_) todo_.emplace();
    (todo_->emplace_back(std::forward<Fs>(actions)), ...);
  }

  // Removes the pending actions and hands them back; the guard then does nothing.
  std::vector<Action> skip();

  // True while actions are pending (from construction or add() until skip()).
  bool active() const noexcept { return todo_.has_value(); }

 private:
  static pid_t current_pid() noexcept;
  void remember_creation() noexcept;
  void run() noexcept;

  pid_t pid_;
  std::optional<std::deque<Action>> todo_;
  // Return addresses of the guard's creation, resolved to text only if it must be reported.
  std::vector<void*> from_;
};

}  // namespace Quorix
