// A program directory C:\KIVOPANE on a temporary drive C: for the data file tests, with
// the host bytes of its files at hand so tests can write fixtures and check layouts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/clock.h"
#include "platform/dos/host_dos.h"

namespace kp::test {

// Little-endian 16-bit integer bytes.
inline std::string le16(int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// A text followed by spaces up to width (a fixture's field, written out by hand).
inline std::string field(std::string_view text, std::size_t width) {
  std::string out(text);
  out.append(width - text.size(), ' ');
  return out;
}

class ProgramDirTest : public ::testing::Test {
 protected:
  static constexpr char kDir[] = "C:\\KIVOPANE";

  ProgramDirTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "kp_data_" + std::to_string(::getpid()) + "_" + info->test_suite_name() +
                       "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised test names hold "/"
    base = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(base);
    root = base / "drive_c";
    dir = root / "KIVOPANE";
    std::filesystem::create_directories(dir);
    dos = make_test_dos(root, clock);
    dos->chdir(kDir);
  }
  ~ProgramDirTest() override {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  // Host bytes of a file of the program directory.
  void put(const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name << " missing";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool has(const std::string& name) { return std::filesystem::exists(dir / name); }

  std::filesystem::path base;
  std::filesystem::path root;
  std::filesystem::path dir;
  FakeClock clock;
  std::unique_ptr<Dos> dos;
};

}  // namespace kp::test
