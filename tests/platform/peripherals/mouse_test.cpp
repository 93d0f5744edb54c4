// The mouse driver: the interrupt 33h register form, cells to pixels, the screen's place
// on the terminal, button tracking, and mouse reporting only while the driver is in use.
#include "platform/peripherals/mouse.h"

#include <gtest/gtest.h>

#include <vector>

namespace kp {
namespace {

MouseEvent press(int row, int col, int button = 1) {
  return MouseEvent{button, MouseAction::Press, row, col};
}
MouseEvent release(int row, int col, int button = 1) {
  return MouseEvent{button, MouseAction::Release, row, col};
}

Regs call(Mouse& mouse, std::uint16_t ax, std::uint16_t bx = 0x1234) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = 0x5678;
  r.dx = 0x9ABC;
  mouse.interrupt(r);
  return r;
}

TEST(Mouse, ResetRegistersTellWhetherADriverIsThere) {
  Mouse present(true);
  const Regs r = call(present, 0);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(r.bx, 2);

  Mouse absent(false);
  const Regs none = call(absent, 0);
  EXPECT_EQ(none.ax, 0);
  EXPECT_EQ(none.bx, 0x1234);
  EXPECT_FALSE(absent.reset());
  // Without a driver the other functions change nothing.
  const Regs status = call(absent, 3);
  EXPECT_EQ(status.ax, 3);
  EXPECT_EQ(status.bx, 0x1234);
  EXPECT_EQ(status.cx, 0x5678);
}

TEST(Mouse, StatusGivesButtonsAndPixelsOfEightByEightCells) {
  const struct {
    int row, col, button;
    std::uint16_t bx, cx, dx;
  } cases[] = {
      {1, 1, 1, 1, 0, 0},      {5, 10, 1, 1, 72, 32}, {25, 80, 1, 1, 632, 192},
      {13, 41, 3, 2, 320, 96}, {2, 2, 2, 0, 8, 8},    {9, 58, 4, 0, 456, 64},
  };
  for (const auto& c : cases) {
    Mouse mouse(true);
    mouse.reset();
    mouse.handle(press(c.row, c.col, c.button));
    const Regs r = call(mouse, 3);
    EXPECT_EQ(r.bx, c.bx) << c.row << "," << c.col << " button " << c.button;
    EXPECT_EQ(r.cx, c.cx) << c.row << "," << c.col;
    EXPECT_EQ(r.dx, c.dx) << c.row << "," << c.col;
  }
}

TEST(Mouse, PositionsAreRelativeToThePcScreenOnTheTerminal) {
  const struct {
    int term_row, term_col;
    int row, col;
  } cases[] = {
      {3, 11, 1, 1}, {27, 90, 25, 80}, {15, 50, 13, 40}, {1, 1, 1, 1}, {60, 200, 25, 80},
  };
  for (const auto& c : cases) {
    Mouse mouse(true);
    mouse.set_origin(3, 11);  // an 80x25 screen centred on a 29x100 terminal
    mouse.handle(press(c.term_row, c.term_col));
    EXPECT_EQ(mouse.row(), c.row) << c.term_row << "," << c.term_col;
    EXPECT_EQ(mouse.col(), c.col) << c.term_row << "," << c.term_col;
    EXPECT_EQ(mouse.state().x, (c.col - 1) * 8);
  }
}

TEST(Mouse, ButtonsFollowPressDragAndRelease) {
  Mouse mouse(true);
  mouse.reset();
  mouse.handle(press(4, 4));
  mouse.handle(press(4, 4, 3));
  EXPECT_EQ(mouse.state().buttons, 3);
  mouse.handle(MouseEvent{1, MouseAction::Drag, 6, 9});
  mouse.handle(release(6, 9, 3));
  EXPECT_EQ(mouse.state(), (MouseState{1, 64, 40}));
  mouse.handle(release(6, 9, 0));  // a release naming no button releases all
  EXPECT_EQ(mouse.state().buttons, 0);
}

TEST(Mouse, QuickClickBetweenTwoReadsIsSeenOnce) {
  Mouse mouse(true);
  mouse.reset();
  mouse.handle(press(3, 3));
  mouse.handle(release(3, 3));
  EXPECT_EQ(mouse.state().buttons, 1);
  EXPECT_EQ(mouse.state().buttons, 0);
}

TEST(Mouse, StateTakesInWaitingInputFirst) {
  Mouse mouse(true);
  mouse.reset();
  mouse.set_event_pump([&] { mouse.handle(press(2, 3)); });
  EXPECT_EQ(mouse.state(), (MouseState{1, 16, 8}));
}

TEST(Mouse, ResetCentresThePointerHidesItAndDropsButtons) {
  Mouse mouse(true);
  mouse.handle(press(1, 1));
  mouse.show();
  mouse.reset();
  EXPECT_EQ(mouse.state(), (MouseState{0, 320, 96}));
  EXPECT_FALSE(mouse.pointer_visible());
}

TEST(Mouse, ShowAndHideCount) {
  Mouse mouse(true);
  mouse.reset();
  const struct {
    std::uint16_t function;
    bool visible;
  } steps[] = {{1, true}, {1, true}, {2, false}, {2, false}, {1, false}, {1, true}};
  for (const auto& s : steps) {
    call(mouse, s.function);
    EXPECT_EQ(mouse.pointer_visible(), s.visible) << "function " << s.function;
  }
}

TEST(Mouse, UnknownFunctionLeavesRegistersAlone) {
  Mouse mouse(true);
  const Regs r = call(mouse, 7);
  EXPECT_EQ(r.ax, 7);
  EXPECT_EQ(r.bx, 0x1234);
  EXPECT_EQ(r.cx, 0x5678);
  EXPECT_EQ(r.dx, 0x9ABC);
}

TEST(Mouse, ReportingIsOnFromResetUntilRelease) {
  std::vector<bool> writes;
  {
    Mouse mouse(true);
    mouse.set_reporting([&](bool on) { writes.push_back(on); });
    EXPECT_TRUE(writes.empty());
    mouse.reset();
    mouse.reset();
    call(mouse, 2);  // hiding the pointer keeps the driver in use
    EXPECT_EQ(writes, (std::vector<bool>{true}));
    mouse.release();
    EXPECT_FALSE(mouse.in_use());
    mouse.release();
    EXPECT_EQ(writes, (std::vector<bool>{true, false}));
    mouse.reset();
  }  // the end of the driver turns reporting off
  EXPECT_EQ(writes, (std::vector<bool>{true, false, true, false}));

  writes.clear();
  Mouse absent(false);
  absent.set_reporting([&](bool on) { writes.push_back(on); });
  absent.reset();
  EXPECT_TRUE(writes.empty());
}

TEST(Mouse, ReportingWriterAttachedWhileInUseTurnsReportingOn) {
  Mouse mouse(true);
  mouse.reset();
  std::vector<bool> writes;
  mouse.set_reporting([&](bool on) { writes.push_back(on); });
  EXPECT_EQ(writes, (std::vector<bool>{true}));
  mouse.set_reporting(nullptr);  // nothing left to write through at the end
}

TEST(Mouse, ReportingBytesAreTheSgrButtonAndDragModes) {
  EXPECT_EQ(Mouse::kReportingOn, "\x1b[?1000h\x1b[?1002h\x1b[?1006h");
  EXPECT_EQ(Mouse::kReportingOff, "\x1b[?1006l\x1b[?1002l\x1b[?1000l");
}

}  // namespace
}  // namespace kp
