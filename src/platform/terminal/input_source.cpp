// The terminal's input descriptor and the scripted input of the headless platform.
#include "platform/terminal/input_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace kp {

FdInputSource::FdInputSource(int fd, Clock& clock, int esc_wait_ms)
    : fd_(fd), clock_(clock), decoder_(esc_wait_ms) {}

std::optional<InputEvent> FdInputSource::next(std::int64_t timeout_ms) {
  const std::int64_t deadline = clock_.monotonic_ms() + std::max<std::int64_t>(timeout_ms, 0);
  while (true) {
    const std::int64_t now = clock_.monotonic_ms();
    if (auto ev = decoder_.next(now)) return ev;
    if (eof_) {
      // An Esc typed just before the terminal went is still a key.
      decoder_.settle();
      if (auto ev = decoder_.next(now)) return ev;
      return EofEvent{};
    }

    std::int64_t wait_ms = timeout_ms < 0 ? -1 : std::max<std::int64_t>(deadline - now, 0);
    bool waiting_to_settle = false;
    if (auto at = decoder_.settle_at_ms()) {
      const std::int64_t settle_ms = std::max<std::int64_t>(*at - now, 0);
      if (wait_ms < 0 || settle_ms < wait_ms) {
        wait_ms = settle_ms;
        waiting_to_settle = true;
      }
    }

    // About to wait: the key tables are loaded while nothing is typed, not after the first
    // key (a fresh program's first wait follows its first screen).
    if (wait_ms != 0) decoder_.load_tables();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const nfds_t count = wake_fd_ >= 0 ? 2 : 1;
    const int poll_ms =
        wait_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait_ms, INT_MAX));
    const int ready = ::poll(fds, count, poll_ms);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      eof_ = true;  // the descriptor cannot be waited on: no input can come from it
      continue;
    }
    if (ready == 0) {
      if (waiting_to_settle) {
        decoder_.settle();
        continue;
      }
      return std::nullopt;
    }
    if (count == 2 && fds[1].revents != 0) {
      if (fds[1].revents & POLLIN) {
        char drain[64];
        const ssize_t n = ::read(wake_fd_, drain, sizeof drain);
        if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) return WakeEvent{};
      }
      wake_fd_ = -1;  // hung up or failed: it would wake every poll from now on
    }
    if (fds[0].revents & POLLIN) {
      std::string bytes;
      if (!read_key_bytes(bytes)) eof_ = true;  // end of file, or EIO from a closed terminal
      if (!bytes.empty()) decoder_.feed(bytes, clock_.monotonic_ms());
      continue;
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) eof_ = true;
  }
}

namespace {

// Whether `seq` (beginning with Esc) is an escape sequence still missing bytes: Esc alone,
// Esc [ or Esc O without its final byte. Esc with any other byte is Alt with that key.
bool escape_unfinished(std::string_view seq) {
  if (seq.size() < 2) return true;
  if (seq[1] == 'O') return seq.size() < 3;
  if (seq[1] != '[') return false;
  if (seq.size() < 3) return true;
  const auto last = static_cast<unsigned char>(seq.back());
  return last < 0x40 || last > 0x7E;
}

}  // namespace

bool FdInputSource::read_key_bytes(std::string& out) {
  const auto read_one = [&]() -> int {  // 1 byte read, 0 none there now, -1 gone
    char ch = 0;
    const ssize_t n = ::read(fd_, &ch, 1);
    if (n == 1) {
      out.push_back(ch);
      return 1;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;
  };
  const int first = read_one();
  if (first <= 0) return first == 0;
  // The rest of an escape sequence that is already there comes with its Esc, so the
  // decoder never takes the Esc alone while its sequence is still unread.
  while (out[0] == '\x1b' && out.size() < kMaxSequenceBytes && escape_unfinished(out)) {
    pollfd fd = {fd_, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) break;
    if (read_one() < 0) return false;
  }
  return true;
}

ScriptedInputSource::ScriptedInputSource(FakeClock& clock, int esc_wait_ms)
    : clock_(clock), decoder_(esc_wait_ms) {}

void ScriptedInputSource::add(Entry entry) {
  if (script_.empty()) front_since_ms_ = clock_.monotonic_ms();
  script_.push_back(std::move(entry));
}

void ScriptedInputSource::push(InputEvent event, std::int64_t delay_ms) {
  add(Entry{std::move(event), delay_ms});
}

void ScriptedInputSource::push_key(const KeyCode& code, std::int64_t delay_ms) {
  push(key::event_for(code), delay_ms);
}

void ScriptedInputSource::push_keys(std::string_view text, std::int64_t delay_ms) {
  for (char ch : text) {
    push_key(KeyCode(1, ch), delay_ms);
    delay_ms = 0;
  }
}

void ScriptedInputSource::push_bytes(std::string_view bytes, std::int64_t delay_ms) {
  add(Entry{std::string(bytes), delay_ms});
}

std::optional<InputEvent> ScriptedInputSource::next(std::int64_t timeout_ms) {
  const bool forever = timeout_ms < 0;
  const std::int64_t deadline = clock_.monotonic_ms() + std::max<std::int64_t>(timeout_ms, 0);
  while (true) {
    const std::int64_t now = clock_.monotonic_ms();
    if (auto ev = decoder_.next(now)) return ev;
    if (!script_.empty() && front_since_ms_ + script_.front().delay_ms <= now) {
      Entry entry = std::move(script_.front());
      script_.pop_front();
      front_since_ms_ = now;
      if (auto* ev = std::get_if<InputEvent>(&entry.what)) return std::move(*ev);
      decoder_.feed(std::get<std::string>(entry.what), now);
      continue;
    }
    if (!forever && now >= deadline) return std::nullopt;

    std::optional<std::int64_t> wake_at;
    auto earliest = [&wake_at](std::int64_t t) { wake_at = wake_at ? std::min(*wake_at, t) : t; };
    if (!script_.empty()) earliest(front_since_ms_ + script_.front().delay_ms);
    if (auto at = decoder_.settle_at_ms()) earliest(*at);
    if (!forever) earliest(deadline);
    if (!wake_at) return EofEvent{};
    clock_.advance_ms(*wake_at - now);
  }
}

}  // namespace kp
