// The set-up the end-to-end flow tests share: a ready machine (the program directory as
// the installer leaves it) in a folder of its own per test, booted by kpdos on a
// pseudo-terminal and read back through its video memory, its terminal checked against
// the PC's screen at every wait.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dist/program_dir.h"
#include "e2e/pty_harness.h"
#include "e2e/terminal_check.h"
#include "kpdos/machine.h"
#include "platform/core/process.h"

namespace kp::e2e {

class ReadyMachineE2E : public ::testing::Test {
 protected:
  // The built programs a test needs; a missing one skips it.
  virtual std::vector<std::string> needed_programs() const { return {"kivopane"}; }

  void SetUp() override {
    for (const std::string& program : needed_programs())
      if (!fs::exists(build_bin() / program)) GTEST_SKIP() << program << " is not built";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    tmp_ = fs::temp_directory_path() / ("kp_e2e_" + std::to_string(::getpid()) + "_" +
                                        test->test_suite_name() + "_" + test->name());
    fs::remove_all(tmp_);
    machine_ = tmp_ / "machine";
    prepare_machine(machine_, build_bin(), write_ready_program_dir);
    prog_ = machine_ / "drive_c" / "KIVOPANE";
    video_ = std::make_unique<VideoReader>(machine_ / "video.mem");
  }
  void TearDown() override {
    kpdos_.reset();
    if (!tmp_.empty()) fs::remove_all(tmp_);
  }

  // kpdos booting the machine on a pseudo-terminal (of 30x100 unless told).
  PtyProcess& boot(int rows = 30, int cols = 100) {
    kpdos_ = std::make_unique<PtyProcess>(build_bin() / "kpdos",
                                          std::vector<std::string>{"--machine", machine_.string()},
                                          std::vector<std::string>{"KPDOS_MACHINE="}, rows, cols);
    EXPECT_TRUE(kpdos_->started());
    watch_terminal(*kpdos_, *video_, MachinePaths{machine_}.graphics());
    return *kpdos_;
  }
  bool wait_text(std::string_view text, int timeout_ms = PtyProcess::kDefaultTimeoutMs) {
    return kpdos_->wait_until([&] { return video_->find_row(text) != 0; }, timeout_ms);
  }
  bool wait_gone(std::string_view text, int timeout_ms = PtyProcess::kDefaultTimeoutMs) {
    return kpdos_->wait_until([&] { return video_->find_row(text) == 0; }, timeout_ms);
  }
  // At the machine's next quiet point, the terminal shows the PC.
  void expect_terminal_shows_pc() {
    e2e::expect_terminal_shows_pc(*kpdos_, *video_, MachinePaths{machine_}.graphics());
  }

  fs::path tmp_, machine_, prog_;
  std::unique_ptr<VideoReader> video_;
  std::unique_ptr<PtyProcess> kpdos_;
};

}  // namespace kp::e2e
