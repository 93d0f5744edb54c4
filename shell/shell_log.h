// The shell's activity-log entries and its tolerant file steps. A full or write-protected
// disk must not keep the shell from showing its menu or from ending, so these steps skip
// what cannot be written and read what cannot be read as a missing file.
#pragma once

#include <string_view>
#include <type_traits>

#include "platform/core/errors.h"

namespace kp {

class Dos;

inline constexpr char kReturnEntry[] = " Return to Kivo Pane ";
inline constexpr char kLogonEntry[] = "Kivo Pane LOGON";
inline constexpr char kSaverTimeoutEntry[] = " Kivo Pane Screen Saver Timeout";

// Logs an event in the program directory's activity log; a DOS error loses the entry.
void log_event(Dos& dos, std::string_view program_dir, std::string_view entry_text);

// The record a read gives, or the value-initialised record (what a missing file reads
// as, once decoded) when the read fails.
template <class Read>
auto read_or_blank(Read&& read) -> std::invoke_result_t<Read> {
  try {
    return read();
  } catch (const DosError&) {
    return std::invoke_result_t<Read>{};
  }
}

// Runs a write; true when it went through.
template <class Write>
bool write_or_skip(Write&& write) {
  try {
    write();
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace kp
