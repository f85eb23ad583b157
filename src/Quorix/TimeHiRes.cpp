/*
 * Reads the real-time clock and waits with select, putting the caller's errno back on success and
 * on failure alike. Each failing call's own errno is copied first, because the restore would
 * overwrite it before the error text is made.
 */
#include "Quorix/TimeHiRes.hpp"

#include <sys/select.h>
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Quorix/Exception.hpp"

namespace Quorix::TimeHiRes {
namespace {

[[noreturn]] void clock_failed(int error) {
  throw Exception::Time("The system failed to read the clock: [_1]", {std::string(std::strerror(error))},
                        {{"error", std::strerror(error)}});
}

}  // namespace

// The C library's entry points make the same two system calls, through the vDSO where the
// kernel offers it: a read of the clock then costs no switch into the kernel.
std::pair<std::int64_t, std::int64_t> clock_gettime() {
  int saved = errno;
  struct timespec ts {};
  if (::clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    int e = errno;
    errno = saved;
    clock_failed(e);
  }
  errno = saved;
  return {ts.tv_sec, ts.tv_nsec};
}

double time() {
  auto [s, ns] = clock_gettime();
  // Near 1.7e9 seconds a double moves in steps of about 0.24 microseconds, so single nanoseconds
  // survive only in clock_gettime().
  return static_cast<double>(s) + static_cast<double>(ns) / 1e9;
}

std::pair<std::int64_t, std::int64_t> gettimeofday() {
  int saved = errno;
  struct timeval tv {};
  if (::gettimeofday(&tv, nullptr) != 0) {
    int e = errno;
    errno = saved;
    clock_failed(e);
  }
  errno = saved;
  return {tv.tv_sec, tv.tv_usec};
}

double sleep(double seconds) {
  int saved = errno;
  double whole = 0;
  double frac = std::modf(seconds > 0 ? seconds : 0, &whole);
  struct timeval tv {};
  tv.tv_sec = static_cast<time_t>(whole);
  tv.tv_usec = static_cast<suseconds_t>(std::lround(frac * 1e6));
  // Rounding can fill a whole second: 1.9999996 splits into 1 and lround(999999.6) = 1000000,
  // which is carried to 2 seconds and 0 microseconds.
  if (tv.tv_usec >= 1000000) {
    ++tv.tv_sec;
    tv.tv_usec -= 1000000;
  }
  if (::select(0, nullptr, nullptr, nullptr, &tv) != 0) {
    int e = errno;
    errno = saved;
    // A signal is no error here: the wait is not resumed for the time left.
    if (e != EINTR)
      throw Exception::Time("The system failed to wait for [_1] seconds: [_2]",
                            {seconds, std::string(std::strerror(e))}, {{"error", std::strerror(e)}});
  }
  errno = saved;
  return seconds;
}

}  // namespace Quorix::TimeHiRes
