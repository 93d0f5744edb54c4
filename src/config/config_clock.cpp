// The time and date of the CONFIG menu bars.
#include "config/config_clock.h"

#include <algorithm>
#include <cmath>

#include "platform/dos/dos.h"
#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

namespace {

constexpr int kTimeWidth = 11;  // "12:00:00 pm"
constexpr int kDateWidth = 10;  // "12-31-1999"

int two_digits(std::string_view text, std::size_t at) {
  if (text.size() < at + 2) return 0;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
  return (a - '0') * 10 + (b - '0');
}

// The text, then the box's bottom rule up to `width` cells.
void put_field(Screen& screen, int col, std::string_view text, int width, std::uint8_t attr,
               std::uint8_t rule_attr) {
  put_text(screen, kClockRow, col, text.substr(0, static_cast<std::size_t>(width)), attr);
  const int used = std::min(static_cast<int>(text.size()), width);
  if (used < width) fill(screen, kClockRow, col + used, col + width - 1, glyph::kRule, rule_attr);
}

}  // namespace

std::string twelve_hour_time(std::string_view hh_mm_ss) {
  const int hour = two_digits(hh_mm_ss, 0) % 24;
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  const std::string rest(hh_mm_ss.size() >= 6 ? hh_mm_ss.substr(hh_mm_ss.size() - 6) : ":00:00");
  return std::to_string(hour12) + rest + (hour < 12 ? " am" : " pm");
}

std::string config_date_text(std::string_view mm_dd_yyyy, int date_format) {
  if (date_format != 1 || mm_dd_yyyy.size() < 10) return std::string(mm_dd_yyyy);
  return std::string(mm_dd_yyyy.substr(3, 2)) + "-" + std::string(mm_dd_yyyy.substr(0, 2)) + "-" +
         std::string(mm_dd_yyyy.substr(8, 2));
}

std::int64_t draw_config_clock(Screen& screen, Dos& dos, const Palette& palette, int date_format) {
  const std::uint8_t rule_attr = palette.attr(Entry::Rules, kBackground);
  put_field(screen, kClockTimeCol, twelve_hour_time(dos.time()), kTimeWidth,
            palette.attr(Plain{15}, kBackground), rule_attr);
  put_field(screen, kClockDateCol, config_date_text(dos.date(), date_format), kDateWidth,
            palette.attr(Entry::Text, kBackground), rule_attr);
  const double seconds = dos.timer();
  const double into_second = seconds - std::floor(seconds);
  // A moment past the second's turn, so the next look sees the new second.
  return std::clamp<std::int64_t>(static_cast<std::int64_t>((1.0 - into_second) * 1000.0) + 5, 5,
                                  1005);
}

}  // namespace kp
