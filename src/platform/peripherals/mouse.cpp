// The mouse driver: button and position state from the terminal's reports.
#include "platform/peripherals/mouse.h"

#include <algorithm>

#include "platform/core/video_memory.h"

namespace kp {
namespace {

// The result is a mask for down_: 0 for other buttons means handle() still moves the pointer but
// changes no button state.
int button_bit(int button) {
  switch (button) {
    case 1:
      return 1;  // left
    case 3:
      return 2;  // right
    default:
      return 0;  // middle and wheel: the driver reports two buttons
  }
}

}  // namespace

Mouse::~Mouse() {
  release();
}

bool Mouse::reset() {
  if (!present_) return false;
  in_use_ = true;
  set_reporting_on(true);
  // One show() brings -1 to 0, which is visible.
  visibility_ = -1;
  down_ = 0;
  pressed_since_read_ = 0;
  row_ = kRows / 2 + 1;
  col_ = kCols / 2 + 1;
  return true;
}

void Mouse::release() {
  in_use_ = false;
  set_reporting_on(false);
}

void Mouse::resume() {
  if (!present_) return;
  in_use_ = true;
  set_reporting_on(true);
}

void Mouse::set_reporting(std::function<void(bool)> write) {
  write_reporting_ = std::move(write);
  // A writer attached after reset() missed the switch to on, so it is sent now.
  if (reporting_ && write_reporting_) write_reporting_(true);
}

void Mouse::set_reporting_on(bool on) {
  // Only a change is written, so release() followed by the destructor turns reporting off once.
  if (reporting_ == on) return;
  reporting_ = on;
  if (write_reporting_) write_reporting_(on);
}

void Mouse::set_origin(int top_row, int left_col) {
  origin_row_ = top_row;
  origin_col_ = left_col;
}

void Mouse::show() {
  // The count stops at 0, so surplus shows are not saved up, while two hides need two shows.
  if (visibility_ < 0) ++visibility_;
}

void Mouse::hide() {
  --visibility_;
}

void Mouse::handle(const MouseEvent& event) {
  if (!present_) return;
  // With the origin at row 5, terminal row 7 becomes 7 - 5 + 1 = 3.
  row_ = std::clamp(event.row - origin_row_ + 1, 1, kRows);
  col_ = std::clamp(event.col - origin_col_ + 1, 1, kCols);
  const int bit = button_bit(event.button);
  switch (event.action) {
    case MouseAction::Press:
      down_ |= bit;
      // Kept apart from down_, whose bit a release may clear before state() runs.
      pressed_since_read_ |= bit;
      if (bit == 1) ++left_presses_;
      break;
    case MouseAction::Drag:
      down_ |= bit;
      break;
    case MouseAction::Release:
      // A release that does not say which button releases them all.
      down_ &= event.button == 0 ? 0 : ~bit;
      break;
  }
}

int Mouse::take_left_presses() {
  // Pumping comes first so that presses still waiting are in the count before it is zeroed.
  if (pump_) pump_();
  const int n = left_presses_;
  left_presses_ = 0;
  return n;
}

MouseState Mouse::state() {
  if (pump_) pump_();
  // Column 41 gives x = 40 * 8 = 320.
  MouseState s{down_ | pressed_since_read_, (col_ - 1) * 8, (row_ - 1) * 8};
  // A button still held keeps reading as down through down_.
  pressed_since_read_ = 0;
  return s;
}

void Mouse::interrupt(Regs& regs) {
  if (!present_) return;  // no driver: AX = 0 from function 0 stays 0
  switch (regs.ax) {
    case 0:
      reset();
      // reset() cannot fail here, as present_ was checked above.
      regs.ax = 0xFFFF;
      regs.bx = kButtons;
      break;
    case 1:
      show();
      break;
    case 2:
      hide();
      break;
    case 3: {
      const MouseState s = state();
      regs.bx = static_cast<std::uint16_t>(s.buttons);
      regs.cx = static_cast<std::uint16_t>(s.x);
      regs.dx = static_cast<std::uint16_t>(s.y);
      break;
    }
    default:
      break;
  }
}

}  // namespace kp
