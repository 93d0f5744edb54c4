/*
 * Implements the host clock and the settable one, whose wall time is a start point plus counted
 * milliseconds.
 */
#include "platform/core/clock.h"

#include <time.h>

namespace kp {

std::chrono::system_clock::time_point SystemClock::now() const {
  return std::chrono::system_clock::now();
}

std::int64_t SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_ms(std::int64_t ms) {
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep writes the time left into ts when interrupted.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : start_(start) {}

std::chrono::system_clock::time_point FakeClock::now() const {
  return start_ + std::chrono::milliseconds(elapsed_ms_);
}

void FakeClock::set_now(std::chrono::system_clock::time_point t) {
  // Offsetting by the elapsed time leaves monotonic_ms() unchanged.
  start_ = t - std::chrono::milliseconds(elapsed_ms_);
}

}  // namespace kp
