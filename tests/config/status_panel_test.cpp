// The status panel of the configuration screen, by its cells, and the texts of its values.
#include "config/status_panel.h"

#include <gtest/gtest.h>

#include "config/config_fixture.h"
#include "platform/core/video_memory.h"

namespace kp::test {
namespace {

class StatusPanelTest : public ConfigTest {
 protected:
  void draw(const StatusInputs& in = {"3Mary Smith", 1, "6.0", "07-12-94"}) {
    facts = std::make_unique<MachineFacts>(settings);
    draw_status_panel(screen, read_config_settings(*dos, kDir), summarize_machine(facts.get()), in);
  }
  // Entry n of the sample colours on the background (1).
  static int on_bg(int entry) {
    return make_attr(kTestColours[static_cast<std::size_t>(entry)], 1);
  }
};

TEST_F(StatusPanelTest, EveryLabelAndValueAtItsPlace) {
  put("SETUP1.DAT", encode_setup1_dat(Setup1Dat{"B", 15, 0, "KP.CFG", "2", "REBOOT.EXE"}));
  put("SETUP6.DAT", le16(1) + le16(0));
  put("SETUP8.DAT", le16(1) + le16(1830) + le16(1) + le16(0));
  put("SETUP9.DAT", pad("D:\\KIVOWIN", 30));
  draw();
  const ScreenText s = shown();
  const struct {
    int row, col;
    const char* text;
    int attr;
  } cells[] = {
      {7, 4, "Current Video Mode:", on_bg(10)},
      {23, 4, "Current User/Level:", on_bg(10)},
      {7, 27, "C", on_bg(12)},
      {7, 28, "O", on_bg(10)},
      {7, 29, "L", on_bg(9)},
      {7, 30, "O", on_bg(14)},
      {7, 31, "R", on_bg(13)},
      {7, 33, "EGA", on_bg(15)},
      {8, 27, "Generic Dot Matrix", on_bg(15)},
      {9, 27, "NO MOUSE/DRIVER", on_bg(15)},
      {10, 27, "PASSED", on_bg(15)},
      {11, 27, "386/486/Pentium", on_bg(15)},
      {12, 27, "ON / 6:30 PM", on_bg(15)},
      {13, 27, "Enabled     ", on_bg(15)},
      {14, 27, "Enabled ", on_bg(15)},
      {15, 27, "Main Menu", on_bg(15)},
      {16, 27, "Enabled", on_bg(15)},
      {17, 27, "15 minutes / Clock", on_bg(15)},
      {18, 27, "use program: REBOOT.EXE", on_bg(15)},
      {19, 27, "B / C", on_bg(15)},
      {20, 27, "COM1: 3F8 COM2: 2F8", on_bg(15)},
      {21, 27, "LPT1: 378", on_bg(15)},
      {22, 27, "D:\\KIVOWIN", on_bg(15)},
      {23, 27, "Mary Smith / Standard", on_bg(15)},
      {24, 4, "\x04 Kivo Pane STANDARD MODE ", on_bg(12)},
      {24, 52, "Version:", on_bg(12)},
      {24, 63, "6.0 / 07-12-94", on_bg(15)},
      // The lists and the memory block.
      {7, 52, "VIDEO MODES SUPPORTED:", on_bg(10)},
      {8, 52, "1 - ", on_bg(15)},
      {8, 56, "MONO AT&T", on_bg(7)},
      {10, 56, "C", on_bg(12)},
      {10, 62, "CGA", on_bg(15)},
      {13, 62, "VGA", on_bg(15)},
      {14, 56, "MDA (No Graphics)", on_bg(11)},
      {15, 52, "PRINTERS SUPPORTED:", on_bg(10)},
      {18, 52, "3 - ", on_bg(15)},
      {18, 56, "HP Laserjet 2/3/4", on_bg(15)},
      {19, 52, "SYSTEM MEMORY:", on_bg(10)},
      {20, 52, "DOS: 640 KB, 391 KB Free", on_bg(15)},
      {21, 52, "EMS: 4096 KB, 4096 KB Free", on_bg(15)},
  };
  for (const auto& c : cells) EXPECT_TRUE(s.has(c.row, c.col, c.text, c.attr)) << c.text;
  // The companion's directory is written after the memory block and stands over it.
  EXPECT_EQ(s.text(22, 27, 36), "D:\\KIVOWIN");
  EXPECT_TRUE(s.has(22, 52, "XMS: Present, " + std::to_string(facts->xms_free_kb()) + " KB Free"));
}

TEST_F(StatusPanelTest, DefaultsOfFreshFilesAndAMachineWithoutManagers) {
  put("SETUP.DAT", "");  // video type 0, printer 0
  settings.ems_driver = false;
  settings.xms_driver = false;
  settings.processor_class = 2;
  settings.com_ports = {0, 0, 0, 0};
  settings.lpt_ports = {0, 0x278, 0};
  draw({"1not defined", 1, "6.0", "07-12-94"});
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(7, 27, "MONO AT&T"));
  EXPECT_TRUE(s.has(8, 27, "Generic Dot Matrix"));
  EXPECT_TRUE(s.has(10, 27, "80287 PASSED"));
  EXPECT_TRUE(s.has(11, 27, "80286"));
  EXPECT_TRUE(s.has(12, 27, "OFF / N/A"));
  EXPECT_TRUE(s.has(13, 27, "Use ? Hotkey"));
  EXPECT_TRUE(s.has(17, 27, "Disabled"));
  EXPECT_TRUE(s.has(18, 27, "CTRL+ALT+DEL or RESET"));
  EXPECT_TRUE(s.has(19, 27, "A / C"));
  EXPECT_TRUE(s.has(20, 27, "NONE "));
  EXPECT_TRUE(s.has(21, 27, "NONE LPT2: 278"));
  EXPECT_TRUE(s.has(22, 27, "Not Defined"));
  EXPECT_TRUE(s.has(23, 27, "not defined / Expert"));
  // Without an expanded memory manager the memory block is left off, its heading too; the
  // printer names and the rest of the panel still show.
  for (int row = 19; row <= 22; ++row) EXPECT_EQ(s.text(row, 52, 79), std::string(28, ' ')) << row;
  EXPECT_TRUE(s.has(18, 56, "HP Laserjet 2/3/4"));
}

// With the manager's device but no extended memory driver: the block with "XMS:NONE".
TEST_F(StatusPanelTest, TheMemoryBlockWithoutExtendedMemory) {
  settings.xms_driver = false;
  draw();
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(19, 52, "SYSTEM MEMORY:", on_bg(10)));
  EXPECT_TRUE(s.has(20, 52, "DOS: 640 KB, 391 KB Free", on_bg(15)));
  EXPECT_TRUE(s.has(21, 52, "EMS: 4096 KB, 4096 KB Free", on_bg(15)));
  EXPECT_TRUE(s.has(22, 52, "XMS:NONE", on_bg(15)));
}

