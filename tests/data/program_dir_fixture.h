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

#include "drive_c_test.h"
#include "platform/core/clock.h"
#include "platform/dos/host_dos.h"

namespace kp::test {

// A text followed by spaces up to width (a fixture's field, written out by hand).
inline std::string field(std::string_view text, std::size_t width) {
  std::string out(text);
  out.append(width - text.size(), ' ');
  return out;
}

class ProgramDirTest : public DriveCTest {
 protected:
  ProgramDirTest() : DriveCTest("kp_data") { dos->chdir(kDir); }

  // Host bytes of a file of the program directory, which must be there.
  std::string get(const std::string& name) {
    EXPECT_TRUE(has(name)) << name << " missing";
    return DriveCTest::get(name);
  }

  FakeClock clock;
  std::unique_ptr<Dos> dos = make_test_dos(root, clock);
};

}  // namespace kp::test
