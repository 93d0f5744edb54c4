// Time for the platform: the host clock for real runs, a clock the test sets when
// headless (so waits of 0.05 s and time-outs of minutes take no real time in tests).
#pragma once

#include <chrono>
#include <cstdint>

namespace kp {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time of the host (the DOS clock offset is applied by the DOS layer).
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic milliseconds, for waits and time-outs.
  virtual std::int64_t monotonic_ms() const = 0;
  virtual void sleep_ms(std::int64_t ms) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
  std::int64_t monotonic_ms() const override;
  void sleep_ms(std::int64_t ms) override;
};

// A clock that moves only when told to, or when something sleeps on it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start =
                         std::chrono::system_clock::time_point{std::chrono::hours(24 * 365 * 30)});
  std::chrono::system_clock::time_point now() const override;
  std::int64_t monotonic_ms() const override { return elapsed_ms_; }
  void sleep_ms(std::int64_t ms) override { advance_ms(ms); }
  void advance_ms(std::int64_t ms) {
    if (ms > 0) elapsed_ms_ += ms;
  }
  void set_now(std::chrono::system_clock::time_point t);

 private:
  std::chrono::system_clock::time_point start_;
  std::int64_t elapsed_ms_ = 0;
};

}  // namespace kp
