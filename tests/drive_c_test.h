// A test whose drive C: is a fresh host folder named after the test (and the process),
// with the program directory C:\KIVOPANE in it, removed afterwards; the fixtures of the
// shell, CONFIG, the user database and the data files derive from it. Files of the
// program directory are put and read by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace kp::test {

class DriveCTest : public ::testing::Test {
 protected:
  static constexpr char kDir[] = "C:\\KIVOPANE";

  // `prefix` starts the folder's name ("kp_shell").
  explicit DriveCTest(const std::string& prefix) : tmp_(prefix) {
    std::filesystem::create_directories(dir);
  }

  void put(const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  void put_root(const std::string& name, std::string_view bytes) {
    std::ofstream(root / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(const std::string& name) { return std::filesystem::exists(dir / name); }
  // The entry texts of ACTIVITY.LOG, after its header and spacer line.
  std::vector<std::string> log_entries() { return activity_log_entries(dir / "ACTIVITY.LOG"); }

 private:
  TempDir tmp_;

 protected:
  std::filesystem::path base = tmp_.path();
  std::filesystem::path root = base / "drive_c";
  std::filesystem::path dir = root / "KIVOPANE";
};

}  // namespace kp::test
