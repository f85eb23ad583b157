/*
 * Checks that signals arriving during a protected section are recorded instead of acting, and that
 * the earlier handlers come back afterwards. Signal handlers belong to the whole process, so the
 * scenarios that raise signals run through in_child(), whose function returns an empty text for
 * success or a description of what went wrong. Inside, a Defer object takes over the named
 * signals, raise() delivers them, and get_deferred() lists the arrivals. The last test replaces
 * sigaction itself to place a signal in the middle of a restore.
 */
#include "Quorix/Signal/Defer.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Quorix/Exception.hpp"
#include "support/Child.hpp"

namespace {

using Quorix::Signal::Defer;
using quorix_test::in_child;

// Joins with commas, so a whole sequence can be compared in one step and shown in a failure text.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
  return s;
}

void (*handler_of(int signo))(int) {
  struct sigaction sa {};
  // A null new action makes this a pure query: the current handler is read and nothing is changed.
  sigaction(signo, nullptr, &sa);
  return sa.sa_handler;
}

int seen_usr1 = 0;
void count_usr1(int) { ++seen_usr1; }

TEST(SignalDefer, ArrivalsAreRecordedInOrderAndTheSectionCompletes) {
  EXPECT_EQ(in_child([]() -> std::string {
              std::string r;
              {
                // TERM is named twice on purpose: a repeated name in one list is accepted and is
                // not a second deferral.
                Defer d{Defer::Options{{"TERM", "INT", "TERM"}, "rewriting /x"}};
                // raise() returns after the handler has run, so the order of these three lines is
                // the order of the records.
                raise(SIGTERM);
                raise(SIGINT);
                raise(SIGTERM);
                r += "completed;";  // a TERM that acted would have killed the child before this
                d.restore_original_signal_handlers();
                // The record is still readable after the handlers have been restored; it goes away
                // with reset_deferred().
                if (join(d.get_deferred()) != "TERM,INT,TERM") return "deferred: " + join(d.get_deferred());
                d.reset_deferred();
                if (!d.get_deferred().empty()) return "reset left " + join(d.get_deferred());
              }
              if (handler_of(SIGTERM) != SIG_DFL || handler_of(SIGINT) != SIG_DFL) return "not restored";
              return r == "completed;" ? "" : r;
            }),
            "");
}

TEST(SignalDefer, FirstPrivateNumberIsTenAndNumbersStay) {
  EXPECT_EQ(in_child([]() -> std::string {
              // 0 means that the signal has no private number yet.
              if (Quorix::Signal::our_signal_number("USR2") != 0) return "numbered before use";
              { Defer d{Defer::Options{{"USR2", "HUP"}}}; }
              // Names are taken in text order: HUP first.
              if (Quorix::Signal::our_signal_number("HUP") != 10) return "HUP is not 10";
              // USR2 stands first in the list but gets 11, because numbers are given out in sorted
              // order.
              if (Quorix::Signal::our_signal_number("USR2") != 11) return "USR2 is not 11";
              { Defer d{Defer::Options{{"USR2"}}}; }
              // Numbers outlive the object that caused them: a second Defer for USR2 finds 11
              // again.
              return Quorix::Signal::our_signal_number("USR2") == 11 ? "" : "renumbered";
            }),
            "");
}

TEST(SignalDefer, IgnoredStaysIgnoredHandlersComeBackAndDestructorRestores) {
  EXPECT_EQ(in_child([]() -> std::string {
              signal(SIGHUP, SIG_IGN);
              signal(SIGUSR1, count_usr1);
              {
                Defer d{Defer::Options{{"HUP", "USR1", "PIPE"}}};
                // A signal the process ignored must stay ignored, so no deferring handler may be
                // installed for it.
                if (handler_of(SIGHUP) != SIG_IGN) return "ignored signal was taken over";
                raise(SIGHUP);
                raise(SIGUSR1);
                raise(SIGPIPE);
                if (seen_usr1 != 0) return "USR1 reached its handler while deferred";
                // HUP is missing because it was ignored all along; the other two appear in order
                // of arrival.
                if (join(d.get_deferred()) != "USR1,PIPE") return "deferred: " + join(d.get_deferred());
              }  // no explicit restore: the destructor does it
              if (handler_of(SIGHUP) != SIG_IGN) return "HUP not ignored after";
              if (handler_of(SIGUSR1) != count_usr1) return "USR1 handler not restored";
              if (handler_of(SIGPIPE) != SIG_DFL) return "PIPE not back to default";
              raise(SIGUSR1);
              // The count tells three outcomes apart: 1 is this raise alone, 0 would mean the old
              // handler was lost, and 2 that the deferred USR1 was sent again on restore.
              return seen_usr1 == 1 ? "" : "the module re-sent a signal or lost the handler";
            }),
            "");
}

