// Starting a screen saver: the video type chooses the graphics mode (types 2-4 640x200,
// 5 640x350, 6 640x480; types 1 and 7 have none), the saver record of setup8.dat the
// kind (clock or slinkies), and with video type 6 the start picture program kp1.exe runs
// instead while the logo marker kp1.dat does not hold 1. A saver ends at a key or a mouse
// button and hands back the text screen as it was.
#pragma once

#include <string>

#include "data/settings.h"

namespace kp {

struct Devices;

struct SaverInputs {
  int video_type = 0;
  Setup8Dat saver;          // alarm, alarm time, clock style, saver kind
  bool mouse = false;       // a mouse is in use: its buttons end the saver
  std::string program_dir;  // DOS form, where kp1.dat is
};

void start_screen_saver(Devices& devices, const SaverInputs& inputs);

}  // namespace kp
