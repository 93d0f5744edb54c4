// The shell's activity-log entries.
#include "shell/shell_log.h"

#include "data/tolerant.h"
#include "log/activity_log.h"

namespace kp {

void log_event(Dos& dos, std::string_view program_dir, std::string_view entry_text) {
  write_or_skip([&] { ActivityLog::append(dos, program_dir, entry_text); });
}

}  // namespace kp
