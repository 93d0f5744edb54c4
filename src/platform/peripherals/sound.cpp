// Beep and tone through the terminal bell.
#include "platform/peripherals/sound.h"

#include "platform/core/errors.h"

namespace kp {

Sound::Sound(TerminalOutput* out, Clock& clock) : out_(out), clock_(clock) {}

void Sound::beep() {
  if (out_ != nullptr) out_->write_raw("\a");
}

void Sound::tone(int hz, int ticks) {
  if (hz < 37 || hz > 32767 || ticks < 0 || ticks > 65535)
    throw DosError(ErrorCode::IllegalFunctionCall, "sound frequency or duration");
  // Tested after the ranges, so a bad frequency throws even with 0 ticks.
  if (ticks == 0) return;
  if (out_ != nullptr) out_->write_raw("\a");
  // The wait happens with or without an output: 18 ticks take 18 * 55 = 990 ms.
  clock_.sleep_ms(static_cast<std::int64_t>(ticks) * kTickMs);
}

}  // namespace kp
