// The mouse driver (interrupt 33h, functions 0-3) over the terminal's mouse reports. The
// terminal reports cells; programs get pixels of 8x8 cells as on the PC (x = (column-1)*8,
// y = (row-1)*8), relative to the PC screen wherever it sits on the terminal.
//
// Mouse reporting is on only while a program has the driver in use (from reset() to
// release() or the end of the driver), so the terminal's own selection works otherwise.
// The pointer is the terminal's own; show() and hide() keep the driver's visibility count
// but draw nothing into video memory, whose cells other programs read back.
#pragma once

#include <functional>
#include <string_view>

#include "platform/core/input_event.h"
#include "platform/core/regs.h"

namespace kp {

struct MouseState {
  int buttons = 0;  // bit 0 left, bit 1 right
  int x = 0;        // pixels: (column - 1) * 8
  int y = 0;        // pixels: (row - 1) * 8
  // The text cell under the pointer, 1-based.
  int row() const { return y / 8 + 1; }
  int col() const { return x / 8 + 1; }
  bool operator==(const MouseState&) const = default;
};

class Mouse {
 public:
  // Button-event reporting with drags, in the SGR form (1-based cells, any size).
  static constexpr std::string_view kReportingOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
  static constexpr std::string_view kReportingOff = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";
  static constexpr int kButtons = 2;

  // `present`: the platform has a mouse-capable terminal (true for real terminals).
  explicit Mouse(bool present = true) : present_(present) {}
  // Turns reporting off when the driver is still in use.
  ~Mouse();
  Mouse(const Mouse&) = delete;
  Mouse& operator=(const Mouse&) = delete;

  void set_present(bool present) { present_ = present; }
  bool present() const { return present_; }

  // Function 0: resets the driver (pointer hidden, in the middle of the screen, no button
  // down) and takes it into use. False when there is no mouse.
  bool reset();
  // The program is done with the driver: reporting off. Call before handing the terminal
  // to another program (exec runs no destructors).
  void release();
  bool in_use() const { return in_use_; }
  // Back in use after a release that handed the terminal to another program: reporting
  // on again, the pointer, buttons and counts as they were.
  void resume();

  // Functions 1 and 2: the visibility count (hidden after reset; shown at 0).
  void show();
  void hide();
  bool pointer_visible() const { return visibility_ == 0; }

  // Function 3. Takes in the reports that have arrived first. A button pressed and
  // released since the last call reads as down once, so a quick click between two reads
  // is not lost.
  MouseState state();
  // Left-button presses since the last call (as the driver's button-press count), after
  // taking in the reports that have arrived: two clicks in a row count twice even when no
  // read saw the button up between them.
  int take_left_presses();
  // The pointer's PC cell, 1-based.
  int row() const { return row_; }
  int col() const { return col_; }

  // The register form: AX = function; 0 gives AX = 0xFFFF and BX = 2 buttons when
  // present (AX = 0 when not), 1 shows, 2 hides, 3 gives BX buttons, CX x, DX y. Other
  // functions, and every function when there is no mouse, leave the registers alone.
  void interrupt(Regs& regs);

  // A report from the terminal, in terminal cells; positions outside the PC screen are
  // held at its edge.
  void handle(const MouseEvent& event);

  // Writes the bytes that turn reporting on (true) or off (false) on the terminal.
  void set_reporting(std::function<void(bool)> write);
  // The terminal cell (1-based) where the PC screen's row 1, column 1 is shown.
  void set_origin(int top_row, int left_col);
  // Called by state() to take in waiting input (the keyboard sets it).
  void set_event_pump(std::function<void()> pump) { pump_ = std::move(pump); }

 private:
  void set_reporting_on(bool on);

  bool present_;
  bool in_use_ = false;
  bool reporting_ = false;
  int visibility_ = -1;
  int down_ = 0;
  int pressed_since_read_ = 0;
  int left_presses_ = 0;
  int row_ = 13;
  int col_ = 41;
  int origin_row_ = 1;
  int origin_col_ = 1;
  std::function<void(bool)> write_reporting_;
  std::function<void()> pump_;
};

}  // namespace kp
