// Quorix::Signal::Defer: keeps chosen signals from acting while a critical section runs (an
// in-place rewrite of a state file), and records which of them arrived.
//
//   {
//     Quorix::Signal::Defer defer{{.signals = Quorix::Signal::NORMALLY_DEFERRED_SIGNALS(),
//                                  .context = "rewriting " + path}};
//     ... write ...
//     defer.restore_original_signal_handlers();
//     for (const auto& name : defer.get_deferred()) ...   // "TERM", "INT", ... in arrival order
//   }                                                     // the destructor restores, if not done
//
// While deferred, a signal only writes its prepared warning to standard error with write(2) and
// appends its private number to the object's arrival record; the interrupted work continues
// (system calls are restarted). The module never re-sends a signal: the owner decides.
//
// Signal names are those without the "SIG" prefix ("TERM", "USR1"). A signal that is ignored
// when deferral starts is left alone and not recorded. Objects nest: a second object that
// defers a signal the first already defers takes over and gives it back when it restores, so
// objects must restore in reverse order (scoped objects do). An object is neither copied nor
// moved (its signal handler refers to it).
//
// Errors: deferring a signal this object already defers throws a plain error text with a
// backtrace (the signals handled before it in that call stay deferred); an unknown signal name
// throws Exception::InvalidParameter.
#pragma once

#include <signal.h>

#include <array>
#include <csignal>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace Quorix::Signal {

// The signals an in-place file rewrite defers: ALRM TERM HUP INT PIPE QUIT USR1 USR2.
std::vector<std::string> NORMALLY_DEFERRED_SIGNALS();

// The private number given to a signal name the first time any object defers it (the first
// is 10); 0 when the name was never deferred in this process.
int our_signal_number(const std::string& name);

class Defer {
 public:
  struct Options {
    std::vector<std::string> signals;
    std::string context;  // used in the warnings; the caller's location when empty
  };

  explicit Defer(std::optional<Options> defer = std::nullopt,
                 std::source_location where = std::source_location::current());
  ~Defer();
  Defer(const Defer&) = delete;
  Defer& operator=(const Defer&) = delete;

  void defer(const Options& options, std::source_location where = std::source_location::current());
  std::vector<std::string> get_deferred() const;
  void reset_deferred();
  void restore_original_signal_handlers();

  // Called by the deferring handler only.
  void record_arrival(int signo) noexcept;

 private:
  static constexpr int RECORD_CAPACITY = 1024;
  struct Saved {
    int signo;
    struct sigaction previous;
    Defer* previous_owner;
  };

  std::array<volatile sig_atomic_t, RECORD_CAPACITY> _deferred{};
  volatile sig_atomic_t _last_deferral_list_index = -1;
  std::vector<Saved> _original_signal_handlers;
  std::array<std::string, NSIG> warnings_;
  std::array<sig_atomic_t, NSIG> private_number_{};
};

}  // namespace Quorix::Signal
