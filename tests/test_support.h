// Small helpers the tests share: reading a whole host file, the byte fields of the
// shell's files written out by hand, the entries of an activity log, the error number a
// call fails with, a moment of local time, and a temporary folder removed at the end of the
// test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/errors.h"

namespace kp::test {

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// A 16-bit integer as the files hold it (little-endian).
// The moment of a local date and time (as the DOS clock and DIR read it).
inline std::chrono::system_clock::time_point local_moment(int year, int month, int day, int hour,
                                                          int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

inline std::string le16(int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// A text field: cut to `width`, or filled up to it with blanks.
inline std::string pad(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.append(width - out.size(), ' ');
  return out;
}

// The entry texts of an ACTIVITY.LOG, after its header and spacer line, without the time
// stamps.
inline std::vector<std::string> activity_log_entries(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (++n <= 2) continue;
    const auto at = line.find(":   ");
    out.push_back(at == std::string::npos ? line : line.substr(at + 4));
  }
  return out;
}

// The error number `f` fails with; None when it does not fail.
inline ErrorCode error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const DosError& e) {
    return e.code();
  }
  return ErrorCode::None;
}

// A fresh folder named after the test (and the process), removed afterwards.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kp_test") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        prefix + "_" + std::to_string(::getpid()) + "_" +
        (info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name() : "");
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests' names hold "/"
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kp::test
