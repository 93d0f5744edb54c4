// Input sources: the terminal descriptor (on a pipe, without waiting) and the script.
#include "platform/terminal/input_source.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace kp {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    close_write();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  int read_fd() const { return fds_[0]; }
  void write(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int unread() const {
    int n = 0;
    ::ioctl(fds_[0], FIONREAD, &n);
    return n;
  }

 private:
  int fds_[2] = {-1, -1};
};

KeyCode key_of(const std::optional<InputEvent>& ev) {
  if (!ev) return "<none>";
  if (const auto* k = std::get_if<KeyEvent>(&*ev)) return k->code;
  return "<other>";
}

// An Esc wait of 0 settles a lone Esc at once, so nothing here waits real time.
class FdInputSourceTest : public ::testing::Test {
 protected:
  SystemClock clock;
  Pipe terminal;
  FdInputSource source{terminal.read_fd(), clock, 0};
};

TEST_F(FdInputSourceTest, PollWithNothingThereGivesNothing) {
  EXPECT_FALSE(source.next(0).has_value());
}

TEST_F(FdInputSourceTest, DecodesWhatTheTerminalSent) {
  terminal.write("a\x1b[A\x1b");
  EXPECT_EQ(key_of(source.next(0)), "a");
  EXPECT_EQ(key_of(source.next(0)), kKeyUp);
  EXPECT_EQ(key_of(source.next(0)), kKeyEsc);
  EXPECT_FALSE(source.next(0).has_value());
}

TEST_F(FdInputSourceTest, ReadsNoFurtherThanOneReadWhileKeysAreWaiting) {
  terminal.write(std::string(200, 'k'));
  EXPECT_EQ(key_of(source.next(0)), "k");
  EXPECT_EQ(terminal.unread(), 200 - static_cast<int>(FdInputSource::kReadBytes));
  for (std::size_t i = 1; i < FdInputSource::kReadBytes; ++i) source.next(0);
  EXPECT_EQ(terminal.unread(), 200 - static_cast<int>(FdInputSource::kReadBytes));
}

// Keys typed in one burst: what follows the key taken stays in the terminal for the next
// program of the machine (the menu after a PAUSE).
TEST_F(FdInputSourceTest, KeysBehindTheOneTakenStayInTheTerminal) {
  terminal.write(" \x1b[21~x");
  EXPECT_EQ(key_of(source.next(0)), " ");
  EXPECT_EQ(terminal.unread(), 6);
  EXPECT_EQ(key_of(source.next(0)), kKeyF10);
  EXPECT_EQ(terminal.unread(), 1);
}

TEST_F(FdInputSourceTest, EndOfFileIsEofEveryTimeAfterTheLastKeys) {
  terminal.write("z");
  terminal.close_write();
  EXPECT_EQ(key_of(source.next(-1)), "z");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(std::holds_alternative<EofEvent>(source.next(-1).value_or(WakeEvent{})));
}

TEST_F(FdInputSourceTest, WakeDescriptorWakesAndIsEmptied) {
  Pipe wake;
  source.set_wake_fd(wake.read_fd());
  wake.write("!!");
  const auto ev = source.next(-1);
  ASSERT_TRUE(ev.has_value());
  EXPECT_TRUE(std::holds_alternative<WakeEvent>(*ev));
  EXPECT_EQ(wake.unread(), 0);
  EXPECT_FALSE(source.next(0).has_value());
  // A wake-up pipe that hangs up is no longer watched.
  wake.close_write();
  EXPECT_FALSE(source.next(0).has_value());
  terminal.write("q");
  EXPECT_EQ(key_of(source.next(-1)), "q");
}

TEST(FdInputSource, ClosedDescriptorIsAGoneTerminal) {
  SystemClock clock;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  ::close(fds[0]);
  FdInputSource source(fds[0], clock, 0);
  EXPECT_TRUE(std::holds_alternative<EofEvent>(source.next(-1).value_or(WakeEvent{})));
}

TEST(ScriptedInputSource, DelaysCountFromTheEntryBefore) {
  FakeClock clock;
  ScriptedInputSource source(clock);
  source.push_key("a", 100);
  source.push_key("b", 50);
  EXPECT_FALSE(source.next(99).has_value());
  EXPECT_EQ(clock.monotonic_ms(), 99);
  EXPECT_EQ(key_of(source.next(-1)), "a");
  EXPECT_EQ(clock.monotonic_ms(), 100);
  clock.advance_ms(20);  // time the program spent: the next delay counts from the take
  EXPECT_EQ(key_of(source.next(-1)), "b");
  EXPECT_EQ(clock.monotonic_ms(), 150);
}

TEST(ScriptedInputSource, EntryScriptedLaterCountsFromThen) {
  FakeClock clock;
  ScriptedInputSource source(clock);
  EXPECT_FALSE(source.next(10000).has_value());
  source.push_key("x", 300);
  EXPECT_EQ(key_of(source.next(-1)), "x");
  EXPECT_EQ(clock.monotonic_ms(), 10300);
}

TEST(ScriptedInputSource, BytesGoThroughTheDecoder) {
  FakeClock clock;
  ScriptedInputSource source(clock);
  source.push_bytes("\x1b[24~\x1b");
  EXPECT_EQ(key_of(source.next(0)), kKeyF12);
  EXPECT_FALSE(source.next(0).has_value());  // the Esc waits for more
  EXPECT_EQ(key_of(source.next(-1)), kKeyEsc);
  EXPECT_EQ(clock.monotonic_ms(), KeyDecoder::kDefaultEscWaitMs);
  EXPECT_TRUE(source.exhausted());
  EXPECT_TRUE(std::holds_alternative<EofEvent>(source.next(-1).value_or(WakeEvent{})));
}

}  // namespace
}  // namespace kp
