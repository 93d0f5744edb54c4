// The shell's activity-log entries. A full or write-protected disk must not keep the
// shell from showing its menu or from ending, so a log entry that cannot be written is
// lost.
#pragma once

#include <string_view>

namespace kp {

class Dos;

inline constexpr char kReturnEntry[] = " Return to Kivo Pane ";
inline constexpr char kLogonEntry[] = "Kivo Pane LOGON";
inline constexpr char kSaverTimeoutEntry[] = " Kivo Pane Screen Saver Timeout";

// Logs an event in the program directory's activity log; a DOS error loses the entry.
void log_event(Dos& dos, std::string_view program_dir, std::string_view entry_text);

}  // namespace kp
