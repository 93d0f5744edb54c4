// What a screen of the shell is handed by its caller: the devices, the colours of
// setup.dat, the program directory, the mouse flag, the key bar setting of setup6.dat
// (held by reference: ? and / toggle it, and the caller sees the change) and the printer
// type of setup.dat, which the text viewer's printing needs. The browser, the pickers,
// the viewer, SETUP, CONFIG and BACKUP all take it, so none of them reaches into the
// shell's own state.
#pragma once

#include <string>

#include "platform/devices.h"
#include "ui/palette.h"

namespace kp {

struct ScreenEnv {
  Devices& devices;
  Palette palette;
  std::string program_dir;  // DOS form, "C:\KIVOPANE"
  bool mouse = false;       // a mouse is in use
  int& key_bar;             // 1 shown, 0 off
  int printer_type = 1;     // 1-3

  Screen& screen() const { return devices.screen; }
  Keyboard& keyboard() const { return devices.keyboard; }
  Dos& dos() const { return devices.dos; }
};

// The base of a screen class: the environment and the parts of it every screen works
// with, under the names the screens use. The palette is the environment's own, so a
// screen that changes the environment's colours (CONFIG after a redraw) draws in them.
class ScreenBase {
 protected:
  explicit ScreenBase(ScreenEnv& env)
      : env_(env),
        screen_(env.screen()),
        keyboard_(env.keyboard()),
        dos_(env.dos()),
        palette_(env.palette) {}

  ScreenEnv& env_;
  Screen& screen_;
  Keyboard& keyboard_;
  Dos& dos_;
  const Palette& palette_;
};

}  // namespace kp