TEST(SignalDefer, NestingGivesTheOuterObjectItsSignalsBack) {
  EXPECT_EQ(in_child([]() -> std::string {
              Defer outer{Defer::Options{{"USR1", "USR2"}}};
              {
                Defer inner{Defer::Options{{"USR1"}}};
                raise(SIGUSR1);
                raise(SIGUSR2);
                // Just USR1 belongs to the inner object. USR2 is recorded by the outer one,
                // although the inner one is active.
                if (join(inner.get_deferred()) != "USR1") return "inner: " + join(inner.get_deferred());
              }
              raise(SIGUSR1);
              // The first USR1 went to the inner object and is not passed on. The outer list
              // therefore has USR2 from inside the scope and then the USR1 raised after it.
              if (join(outer.get_deferred()) != "USR2,USR1") return "outer: " + join(outer.get_deferred());
              outer.restore_original_signal_handlers();
              return handler_of(SIGUSR1) == SIG_DFL ? "" : "outer did not restore the original";
            }),
            "");
}

TEST(SignalDefer, DeferringTwiceAndUnknownNames) {
  EXPECT_EQ(in_child([]() -> std::string {
              Defer d;
              d.defer({{"USR1"}});
              try {
                // HUP sorts before USR1, so it has already been taken over when USR1 is found to
                // be deferred. The exception does not undo that.
                d.defer({{"HUP", "USR1"}});
                return "second deferral of USR1 did not throw";
              } catch (const std::runtime_error&) {
              }
              // HUP (before USR1 in text order) stays deferred; a different signal adds to the set.
              d.defer({{"USR2"}});
              // Without a deferring handler HUP would end the child here, since its default action
              // is to terminate.
              raise(SIGHUP);
              raise(SIGUSR2);
              if (join(d.get_deferred()) != "HUP,USR2") return "deferred: " + join(d.get_deferred());
              try {
                d.defer({{"NOSUCH"}});
                return "unknown name accepted";
              } catch (const Quorix::Exception::InvalidParameter&) {
              }
              return "";
            }),
            "");
}

TEST(SignalDefer, NormallyDeferredSignals) {
  // The order is part of the expectation and is not alphabetical: TERM comes before HUP.
  EXPECT_EQ(join(Quorix::Signal::NORMALLY_DEFERRED_SIGNALS()), "ALRM,TERM,HUP,INT,PIPE,QUIT,USR1,USR2");
}

// The signal to raise at the start of the next sigaction call that installs a handler (0: none).
// The test's own definition of sigaction comes before the C library's, so the library's calls
// reach it too: a signal arrives exactly between a restore's steps.
#if !defined(__SANITIZE_ADDRESS__)
volatile sig_atomic_t raise_in_next_sigaction = 0;
}  // namespace

// Defined outside the unnamed namespace, because the symbol must be visible to the library's
// calls.
extern "C" int sigaction(int signo, const struct sigaction* act, struct sigaction* old) noexcept {
  using Real = int (*)(int, const struct sigaction*, struct sigaction*);
  // RTLD_NEXT finds the definition after this one, which is the C library's; looking up the plain
  // name could find this function again and recurse without end.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "sigaction"));
  // Queries pass a null act and do not trigger the signal; an installation for the chosen signal
  // does.
  if (act && raise_in_next_sigaction == signo) {
    // Cleared before raising, so the signal is sent once even if its handler leads back into
    // sigaction. The real call comes afterwards, so the signal still meets the handler that is
    // about to be replaced.
    raise_in_next_sigaction = 0;
    ::raise(signo);
  }
  return real(signo, act, old);
}

namespace {
#endif

// A signal that arrives while the handlers are being put back is recorded or acts through the
// handler put back, never dropped by a deferring handler that no object owns any more.
TEST(SignalDefer, ASignalArrivingDuringTheRestoreIsRecordedNotLost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer intercepts sigaction itself: the test's own cannot come first";
#else
  EXPECT_EQ(in_child([]() -> std::string {
              seen_usr1 = 0;
              ::signal(SIGUSR1, count_usr1);
              Defer d{Defer::Options{{"USR1"}, "restoring"}};
              // Armed after the object is built; set earlier, it would go off when the deferring
              // handler is installed rather than when it is removed.
              raise_in_next_sigaction = SIGUSR1;
              d.restore_original_signal_handlers();
              // A value still set means that no handler was installed for USR1 during the restore,
              // so the count below would prove nothing.
              if (raise_in_next_sigaction != 0) return "no handler was put back";
              // The signal may land in the record or in the old handler, and either is right. The
              // sum must be 1: 0 means it was lost, 2 that it was handled twice.
              std::size_t noticed = d.get_deferred().size() + static_cast<std::size_t>(seen_usr1);
              return noticed == 1 ? "" : "the signal was noticed " + std::to_string(noticed) + " times";
            }),
            "");
#endif
}

}  // namespace
