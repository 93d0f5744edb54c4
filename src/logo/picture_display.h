// The start picture program: shows KPS1.DAT of the current directory in the 320x200
// 256-colour mode once after each start of the batch loop, waits for a key, returns to
// the text screen and sets the marker kp1.dat, so that later runs end at once until the
// marker cleanup removes it again.
#pragma once

#include <cstddef>
#include <string_view>

namespace kp {

class Dos;
class Screen;
class Graphics;
class Keyboard;

inline constexpr char kStartPictureFile[] = "KPS1.DAT";
inline constexpr char kTooBigText[] = "is too big for Mode 13h";
// A start picture larger than this is no picture of ours; it is not read.
inline constexpr std::size_t kMaxPictureBytes = 4 * 1024 * 1024;

enum class PictureOutcome {
  AlreadyShown,  // the marker held 1: nothing was done
  NotAPicture,   // neither the maker byte nor the version byte matched
  TooBig,        // wider than 320 or taller than 200: refused with the message
  Shown,         // shown, a key taken, the marker set
  Failed,        // the file could not be read (missing, too short): the screen cleared
};

PictureOutcome show_start_picture(Dos& dos, Screen& screen, Graphics& graphics, Keyboard& keyboard);

}  // namespace kp
