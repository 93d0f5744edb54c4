// The clock saver: its places, frame, seven-segment digits and main loop.
#include "savers/clock_saver.h"

#include <cstdio>
#include <string>

#include "data/settings.h"
#include "platform/devices.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/sound.h"

namespace kp {

namespace {

// Origins of the five places, by mode: 640x200, 640x350, 640x480.
constexpr Point kOrigins[3][kClockPositions] = {
    {{15, -130}, {-77, -177}, {127, -78}, {127, -177}, {-77, -78}},
    {{15, -60}, {-77, -127}, {126, -10}, {126, -127}, {-77, -10}},
    {{15, 0}, {-77, -127}, {126, 119}, {126, -127}, {-77, 119}},
};

int mode_index(GraphicsMode mode) {
  switch (mode) {
    case GraphicsMode::Ega640x350:
      return 1;
    case GraphicsMode::Vga640x480:
      return 2;
    default:
      return 0;
  }
}

bool tall_cells(const Graphics& graphics) {
  return graphics.mode() != static_cast<int>(GraphicsMode::Mono640x200);
}

// ---- Seven segments ----

// A horizontal segment's rows: top, bottom (its points lie on the middle row).
struct Rows {
  int top = 0;
  int bottom = 0;
};
// The three horizontal segments a (top), g (middle), d (bottom) in tall and short cells.
constexpr Rows kTallA{0, 10}, kTallG{36, 46}, kTallD{72, 82};
constexpr Rows kShortA{0, 4}, kShortG{25, 29}, kShortD{50, 54};

// A digit: its segments in drawing order, and the vertical extents (points included) of
// its upper verticals (b, f) and lower verticals (c, e), in tall and in short cells.
struct DigitShape {
  const char* segments;
  Rows tall_upper, tall_lower;
  Rows short_upper, short_lower;
};
constexpr DigitShape kDigits[10] = {
    {"abcdef", {7, 40}, {42, 75}, {4, 26}, {28, 50}},   // 0
    {"bc", {1, 40}, {42, 83}, {-1, 26}, {28, 54}},      // 1
    {"abged", {7, 39}, {43, 75}, {4, 25}, {29, 50}},    // 2
    {"abgcd", {7, 39}, {43, 75}, {4, 25}, {29, 50}},    // 3
    {"fgbc", {1, 39}, {43, 83}, {0, 25}, {29, 54}},     // 4
    {"afgcd", {7, 39}, {43, 75}, {4, 25}, {29, 50}},    // 5
    {"afgcde", {7, 39}, {43, 75}, {4, 25}, {29, 50}},   // 6
    {"abc", {7, 40}, {42, 83}, {4, 26}, {28, 54}},      // 7
    {"abcdefg", {7, 39}, {43, 75}, {4, 25}, {29, 50}},  // 8
    {"abgfc", {7, 39}, {43, 83}, {4, 25}, {29, 54}},    // 9
};

// A hexagon outlined in the colour, then filled from the inner point with it.
void hexagon(Graphics& g, const Point (&p)[6], Point inside, int colour) {
  for (int k = 0; k < 6; ++k) {
    const Point& a = p[k];
    const Point& b = p[(k + 1) % 6];
    g.line(a.x, a.y, b.x, b.y, colour);
  }
  g.paint(inside.x, inside.y, colour, colour);
}

// Horizontal: spans x 6 to 46 with points at x 6 and 46.
void horizontal_segment(Graphics& g, int x, int y, Rows r, int colour) {
  const int mid = (r.top + r.bottom) / 2;
  const Point p[6] = {{x + 11, y + r.top},    {x + 41, y + r.top},    {x + 46, y + mid},
                      {x + 41, y + r.bottom}, {x + 11, y + r.bottom}, {x + 6, y + mid}};
  hexagon(g, p, {x + 26, y + mid}, colour);
}

// Vertical: 10 pixels wide from `left`, points 5 long at both ends on its centre line.
void vertical_segment(Graphics& g, int x, int y, int left, Rows r, int colour) {
  const int cx = x + left + 5;
  const int l = x + left, rt = x + left + 10;
  const Point p[6] = {{cx, y + r.top},    {rt, y + r.top + 5},   {rt, y + r.bottom - 5},
                      {cx, y + r.bottom}, {l, y + r.bottom - 5}, {l, y + r.top + 5}};
  hexagon(g, p, {cx, y + (r.top + r.bottom) / 2}, colour);
}

// ---- The parts of the face, relative to the origin ----

struct FaceGeometry {
  Point erase1, erase2;  // the digit area
  Point colon_upper, colon_lower;
  Point pm, alarm;
};
constexpr FaceGeometry kTallFace{{131, 186}, {460, 297}, {275, 222},
                                 {275, 262}, {450, 278}, {142, 278}};
constexpr FaceGeometry kShortFace{{120, 193}, {470, 259}, {275, 212},
                                  {275, 242}, {450, 252}, {142, 252}};
constexpr int kDigitCellX[4] = {124, 199, 299, 374};
constexpr int kDigitCellY = 200;
constexpr int kDotRadius = 5;

// Colours of the sixteen-colour modes.
constexpr int kDigitColour = 10;
constexpr int kAlarmColour = 12;
constexpr int kMonogramColour = 14;
constexpr int kBevelLight = 7;
constexpr int kBevelDark = 8;
constexpr int kWhite = 15;
constexpr int kBlinkColour = 1;

constexpr int kAlarmToneHz = 500;
constexpr int kAlarmToneTicks = 5;

}  // namespace

Point clock_origin(GraphicsMode mode, int position) {
  const int p = (position - 1) % kClockPositions;
  return kOrigins[mode_index(mode)][p < 0 ? p + kClockPositions : p];
}

void draw_clock_frame(Graphics& g, Point o, int frame_colour) {
  if (!tall_cells(g)) {
    g.box(o.x + 120, o.y + 193, o.x + 471, o.y + 260, kWhite);
    g.box(o.x + 78, o.y + 175, o.x + 509, o.y + 278, kWhite);
    g.paint(o.x + 80, o.y + 177, kWhite, kWhite);
    draw_monogram(g, o.x + 453, o.y + 264, 0);
    return;
  }
  // The band between the window and the outer edge, solid in the frame colour.
  g.box(o.x + 130, o.y + 185, o.x + 461, o.y + 298, frame_colour);
  g.box(o.x + 78, o.y + 128, o.x + 512, o.y + 358, frame_colour);
  g.paint(o.x + 80, o.y + 130, frame_colour, frame_colour);
  g.box(o.x + 78, o.y + 128, o.x + 512, o.y + 358, kWhite);
  g.box(o.x + 77, o.y + 127, o.x + 513, o.y + 359, kWhite);
  // The window's bevel: lit from the top left.
  for (int k = 0; k <= 3; ++k) {
    const int x1 = o.x + 130 - k, y1 = o.y + 185 - k, x2 = o.x + 461 + k, y2 = o.y + 298 + k;
    g.line(x1, y1, x2, y1, kBevelLight);
    g.line(x1, y1, x1, y2, kBevelLight);
    g.line(x2, y1, x2, y2, kBevelDark);
    g.line(x1, y2, x2, y2, kBevelDark);
  }
  draw_monogram(g, o.x + 448, o.y + 325, 0);
  draw_monogram(g, o.x + 446, o.y + 321, kMonogramColour);
}

void draw_digit(Graphics& g, int x, int y, int digit, int colour) {
  if (digit < 0 || digit > 9) return;
  const DigitShape& d = kDigits[digit];
  const bool tall = tall_cells(g);
  const Rows upper = tall ? d.tall_upper : d.short_upper;
  const Rows lower = tall ? d.tall_lower : d.short_lower;
  for (const char* s = d.segments; *s != '\0'; ++s) {
    switch (*s) {
      case 'a':
        horizontal_segment(g, x, y, tall ? kTallA : kShortA, colour);
        break;
      case 'g':
        horizontal_segment(g, x, y, tall ? kTallG : kShortG, colour);
        break;
      case 'd':
        horizontal_segment(g, x, y, tall ? kTallD : kShortD, colour);
        break;
      case 'f':
        vertical_segment(g, x, y, 0, upper, colour);
        break;
      case 'e':
        vertical_segment(g, x, y, 0, lower, colour);
        break;
      case 'b':
        vertical_segment(g, x, y, 42, upper, colour);
        break;
      case 'c':
        vertical_segment(g, x, y, 42, lower, colour);
        break;
    }
  }
}

ClockFace clock_face(int t) {
  ClockFace face;
  face.pm = t >= 1200;
  if (t >= 1300) t -= 1200;
  if (t < 100) t += 1200;
  face.value = t;
  face.digits[0] = t / 1000 % 10;
  face.digits[1] = t / 100 % 10;
  face.digits[2] = t / 10 % 10;
  face.digits[3] = t % 10;
  return face;
}

ClockSaver::ClockSaver(Devices& devices, const ClockInputs& inputs)
    : devices_(devices), inputs_(inputs), input_(devices, inputs.mouse) {}

bool ClockSaver::begin() {
  const auto mode = saver_mode(inputs_.video_type);
  if (!mode) return false;
  mode_ = *mode;
  sixteen_ = sixteen_colours(mode_);
  Graphics& g = devices_.graphics;
  g.set_mode(mode_);
  digit_colour_ = sixteen_ ? kDigitColour : kWhite;
  frame_colour_ = 1;
  devices_.dos.randomize(devices_.dos.timer());
  position_ = 1;
  ticks_ = 0;
  alarm_latched_ = false;
  last_minute_digit_ = 0;
  last_value_ = -1;
  draw_clock_frame(g, origin(), frame_colour_);
  return true;
}

bool ClockSaver::finish() {
  devices_.graphics.cls();
  return false;
}

void ClockSaver::draw_time(int t) {
  Graphics& g = devices_.graphics;
  const ClockFace face = clock_face(t);
  const FaceGeometry& f = sixteen_ ? kTallFace : kShortFace;
  const Point o = origin();
  // The digit area is cleared when the minute digit moved on, and also when the clock
  // was set to a time whose minute digit happens to be the same (the other digits
  // would otherwise be drawn over the old ones).
  const bool changed =
      last_value_ >= 0 ? face.value != last_value_ : face.digits[3] != last_minute_digit_;
  if (face.digits[3] != last_minute_digit_ || changed) {
    g.set_view(o.x + f.erase1.x, o.y + f.erase1.y, o.x + f.erase2.x, o.y + f.erase2.y);
    g.cls();
    g.reset_view();
  }
  for (int k = 0; k < 4; ++k) {
    if (k == 0 && face.digits[0] == 0) continue;
    draw_digit(g, o.x + kDigitCellX[k], o.y + kDigitCellY, face.digits[k], digit_colour_);
  }
  g.filled_circle(o.x + f.colon_upper.x, o.y + f.colon_upper.y, kDotRadius, digit_colour_);
  g.filled_circle(o.x + f.colon_lower.x, o.y + f.colon_lower.y, kDotRadius, digit_colour_);
  if (face.pm) g.filled_circle(o.x + f.pm.x, o.y + f.pm.y, kDotRadius, digit_colour_);
  if (inputs_.alarm_switch == 1)
    g.filled_circle(o.x + f.alarm.x, o.y + f.alarm.y, kDotRadius, sixteen_ ? kAlarmColour : kWhite);
  last_minute_digit_ = face.digits[3];
  last_value_ = face.value;
}

bool ClockSaver::pass() {
  Graphics& g = devices_.graphics;
  Dos& dos = devices_.dos;
  // 1. Every 23 passes the clock moves on to its next place.
  if (++ticks_ >= kPassesPerPlace) {
    g.cls();
    ticks_ = 0;
    position_ = position_ % kClockPositions + 1;
    if (sixteen_ && inputs_.clock_style == 0) {
      int colour = frame_colour_;
      while (colour == frame_colour_) colour = random_between(dos, 1, 5);
      frame_colour_ = colour;
    }
    draw_clock_frame(g, origin(), frame_colour_);
  }
  // 2, 3. A key or a button ends the saver.
  if (input_.end_requested()) return finish();
  // 4. The time of day; the alarm latches at its minute and stays on.
  const std::string now = dos.time();
  int hours = 0, minutes = 0;
  std::sscanf(now.c_str(), "%d:%d", &hours, &minutes);
  const int t = 100 * hours + minutes;
  const int alarm = inputs_.alarm_time == kAlarmAtMidnight ? 0 : inputs_.alarm_time;
  if (inputs_.alarm_switch == 1 && t == alarm) alarm_latched_ = true;
  // 5. The alarm sounds at every pass from then on.
  if (alarm_latched_) {
    if (devices_.sound != nullptr) {
      devices_.sound->tone(kAlarmToneHz, kAlarmToneTicks);
      devices_.sound->beep();
    }
    if (sixteen_) digit_colour_ = kAlarmColour;
  }
  // 6. The time.
  draw_time(t);
  // 7. The rest of the second; the lower colon dot blinks at its end.
  if (!sixteen_) return input_.idle_ms(1000) || finish();
  if (!input_.idle_ms(900)) return finish();
  const FaceGeometry& f = kTallFace;
  const Point o = origin();
  g.filled_circle(o.x + f.colon_lower.x, o.y + f.colon_lower.y, kDotRadius, kBlinkColour);
  if (!input_.idle_ms(100)) return finish();
  g.filled_circle(o.x + f.colon_lower.x, o.y + f.colon_lower.y, kDotRadius, digit_colour_);
  return true;
}

void ClockSaver::run() {
  if (!begin()) return;
  while (pass()) {
  }
}

void run_clock_saver(Devices& devices, const ClockInputs& inputs) {
  ClockSaver saver(devices, inputs);
  saver.run();
}

}  // namespace kp
