/*
 * Appends each emitted chunk to memory, tallying bytes and calls separately.
 */
#include "platform/terminal/recording_terminal.h"

namespace kp {

void RecordingTerminal::emit(std::string_view bytes) {
  bytes_.append(bytes);
  total_bytes_ += bytes.size();
  ++writes_;
}

}  // namespace kp
