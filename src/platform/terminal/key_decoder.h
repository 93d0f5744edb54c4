// Turns the bytes a terminal sends into input events: PC key codes with their shift
// flags and scan codes, mouse reports, and the virtual reset. Fed bytes and the time they
// came; does no I/O, so tests drive it with strings and a clock of their own. The key
// tables are loaded at the first bytes fed: a program that never reads a key (or has
// drawn its first screen by then) does not wait for them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/input_event.h"

struct TermKey;

namespace kp {

class KeyDecoder {
 public:
  // How long an Esc waits for the rest of an escape sequence before it counts as the
  // Esc key (or Alt with the next key) on its own.
  static constexpr int kDefaultEscWaitMs = 50;

  explicit KeyDecoder(int esc_wait_ms = kDefaultEscWaitMs);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Bytes from the terminal, and the monotonic time in ms they were read at.
  void feed(std::string_view bytes, std::int64_t now_ms);

  // The next complete event, or nothing. A sequence left unfinished for the wait time by
  // `now_ms` is settled: a lone Esc (or Esc with one key, Alt+key) becomes that key, a
  // longer fragment of an escape sequence is dropped.
  std::optional<InputEvent> next(std::int64_t now_ms);

  // When the unfinished sequence held now will be settled; nothing when none is held.
  // Valid after next() has returned nothing.
  std::optional<std::int64_t> settle_at_ms() const;

  // Settles an unfinished sequence at once, as if the wait time had passed.
  void settle();

  // No bytes held (decoded events may still be waiting in next()).
  bool idle() const;
  // Loads the key tables now; otherwise the first bytes fed load them, and the first key
  // waits for that.
  void load_tables() {
    if (tk_ == nullptr) start();
  }
  int esc_wait_ms() const;

 private:
  void push_backlog();
  void settle_held();
  void start();  // loads the key tables

  TermKey* tk_ = nullptr;
  int esc_wait_ms_;
  std::string backlog_;  // bytes the decoding buffer had no room for yet, from backlog_pos_
  std::size_t backlog_pos_ = 0;
  std::deque<InputEvent> ready_;
  std::int64_t last_feed_ms_ = 0;
  bool unfinished_ = false;  // the buffer holds the start of a sequence
};

}  // namespace kp
