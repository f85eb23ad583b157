// Quorix::TimeHiRes: the real-time clock in high resolution and sleeping for fractions of a
// second, for the lock code's waits and the upload progress records.
//
//   double start = Quorix::TimeHiRes::time();
//   Quorix::TimeHiRes::sleep(0.05);                 // returns 0.05, early when a signal came
//   auto [sec, usec] = Quorix::TimeHiRes::gettimeofday();
//
// The caller's errno is the same afterwards. Errors: a failing clock, or a wait that fails for
// any reason but a signal, throws Exception::Time.
#pragma once

#include <cstdint>
#include <utility>

namespace Quorix::TimeHiRes {

// Seconds and nanoseconds of the real-time clock.
std::pair<std::int64_t, std::int64_t> clock_gettime();
// Seconds since the epoch, with the fraction.
double time();
// Seconds and microseconds.
std::pair<std::int64_t, std::int64_t> gettimeofday();
// Waits the given (fractional) seconds; returns them, also when a signal ended the wait early.
double sleep(double seconds);

}  // namespace Quorix::TimeHiRes
