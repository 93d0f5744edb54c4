// The headless platform's terminal: renders exactly as the real terminal does and keeps
// the bytes in memory, for tests and benchmarks. Its size is whatever the test sets.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal/rendering_terminal.h"

namespace kp {

class RecordingTerminal final : public RenderingTerminal {
 public:
  explicit RecordingTerminal(TermSize size = TermSize{}, ColourMode colour = ColourMode::Ansi16)
      : RenderingTerminal(colour), size_(size) {}

  // Everything sent since construction or the last clear().
  const std::string& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }
  // Bytes sent in total and the number of writes, across clear().
  std::size_t total_bytes() const { return total_bytes_; }
  std::size_t writes() const { return writes_; }

  // A new size takes effect at the next present, as a resized window does.
  void set_size(TermSize size) { size_ = size; }

 protected:
  void emit(std::string_view bytes) override;
  TermSize query_size() const override { return size_; }

 private:
  TermSize size_;
  std::string bytes_;
  std::size_t total_bytes_ = 0;
  std::size_t writes_ = 0;
};

}  // namespace kp
