#include "kpdos/host_text_output.h"

#include <unistd.h>

#include <cerrno>

#include "platform/core/cp437.h"

namespace kp {
namespace {

constexpr std::size_t kFlushBytes = 4096;

}  // namespace

void HostTextOutput::translate(std::uint8_t byte, bool& cr_held, std::string& out) {
  if (cr_held) {
    cr_held = false;
    // CR LF is one line end; a CR on its own returns the cursor, as on a terminal.
    if (byte == '\n') {
      out += '\n';
      return;
    }
    out += '\r';
  }
  switch (byte) {
    case '\r':
      cr_held = true;
      return;
    case '\n':
    case '\t':
    case '\b':
    case 7:
      out += static_cast<char>(byte);
      return;
    default:
      // Every other code is a glyph of the PC's character set, as the screen shows it.
      out += cp437_utf8(byte);
  }
}

void HostTextOutput::put(std::uint8_t byte) {
  translate(byte, cr_held_, pending_);
  if (byte == '\n' || pending_.size() >= kFlushBytes) flush();
}

void HostTextOutput::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;  // a closed pipe (`| head`): the rest is not wanted
    }
  }
  pending_.clear();
}

void HostTextOutput::finish() {
  if (cr_held_) pending_ += '\r';
  cr_held_ = false;
  flush();
}

}  // namespace kp
