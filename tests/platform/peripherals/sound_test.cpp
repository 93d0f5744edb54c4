// Beep and tone: the terminal bell, and a tone that takes its ticks on the clock.
#include "platform/peripherals/sound.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/errors.h"

namespace kp {
namespace {

class BellTerminal final : public TerminalOutput {
 public:
  void present(VideoState&) override {}
  void write_raw(std::string_view bytes) override { bytes_ += bytes; }
  TermSize size() const override { return {}; }
  std::string bytes_;
};

TEST(Sound, BeepRingsTheBellWithoutWaiting) {
  BellTerminal term;
  FakeClock clock;
  Sound sound(&term, clock);
  sound.beep();
  EXPECT_EQ(term.bytes_, "\a");
  EXPECT_EQ(clock.monotonic_ms(), 0);
}

TEST(Sound, ToneRingsAndLastsItsTicks) {
  struct Case {
    int hz, ticks;
    std::int64_t ms;
    const char* bytes;
  };
  for (const Case& c : {Case{500, 5, 275, "\a"}, Case{37, 1, 55, "\a"}, Case{32767, 18, 990, "\a"},
                        Case{440, 0, 0, ""}}) {
    BellTerminal term;
    FakeClock clock;
    Sound sound(&term, clock);
    sound.tone(c.hz, c.ticks);
    EXPECT_EQ(clock.monotonic_ms(), c.ms) << c.hz << " Hz " << c.ticks;
    EXPECT_EQ(term.bytes_, c.bytes) << c.hz << " Hz " << c.ticks;
  }
}

TEST(Sound, SilentSoundStillTakesItsTime) {
  FakeClock clock;
  Sound sound(nullptr, clock);
  sound.beep();
  sound.tone(500, 2);
  EXPECT_EQ(clock.monotonic_ms(), 110);
}

TEST(Sound, OutOfRangeToneIsAnIllegalFunctionCall) {
  BellTerminal term;
  FakeClock clock;
  Sound sound(&term, clock);
  for (auto [hz, ticks] : {std::pair{36, 1}, {32768, 1}, {500, -1}, {500, 65536}}) {
    try {
      sound.tone(hz, ticks);
      ADD_FAILURE() << hz << " Hz " << ticks << " accepted";
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), ErrorCode::IllegalFunctionCall);
    }
  }
  EXPECT_TRUE(term.bytes_.empty());
  EXPECT_EQ(clock.monotonic_ms(), 0);
}

}  // namespace
}  // namespace kp
