/*
 * Checks the clock readings and the sleep against the system clock, which now() reads
 * independently. The tolerances leave room for a busy machine. The signal case runs in a child
 * process, since its handler and timer belong to the whole process.
 */
#include "Quorix/TimeHiRes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "support/Child.hpp"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

TEST(TimeHiRes, ClockReadings) {
  // A value no reading should produce is put in errno first, so the check at the end shows that
  // the calls left it alone.
  errno = EDOM;
  double t = Quorix::TimeHiRes::time();
  EXPECT_NEAR(t, now(), 0.5);
  auto [s, ns] = Quorix::TimeHiRes::clock_gettime();
  EXPECT_NEAR(static_cast<double>(s), t, 2);
  EXPECT_GE(ns, 0);
  EXPECT_LT(ns, 1000000000);
  auto [s2, us] = Quorix::TimeHiRes::gettimeofday();
  EXPECT_NEAR(static_cast<double>(s2), t, 2);
  EXPECT_LT(us, 1000000);
  EXPECT_EQ(errno, EDOM);
}

TEST(TimeHiRes, SleepWaitsAndReturnsWhatItWasGiven) {
  double start = now();
  EXPECT_EQ(Quorix::TimeHiRes::sleep(0.05), 0.05);
  double slept = now() - start;
  // The bound is a little under 50 ms because the wait and now() may use different clocks.
  EXPECT_GE(slept, 0.045);
  EXPECT_LT(slept, 1.0);
  EXPECT_EQ(Quorix::TimeHiRes::sleep(0), 0);
}

TEST(TimeHiRes, SignalEndsTheSleepEarlyWithoutError) {
  EXPECT_EQ(quorix_test::in_child([]() -> std::string {
              struct sigaction sa {};
              sa.sa_handler = [](int) {};
              sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: the wait is interrupted
              struct itimerval it {};
              it.it_value.tv_usec = 50000;
              setitimer(ITIMER_REAL, &it, nullptr);
              double start = now();
              errno = 0;
              double r = Quorix::TimeHiRes::sleep(5);
              double took = now() - start;
              // The result is the time asked for, 5, although the alarm ends the wait after about
              // 50 ms. An empty string means success.
              if (r != 5) return "returned " + std::to_string(r);
              if (took > 2) return "slept the whole time";
              return errno == 0 ? "" : "errno changed";
            }),
            "");
}

}  // namespace
