// The configuration screen end to end under kpdos: F1 on the main menu opens CONFIG over
// its status panel; a date the interpreter refuses changes nothing, a good one moves the
// machine's clock (shown on row 25 of the CONFIG bars); a colour changed in CONFIG-COLORS
// shows on the main menu after leaving CONFIG.
#include <gtest/gtest.h>

#include <memory>

#include "dist/program_dir.h"
#include "e2e/ready_machine_fixture.h"
#include "kpdos/machine.h"
#include "platform/core/video_memory.h"
#include "test_support.h"

namespace kp::e2e {
namespace {

constexpr char kF1[] = "\x1bOP";
constexpr char kMenuLine[] = "B> DIRECTORY LISTING";

class ConfigFlowE2E : public ReadyMachineE2E {
 protected:
  bool wait_config_bar() {
    return kpdos_->wait_until([&] {
      const std::string row = video_->row_text(25);
      return row.size() >= 78 && row.substr(72, 6) == "CONFIG";
    });
  }
};

TEST_F(ConfigFlowE2E, F1OpensConfigWhereDateAndColoursChange) {
  PtyProcess& p = boot();
  ASSERT_TRUE(wait_text(kMenuLine)) << video_->screen_text() << p.output();
  // The line after the highlighted one is drawn in the text colour.
  const int menu_row = video_->find_row(kMenuLine) + 1;
  const int menu_col = static_cast<int>(video_->row_text(menu_row).find("C> ")) + 1;
  ASSERT_GT(menu_col, 0) << video_->screen_text();
  const std::uint8_t before = video_->cell(menu_row, menu_col).attr;
  ASSERT_EQ(before, make_attr(15, 2));  // entry 15 on entry 2 of the ready colours

  p.send(kF1);
  ASSERT_TRUE(wait_config_bar()) << video_->screen_text();
  ASSERT_TRUE(wait_text("Current Video Mode:")) << video_->screen_text();
  // The hardware test ran the machine's PROBE87, and every host has a coprocessor.
  EXPECT_NE(video_->row_text(10).find("PASSED"), std::string::npos) << video_->screen_text();
  // The bar's clock goes on while it waits.
  const std::string clock = video_->row_text(25).substr(2, 11);
  EXPECT_TRUE(p.wait_until([&] { return video_->row_text(25).substr(2, 11) != clock; }, 3000))
      << clock;

  // A date that does not exist: the interpreter says so and asks again; Enter keeps the date.
  p.send("D");
  ASSERT_TRUE(wait_text("Enter new date")) << video_->screen_text();
  p.send("02-30-1999\r");
  ASSERT_TRUE(wait_text("Invalid date")) << video_->screen_text();
  p.send("\r");
  ASSERT_TRUE(wait_gone("Enter new date")) << video_->screen_text();
  ASSERT_TRUE(wait_config_bar()) << video_->screen_text();
  EXPECT_EQ(video_->row_text(25).find("02-30-1999"), std::string::npos);
  // A good one moves the machine's clock: the bar shows it.
  p.send("D");
  ASSERT_TRUE(wait_text("Enter new date")) << video_->screen_text();
  p.send("12-31-1999\r");
  ASSERT_TRUE(wait_gone("Enter new date")) << video_->screen_text();
  ASSERT_TRUE(wait_config_bar()) << video_->screen_text();
  ASSERT_TRUE(p.wait_until([&] { return video_->row_text(25).find("12-31-1999") == 15; }))
      << video_->row_text(25);
  const auto host_year = std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(
                                                         std::chrono::system_clock::now())}
                             .year();
  EXPECT_GT(static_cast<int>(host_year), 1999);

  // Colour 15 becomes yellow: Enter keeps colours 1-14, 14 for colour 15, a key to save.
  p.send("CF");
  for (int i = 1; i <= 14; ++i) {
    ASSERT_TRUE(wait_text("Color # " + std::to_string(i) + ":")) << video_->screen_text();
    p.send("\r");
  }
  ASSERT_TRUE(wait_text("Color # 15:")) << video_->screen_text();
  p.send("14\r");
  ASSERT_TRUE(wait_text("Hit Any Key To Continue")) << video_->screen_text();
  p.send(" ");
  ASSERT_TRUE(wait_text("Current Video Mode:")) << video_->screen_text();
  ASSERT_TRUE(wait_config_bar()) << video_->screen_text();
  p.send("\x1b");  // eXit
  ASSERT_TRUE(wait_text(kMenuLine)) << video_->screen_text();
  ASSERT_TRUE(p.wait_until([&] {
    return video_->cell(menu_row, menu_col).attr == make_attr(14, 2);
  })) << static_cast<int>(video_->cell(menu_row, menu_col).attr);
  const std::string log = test::slurp(prog_ / "ACTIVITY.LOG");
  EXPECT_NE(log.find(":    Kivo Pane Config\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kp::e2e
