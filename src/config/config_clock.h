// The time and date the CONFIG menu bars keep on row 25 while they wait: the time of the
// machine's clock (host time plus the offset DATE and TIME set) on a 12-hour clock at
// column 3, and the date in the date format of extopts.dat at column 16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/palette.h"

namespace kp {

class Screen;
class Dos;

inline constexpr int kClockRow = 25;
inline constexpr int kClockTimeCol = 3;
inline constexpr int kClockDateCol = 16;

// "13:05:09" -> "1:05:09 pm", "00:30:00" -> "12:30:00 am": the hour without a leading
// zero (0 shows as 12), then the minutes and seconds as the clock gives them.
std::string twelve_hour_time(std::string_view hh_mm_ss);
// "12-31-1999" (the DOS date) as the menu bars show it: unchanged with date format 0,
// "31-12-99" with format 1.
std::string config_date_text(std::string_view mm_dd_yyyy, int date_format);

// Writes both on row 25 (the time in colour 15, the date in entry 15, on the background);
// the cells a shorter text leaves free show the box's rule again. Returns the ms until the
// clock's next second, the time the menu bar waits before it calls again.
std::int64_t draw_config_clock(Screen& screen, Dos& dos, const Palette& palette, int date_format);

}  // namespace kp
