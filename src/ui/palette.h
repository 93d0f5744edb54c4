// The colours of the shell's screens. A screen names a colour either by its entry in the
// colour table of setup.dat (`Entry`: what the user configured) or as a plain PC colour
// (`Plain`: a fixed number), or as the background colour of setup.dat. The three are
// distinct types, so "entry 15" and "colour 15" cannot be mixed up: a bare number is
// neither.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/video_memory.h"

namespace kp {

// Entries of the colour table by what the screens use them for; any entry 0-15 can be
// named with entry(n).
enum class Entry : std::uint8_t {
  Normal = 0,      // normal text; the foreground of the highlight bar
  Title = 1,       // the user database's title and rule; the screen after loading the main menu
  Rules = 2,       // rules and box lines, the menu window's inside
  OuterFrame = 3,  // the frame around the whole screen
  Danger = 4,      // the user database's delete question
  KeyBoxBack = 6,  // the function-key box's inside
  BoxBack = 7,     // the clock and environment boxes' inside
  Mono = 7,        // the status panel's names of the monochrome video types
  Frame = 10,      // frames and labels
  Highlight = 11,  // the highlight background
  Warning = 12,    // warnings
  Multi = 13,      // SETUP's multi-line command items
  Hot = 14,        // hot letters and labels
  Text = 15,       // text
};
constexpr Entry entry(int n) {
  return static_cast<Entry>(n & 15);
}

// A fixed PC colour: 0-15, 16-31 the blinking forms as a foreground.
struct Plain {
  int value = 0;
};

// The background colour of setup.dat.
struct Background {};
inline constexpr Background kBackground{};

// One colour as a screen names it.
class Colour {
 public:
  constexpr Colour(Entry e) : kind_(Kind::Entry), value_(static_cast<int>(e)) {}
  constexpr Colour(Plain p) : kind_(Kind::Plain), value_(p.value) {}
  constexpr Colour(Background) : kind_(Kind::Background), value_(0) {}

 private:
  friend class Palette;
  enum class Kind : std::uint8_t { Entry, Plain, Background };
  Kind kind_;
  int value_;
};

class Palette {
 public:
  Palette(const std::array<int, 16>& table, int background)
      : table_(table), background_(background) {}

  // The PC colour number a colour stands for.
  int resolve(Colour colour) const {
    switch (colour.kind_) {
      case Colour::Kind::Entry:
        return table_[static_cast<std::size_t>(colour.value_ & 15)];
      case Colour::Kind::Plain:
        return colour.value_;
      case Colour::Kind::Background:
        break;
    }
    return background_;
  }
  // The cell attribute of a foreground on a background; a background of 8-15 shows as
  // its dark form (0-7), as text mode has only eight backgrounds.
  std::uint8_t attr(Colour fg, Colour bg) const { return make_attr(resolve(fg), resolve(bg)); }

  int background() const { return background_; }

 private:
  std::array<int, 16> table_;
  int background_;
};

}  // namespace kp
