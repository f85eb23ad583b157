#include "Quorix/Signal/Defer.hpp"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>

#include "Quorix/Carp.hpp"
#include "Quorix/Exception.hpp"

namespace Quorix::Signal {
namespace {

// Which object receives each signal; read by the handler, so lock-free atomics only.
constinit std::atomic<Defer*> owner_of[NSIG] = {};

struct Numbers {
  std::map<std::string, int> by_name;
  int next = 10;  // no private number is ever 0
};

Numbers& numbers() {
  static Numbers n;
  return n;
}

int signal_number(const std::string& name) {
  for (int s = 1; s < NSIG; ++s) {
    const char* abbrev = ::sigabbrev_np(s);
    if (abbrev && name == abbrev) return s;
  }
  throw Exception::InvalidParameter("“[_1]” is not the name of a signal.", {name});
}

void deferring_handler(int signo) {
  int saved = errno;
  if (signo > 0 && signo < NSIG) {
    if (Defer* d = owner_of[signo].load(std::memory_order_relaxed)) d->record_arrival(signo);
  }
  errno = saved;
}

}  // namespace

std::vector<std::string> NORMALLY_DEFERRED_SIGNALS() {
  return {"ALRM", "TERM", "HUP", "INT", "PIPE", "QUIT", "USR1", "USR2"};
}

int our_signal_number(const std::string& name) {
  auto& n = numbers().by_name;
  auto it = n.find(name);
  return it == n.end() ? 0 : it->second;
}

Defer::Defer(std::optional<Options> defer_options, std::source_location where) {
  if (defer_options) defer(*defer_options, where);
}

Defer::~Defer() {
  if (!_original_signal_handlers.empty()) restore_original_signal_handlers();
}

void Defer::defer(const Options& options, std::source_location where) {
  std::string context = options.context;
  if (context.empty()) context = std::string(where.file_name()) + ":" + std::to_string(where.line());
  std::set<std::string> names(options.signals.begin(), options.signals.end());
  for (const auto& name : names) {
    int signo = signal_number(name);
    struct sigaction current {};
    ::sigaction(signo, nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;

    auto& nums = numbers();
    if (!nums.by_name.count(name)) nums.by_name[name] = nums.next++;

    std::string warning = "Signal SIG" + name + " deferred during “" + context + "”.\n";
    if (std::any_of(_original_signal_handlers.begin(), _original_signal_handlers.end(),
                    [&](const Saved& s) { return s.signo == signo; }))
      throw std::runtime_error(Carp::safe_longmess("Signal SIG" + name + " is already deferred by this object."));

    // The text must be in place before the handler can run.
    warnings_[signo] = std::move(warning);
    private_number_[signo] = nums.by_name[name];
    Defer* previous_owner = owner_of[signo].exchange(this);
    struct sigaction mine {};
    mine.sa_handler = deferring_handler;
    mine.sa_flags = SA_RESTART;
    sigfillset(&mine.sa_mask);  // one arrival at a time: the record is never written twice at once
    _original_signal_handlers.push_back({signo, current, previous_owner});
    ::sigaction(signo, &mine, nullptr);
  }
}

void Defer::record_arrival(int signo) noexcept {
  const std::string& w = warnings_[signo];
  if (!w.empty()) {
    ssize_t ignored = ::write(2, w.data(), w.size());
    (void)ignored;
  }
  int index = _last_deferral_list_index + 1;
  _last_deferral_list_index = index;
  if (index < RECORD_CAPACITY) _deferred[static_cast<std::size_t>(index)] = private_number_[signo];
}

std::vector<std::string> Defer::get_deferred() const {
  std::map<int, std::string> by_number;
  for (const auto& [name, number] : numbers().by_name) by_number[number] = name;
  std::vector<std::string> out;
  int last = std::min<int>(int{_last_deferral_list_index}, RECORD_CAPACITY - 1);
  for (int i = 0; i <= last; ++i) {
    auto it = by_number.find(int{_deferred[static_cast<std::size_t>(i)]});
    if (it != by_number.end()) out.push_back(it->second);
  }
  return out;
}

void Defer::reset_deferred() {
  _last_deferral_list_index = -1;
  for (auto& slot : _deferred) slot = 0;
}

void Defer::restore_original_signal_handlers() {
  // Undo in reverse order, so that a signal deferred twice in a row by nested objects ends
  // with the handler it had first.
  // The handler goes back before the owner changes: while this object is still the owner, a
  // signal in between is recorded here or acts through the handler put back, and is never
  // dropped by a deferring handler that has no owner.
  for (auto it = _original_signal_handlers.rbegin(); it != _original_signal_handlers.rend(); ++it) {
    ::sigaction(it->signo, &it->previous, nullptr);
    owner_of[it->signo].store(it->previous_owner);
  }
  _original_signal_handlers.clear();
}

}  // namespace Quorix::Signal