TEST_F(StatusPanelTest, ThirdPortsMoveTheirLinesLeft) {
  settings.com_ports = {0x3F8, 0x2F8, 0x3E8, 0};
  settings.lpt_ports = {0x378, 0x278, 0x3BC};
  draw();
  const ScreenText s = shown();
  EXPECT_TRUE(s.has(20, 22, "COM1: 3F8 COM2: 2F8 COM3: 3E8"));
  EXPECT_TRUE(s.has(21, 22, "LPT1: 378 LPT2: 278 LPT3: 3BC"));
}

TEST_F(StatusPanelTest, AMissingMainGroupIsNotCreatedByTheLook) {
  std::filesystem::remove(dir / "KP.CFG");
  draw();
  EXPECT_FALSE(has("KP.CFG"));
  EXPECT_EQ(shown().text(15, 27, 40), std::string(14, ' '));
}

TEST(StatusTexts, ValuesAsThePanelWritesThem) {
  EXPECT_EQ(alarm_text(1, 1830), "ON / 6:30 PM");
  EXPECT_EQ(alarm_text(0, 905), "OFF / 9:05 AM");
  EXPECT_EQ(alarm_text(0, 0), "OFF / N/A");
  EXPECT_EQ(alarm_text(1, 1105), "ON / 11:05 AM");
  EXPECT_EQ(alarm_text(1, 1215), "ON / 12:15 PM");
  EXPECT_EQ(alarm_text(1, 5), "ON / 12:05 AM");     // five past midnight
  EXPECT_EQ(alarm_text(1, 2400), "ON / 12:00 AM");  // midnight itself
  EXPECT_EQ(saver_text(1, 1, 0), "1 minute / Slinkies");
  EXPECT_EQ(saver_text(15, 0, 1), "15 minutes / Clock");
  EXPECT_EQ(saver_text(2, 0, 0), "2 minutes / Clock-1");
  EXPECT_EQ(saver_text(0, 1, 1), "Disabled");
  EXPECT_EQ(saver_text(-3, 1, 1), "Disabled");
  EXPECT_EQ(user_level_text("3Mary Smith"), "Mary Smith / Standard");
  EXPECT_EQ(user_level_text("1not defined"), "not defined / Expert");
  EXPECT_EQ(user_level_text("7Someone"), "Someone / N/A");
  EXPECT_EQ(user_level_text("5A very long user name indeed"), "A very long us / Restricted");
  EXPECT_EQ(user_level_text(""), " / N/A");
  // Hexadecimal without leading zeros; a low byte below 10h keeps its zero.
  EXPECT_EQ(port_address_text(0x3F8), "3F8");
  EXPECT_EQ(port_address_text(0x278), "278");
  EXPECT_EQ(port_address_text(0x305), "305");
}

}  // namespace
}  // namespace kp::test
