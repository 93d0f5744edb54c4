// Where input events come from: the terminal's descriptor in a real run, a script of
// events and bytes in tests (fed through the same decoder, on a clock the script moves).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/core/clock.h"
#include "platform/core/input_event.h"
#include "platform/terminal/key_decoder.h"

namespace kp {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // The next event, waiting at most timeout_ms (-1: as long as it takes; 0: only what is
  // already there). Nothing when the time ran out; a source may also return nothing
  // early (a signal), so callers keep to their own deadline.
  virtual std::optional<InputEvent> next(std::int64_t timeout_ms) = 0;
};

// The terminal: poll(2) on its descriptor (put in raw mode by the terminal session) and
// on an optional wake-up descriptor. Reads only when no decoded event is waiting, and one
// key's bytes at a time (a byte, or an escape sequence whole), because the next program
// of the machine reads the same terminal and any byte read ahead here (a key typed right
// behind the one a PAUSE took) would be lost when this process ends. End of file
// or an I/O error on the descriptor gives EofEvent, then again on every call.
class FdInputSource final : public InputSource {
 public:
  static constexpr std::size_t kReadBytes = 1;
  // The longest escape sequence read whole (a mouse report with large coordinates).
  static constexpr std::size_t kMaxSequenceBytes = 32;

  FdInputSource(int fd, Clock& clock, int esc_wait_ms = KeyDecoder::kDefaultEscWaitMs);

  // A descriptor that wakes the wait when readable: the terminal session's resize pipe.
  // Its bytes are read and dropped and a WakeEvent is returned. -1 = none. A wake-up
  // descriptor that hangs up or fails is no longer watched.
  void set_wake_fd(int fd) { wake_fd_ = fd; }

  std::optional<InputEvent> next(std::int64_t timeout_ms) override;

 private:
  // Reads one key's bytes into `out`; false when the terminal is gone.
  bool read_key_bytes(std::string& out);

  int fd_;
  int wake_fd_ = -1;
  Clock& clock_;
  KeyDecoder decoder_;
  bool eof_ = false;
};

// Scripted input for headless runs and tests. Each entry is an event or raw terminal
// bytes, due `delay_ms` after the entry before it was taken (or after it was scripted,
// when the script was empty). Waiting when nothing is due moves the fake clock to the
// next due entry or to the end of the wait, so time-outs of minutes take no real time.
// Raw bytes go through a KeyDecoder, so escape sequences and the Esc wait behave as on
// the terminal. A wait without end on an exhausted script gives EofEvent: nothing could
// ever arrive.
class ScriptedInputSource final : public InputSource {
 public:
  explicit ScriptedInputSource(FakeClock& clock, int esc_wait_ms = KeyDecoder::kDefaultEscWaitMs);

  void push(InputEvent event, std::int64_t delay_ms = 0);
  // A key as a keyboard gives it, with the scan code and shift flags of key::event_for.
  void push_key(const KeyCode& code, std::int64_t delay_ms = 0);
  // Every character of a text, one key each, the first after delay_ms.
  void push_keys(std::string_view text, std::int64_t delay_ms = 0);
  // Bytes as the terminal would send them.
  void push_bytes(std::string_view bytes, std::int64_t delay_ms = 0);

  // Nothing left in the script or the decoder.
  bool exhausted() const { return script_.empty() && decoder_.idle(); }
  std::size_t pending() const { return script_.size(); }

  std::optional<InputEvent> next(std::int64_t timeout_ms) override;

 private:
  struct Entry {
    std::variant<InputEvent, std::string> what;
    std::int64_t delay_ms = 0;
  };
  void add(Entry entry);

  FakeClock& clock_;
  KeyDecoder decoder_;
  std::deque<Entry> script_;
  std::int64_t front_since_ms_ = 0;  // when the first entry became first
};

}  // namespace kp
