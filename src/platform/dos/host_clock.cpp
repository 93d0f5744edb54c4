// The machine's date and time (the clock plus the machine's clock offset) and its
// random numbers.
#include "platform/dos/host_dos.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kp {

namespace {

std::tm local_time(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

}  // namespace

std::string HostDos::date() {
  const std::tm tm = local_time(dos_now(kernel(), clock_));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

std::string HostDos::time() {
  const std::tm tm = local_time(dos_now(kernel(), clock_));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

double HostDos::timer() {
  using namespace std::chrono;
  // One reading serves both the whole seconds and the milliseconds, so the fraction cannot come
  // from a later second.
  const auto now = dos_now(kernel(), clock_);
  const std::tm tm = local_time(now);
  // The remainder keeps the sign of the count, so a clock set before 1970 can give -250, which the
  // return turns into 750.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + (ms < 0 ? ms + 1000 : ms) / 1000.0;
}

void HostDos::randomize(double seed) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seed);
  // The seed's bit pattern is taken, not its rounded value, so 1.0 and 1.5 start different
  // sequences.
  std::memcpy(&bits, &seed, sizeof bits);
  rnd_state_ = bits ^ 0x9E37'79B9'7F4A'7C15ULL;
}

double HostDos::rnd() {
  // splitmix64: the same seed gives the same sequence on every machine.
  std::uint64_t z = (rnd_state_ += 0x9E37'79B9'7F4A'7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
  z ^= z >> 31;
  // The top 53 bits, as many as a double holds exactly, are divided by 2^53; the largest, 2^53 -
  // 1, still gives less than 1.
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace kp
