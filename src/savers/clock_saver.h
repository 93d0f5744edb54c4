// The clock screen saver: the time in large seven-segment digits inside a framed window
// that moves to the next of five places every 23 passes (about once a second each), with
// a colon whose lower dot blinks, a PM dot, an alarm-on dot and the alarm: from the alarm
// minute on, a tone every pass (and red digits in the sixteen-colour modes) until a key
// or a mouse button ends the saver.
//
// All places of the drawing are relative to the clock's origin, in pixels.
#pragma once

#include <array>
#include <cstdint>

#include "platform/video/graphics.h"
#include "savers/saver_art.h"

namespace kp {

struct Devices;

struct ClockInputs {
  int video_type = 0;
  bool mouse = false;    // a mouse is in use: its buttons end the saver
  int alarm_switch = 0;  // 1 = on
  int alarm_time = 0;    // hour x 100 + minute, 24-hour clock; 2400 midnight
  int clock_style = 1;   // 1 standard frame colour, 0 a new colour at every move
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

inline constexpr int kClockPositions = 5;
inline constexpr int kPassesPerPlace = 23;

// The origin of position 1-5 in a saver mode.
Point clock_origin(GraphicsMode mode, int position);

// The pieces of the drawing, each in its mode's geometry (tall digit cells in the
// sixteen-colour modes, short ones in the 640x200 mode).
void draw_clock_frame(Graphics& graphics, Point origin, int frame_colour);
// A digit 0-9 in the cell whose top-left corner is (x, y).
void draw_digit(Graphics& graphics, int x, int y, int digit, int colour);
// The time t (hour x 100 + minute, 24-hour clock) as the clock shows it: 12-hour form,
// four digits with a leading zero; pm when t is 1200 or later.
struct ClockFace {
  int digits[4] = {};
  bool pm = false;
  int value = 0;  // the four digits as one number
};
ClockFace clock_face(int t);

class ClockSaver {
 public:
  ClockSaver(Devices& devices, const ClockInputs& inputs);

  // The mode is set and the frame drawn at position 1. False when the video type has no
  // saver (nothing is changed then).
  bool begin();
  // One pass of the main loop; false when a key or a mouse button ended the saver (the
  // screen is then cleared, still in the graphics mode).
  bool pass();
  // begin() and passes until the end.
  void run();

  int position() const { return position_; }
  Point origin() const { return clock_origin(mode_, position_); }
  int ticks() const { return ticks_; }
  int frame_colour() const { return frame_colour_; }
  int digit_colour() const { return digit_colour_; }
  bool alarm_latched() const { return alarm_latched_; }

 private:
  void draw_time(int t);
  bool finish();

  Devices& devices_;
  ClockInputs inputs_;
  SaverInput input_;
  GraphicsMode mode_ = GraphicsMode::Text;
  bool sixteen_ = false;
  int position_ = 1;
  int ticks_ = 0;
  int frame_colour_ = 1;
  int digit_colour_ = 15;
  bool alarm_latched_ = false;
  int last_minute_digit_ = 0;
  int last_value_ = -1;  // the digits last drawn; -1 none yet
};

void run_clock_saver(Devices& devices, const ClockInputs& inputs);

}  // namespace kp
