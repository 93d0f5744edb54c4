// The small programs on headless devices: the marker cleanup and its fallback, the
// coprocessor probe's record, the tracker's tally and screen, the calculator's missing
// program screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/settings.h"
#include "log/activity_log.h"
#include "platform/core/clock.h"
#include "platform/core/dos_path.h"
#include "platform/core/key_code.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "test_support.h"
#include "tests/screen_text.h"
#include "utils/coprocessor_probe.h"
#include "utils/host_tool.h"
#include "utils/marker_reset.h"
#include "utils/tracker.h"

namespace kp {
namespace {
namespace fs = std::filesystem;
using test::slurp;

class UtilsTest : public ::testing::Test {
 protected:
  UtilsTest() { fs::create_directories(tmp_ / "KIVOPANE"); }
  test::ScreenText shown() { return test::ScreenText(video_->state()); }

  test::TempDir tmp_;
  FakeClock clock_;
  std::unique_ptr<Dos> dos_ = make_test_dos(tmp_.path(), clock_);
  std::unique_ptr<VideoMemory> video_ = VideoMemory::in_process();
  Screen screen_{*video_, nullptr};
  ScriptedInputSource script_{clock_};
  Keyboard keyboard_{script_, clock_};
};

TEST_F(UtilsTest, MarkerCleanupTriesTheCurrentThenTheDefaultDirectoryQuietly) {
  dos_->chdir("C:\\KIVOPANE");
  write_kp1_dat(*dos_, 1);
  std::ofstream(tmp_ / "KP1.DAT") << "root marker";
  screen_.print("old");
  reset_logo_marker(screen_, *dos_);
  EXPECT_EQ(shown().row(1), "");  // cleared
  EXPECT_FALSE(fs::exists(tmp_ / "KIVOPANE" / "KP1.DAT"));
  EXPECT_TRUE(fs::exists(tmp_ / "KP1.DAT"));  // the current directory's was enough
  // From C:\ with no marker there: the default program directory's.
  dos_->chdir("C:\\");
  fs::remove(tmp_ / "KP1.DAT");
  write_kp1_dat(*dos_, 1);
  fs::rename(tmp_ / "KP1.DAT", tmp_ / "KIVOPANE" / "KP1.DAT");
  reset_logo_marker(screen_, *dos_);
  EXPECT_FALSE(fs::exists(tmp_ / "KIVOPANE" / "KP1.DAT"));
  // Neither exists: no message, no error.
  reset_logo_marker(screen_, *dos_);
  EXPECT_EQ(shown().lines().size(), 0u);
}

TEST_F(UtilsTest, ProbeWritesOneEachTimeOnlyWithACoprocessor) {
  EXPECT_EQ(coprocessor_one(), 1);
  write_x87_dat(*dos_, "", 0);
  EXPECT_FALSE(run_coprocessor_probe(*dos_, screen_, false));
  EXPECT_EQ(read_x87_dat(*dos_, ""), 0);
  EXPECT_EQ(shown().row(1), kNoCoprocessorText);
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(run_coprocessor_probe(*dos_, screen_, true));
    EXPECT_EQ(slurp(tmp_ / "X87.DAT"), std::string("\1\0", 2)) << run;
  }
  EXPECT_TRUE(host_has_coprocessor());  // every host this builds on has one
}

TEST_F(UtilsTest, TrackerCountsEachEntryWithItsLatestTimeMostFrequentFirst) {
  dos_->chdir("C:\\KIVOPANE");
  for (const char* entry : {" LS", " TOP", " LS", " Return to Kivo Pane ", " LS", " TOP"}) {
    ActivityLog::append(*dos_, "", entry);
    clock_.advance_ms(61000);
  }
  const auto entries = tally_activity(*dos_);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "LS");
  EXPECT_EQ(entries[0].count, 3);
  EXPECT_EQ(entries[1].text, "TOP");
  EXPECT_EQ(entries[1].count, 2);
  EXPECT_EQ(entries[1].last_time, ActivityLog::read_record(*dos_, "", 7).time);
  EXPECT_EQ(entries[2].text, "Return to Kivo Pane");

  // A count record naming more records than the file holds is held to the file.
  auto f = dos_->open("ACTIVITY.DAT", OpenMode::Random, 68);
  ActivityRecord count = decode_activity_record(f->read_record(1));
  count.text = " 999";
  f->write_record(1, encode_activity_record(count));
  f.reset();
  EXPECT_EQ(tally_activity(*dos_).size(), 3u);

  // The screen: headings, one line per entry, Esc ends on a cleared screen.
  bool checked = false;
  keyboard_.set_before_wait([&] {
    if (checked) return;
    checked = true;
    EXPECT_TRUE(shown().has(kTrackerFirstRow, 3, "3"));
    EXPECT_TRUE(shown().has(kTrackerFirstRow, 33, "LS"));
    EXPECT_TRUE(shown().has(kTrackerFirstRow + 1, 33, "TOP"));
    EXPECT_NE(shown().find_row("page 1 of 1"), 0);
  });
  script_.push_key(kKeyEsc);
  run_tracker(screen_, keyboard_, *dos_);
  EXPECT_TRUE(checked);
  EXPECT_EQ(shown().lines().size(), 0u);
}

TEST_F(UtilsTest, TrackerWithoutALogSaysSo) {
  script_.push_key(kKeyEsc);
  bool said = false;
  keyboard_.set_before_wait(
      [&] { said = said || shown().find_row("Nothing has been started") != 0; });
  run_tracker(screen_, keyboard_, *dos_);
  EXPECT_TRUE(said);
  EXPECT_FALSE(fs::exists(tmp_ / "ACTIVITY.DAT"));
}

// The line over the program says what runs and how it is ended; bc -q says nothing itself.
TEST_F(UtilsTest, HostProgramBannerNamesTheWayBack) {
  const struct {
    const char* what;
    const char* command;
    const char* want;
  } cases[] = {
      {"calculator", "bc -q", "Calculator: bc -q  (type quit to go back to Kivo Pane)"},
      {"calculator", " /usr/bin/dc ", "Calculator: /usr/bin/dc  (type q to go back to Kivo Pane)"},
      {"organizer", "calcurse", "Organizer: calcurse  (end it to go back to Kivo Pane)"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_tool_banner(c.what, c.command), c.want) << c.command;
  EXPECT_EQ(host_tool_banner("calculator", std::string(200, 'x')).size(), 79u);
}

TEST_F(UtilsTest, AMissingHostProgramIsNamedWithItsDebianPackage) {
  EXPECT_EQ(split_at_blanks("  bc   -q "), (std::vector<std::string>{"bc", "-q"}));
  EXPECT_EQ(debian_package_of("bc"), "bc");
  EXPECT_EQ(debian_package_of("calcurse"), "calcurse");
  bool said = false;
  keyboard_.set_before_wait(
      [&] { said = said || shown().find_row("sudo apt install calcurse") != 0; });
  script_.push_key("x");
  show_missing_program(screen_, keyboard_, "organizer", "calcurse");
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace kp
