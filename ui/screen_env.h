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
};

}  // namespace kp
