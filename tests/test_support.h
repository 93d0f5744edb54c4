// Small helpers the tests share: reading a whole host file, the entries of an activity
// log, the error number a call fails with, and a temporary folder removed at the end of
// the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/errors.h"

namespace kp::test {

inline std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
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
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "_" + std::to_string(::getpid()) + "_" +
             (info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name() : ""));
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
