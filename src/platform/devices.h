// Every device of the PC a program of the system runs on, in one value: the screen,
// keyboard, mouse, DOS services, program starter and graphics always; the printer, sound,
// clock and machine facts where the platform has them (the headless and real PCs both do).
// Taken apart from the Pc so a test can put a recording DOS or program starter in front of
// the real one.
#pragma once

namespace kp {

class Screen;
class Keyboard;
class Mouse;
class Dos;
class ProgramStarter;
class Graphics;
class Printer;
class Sound;
class Clock;
class MachineFacts;

struct Devices {
  Screen& screen;
  Keyboard& keyboard;
  Mouse& mouse;
  Dos& dos;
  ProgramStarter& programs;  // programs started through the command interpreter
  Graphics& graphics;
  Printer* printer = nullptr;
  Sound* sound = nullptr;
  Clock* clock = nullptr;
  MachineFacts* facts = nullptr;
};

}  // namespace kp
