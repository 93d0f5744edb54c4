// Starting a saver: no saver for video types without graphics, the start picture program
// on a VGA machine whose marker is not set (the saver when the program is missing), the
// kind chosen by the saver record, and the text screen handed back as it was.
#include "savers/screen_saver.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/settings.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "saver_fixture.h"

namespace kp {
namespace {

using test::SaverTest;

// The program runner of the headless PC with the commands it would run recorded instead.
class RecordingRunner final : public ProgramStarter {
 public:
  explicit RecordingRunner(ProgramStarter& inner) : inner_(inner) {}
  std::vector<std::string> runs;

  int run(std::string_view command) override {
    runs.emplace_back(command);
    return 0;
  }
  [[noreturn]] void exec(std::string_view) override { std::abort(); }
  void set_handoff_hooks(std::function<void()> before, std::function<void()> after) override {
    inner_.set_handoff_hooks(std::move(before), std::move(after));
  }

 private:
  ProgramStarter& inner_;
};

class StartSaverTest : public SaverTest {
 protected:
  StartSaverTest()
      : recording(pc->programs()), with_recording{devices.screen,  devices.keyboard,
                                                  devices.mouse,   devices.dos,
                                                  recording,       devices.graphics,
                                                  devices.printer, devices.sound,
                                                  devices.clock,   devices.facts} {
    std::filesystem::create_directories(dir / "drive_c" / "KIVOPANE");
    pc->dos().chdir("C:\\KIVOPANE");
  }
  SaverInputs inputs(int video_type, int kind) {
    SaverInputs in;
    in.video_type = video_type;
    in.saver.saver_kind = static_cast<std::int16_t>(kind);
    in.saver.clock_style = 1;
    in.program_dir = "C:\\KIVOPANE";
    return in;
  }
  void put_start_picture() { std::ofstream(dir / "drive_c" / "KIVOPANE" / "KP1.EXE") << "picture"; }

  RecordingRunner recording;
  Devices with_recording;
};

TEST_F(StartSaverTest, NoSaverWithoutGraphics) {
  for (int type : {0, 1, 7, 9}) {
    const std::uint64_t before = pc->graphics().mode_serial();
    const std::int64_t t0 = pc->fake_clock().monotonic_ms();
    start_screen_saver(with_recording, inputs(type, 0));
    EXPECT_EQ(pc->graphics().mode_serial(), before) << type;
    EXPECT_EQ(pc->fake_clock().monotonic_ms(), t0) << type;
  }
  EXPECT_TRUE(recording.runs.empty());
}

// Video type 6: the start picture runs while its marker does not hold 1; once it does,
// the saver. Other types never run it.
TEST_F(StartSaverTest, StartPictureOnVgaUntilItsMarkerIsSet) {
  put_start_picture();
  start_screen_saver(with_recording, inputs(6, 0));
  EXPECT_EQ(recording.runs, std::vector<std::string>{"kp1.exe"});
  EXPECT_FALSE(pc->graphics().in_graphics());
  write_kp1_dat(pc->dos(), 2);
  start_screen_saver(with_recording, inputs(6, 1));
  EXPECT_EQ(recording.runs.size(), 2u);

  write_kp1_dat(pc->dos(), 1);
  pc->script().push_key(KeyCode("x"), 100);
  start_screen_saver(with_recording, inputs(6, 1));
  EXPECT_EQ(recording.runs.size(), 2u);
  EXPECT_GE(pc->graphics().mode_serial(), 2u) << "the slinkies ran";

  write_kp1_dat(pc->dos(), 0);
  pc->script().push_key(KeyCode("x"), 100);
  start_screen_saver(with_recording, inputs(5, 0));
  EXPECT_EQ(recording.runs.size(), 2u);
}

TEST_F(StartSaverTest, SaverInsteadWhenThePictureProgramIsMissing) {
  pc->script().push_key(KeyCode("x"), 1500);
  const std::uint64_t before = pc->graphics().mode_serial();
  start_screen_saver(with_recording, inputs(6, 0));
  EXPECT_TRUE(recording.runs.empty());
  EXPECT_GT(pc->graphics().mode_serial(), before);
}

// Either kind ends at a key in text mode with every text cell as it was, so the main
// menu finds its screen intact.
TEST_F(StartSaverTest, TextScreenComesBackIntact) {
  Screen& screen = pc->screen();
  screen.color(14, 1);
  screen.locate(25, 1);
  screen.print("F1-CONFIG  A menu line");
  screen.flush();
  const VideoState before = pc->video().state();
  write_kp1_dat(pc->dos(), 1);
  for (int kind : {0, 1}) {
    pc->script().push_key(KeyCode("q"), 1200);
    start_screen_saver(with_recording, inputs(6, kind));
    EXPECT_FALSE(pc->graphics().in_graphics()) << kind;
    EXPECT_EQ(pc->video().state().mode, 0) << kind;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        ASSERT_EQ(pc->video().state().cells[r][c], before.cells[r][c]) << r << "," << c;
    EXPECT_EQ(screen.char_at(25, 8), 'I');
  }
}

// A function key during the saver ends it like any key; its action does not run, and the
// key is live again afterwards.
TEST_F(StartSaverTest, HotkeysOnlyEndTheSaver) {
  write_kp1_dat(pc->dos(), 1);
  Keyboard& keyboard = pc->keyboard();
  int runs = 0;
  keyboard.on_hotkey(1, [&] { ++runs; });
  keyboard.enable_hotkey(1);
  pc->script().push_key(kKeyF1, 1500);
  pc->script().push_key(KeyCode("x"), 3000);  // ends a saver that let F1 through
  start_screen_saver(with_recording, inputs(5, 0));
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(pc->graphics().in_graphics());
  EXPECT_TRUE(keyboard.hotkey_enabled(1));
}

}  // namespace
}  // namespace kp
