// The PC speaker on a terminal: a beep and a tone are the terminal's bell. A tone lasts its
// duration on the clock (a FakeClock in tests), as the programs expect a sound statement
// to take its time; a beep does not wait.
#pragma once

#include "platform/core/clock.h"
#include "platform/core/terminal_output.h"

namespace kp {

class Sound {
 public:
  // Clock ticks of the PC timer, 18.2 a second, counted as 55 ms each.
  static constexpr int kTickMs = 55;

  // `out` may be null: the sound is silent but still takes its time.
  Sound(TerminalOutput* out, Clock& clock);

  void beep();
  // A tone of hz (37 to 32767) for ticks (0 to 65535) clock ticks; a terminal cannot set
  // the pitch, so the bell stands for it. Ticks 0 makes no sound. Out of range:
  // DosError IllegalFunctionCall.
  void tone(int hz, int ticks);
  void set_output(TerminalOutput* out) { out_ = out; }

 private:
  TerminalOutput* out_;
  Clock& clock_;
};

}  // namespace kp
